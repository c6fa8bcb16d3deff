// The agent's local API: requests with the page token, and the polling of the state.
const OFFLINE = "Velotrand no responde en esta PC. Si sigue así, ábralo otra vez desde su acceso directo.";

let token = null;        // the page token, read at the first request
let inflight = null;     // the state request under way
let applyState = null;   // what each state read is handed to

let lastTag = "";        // the ETag of the last state read
let lastState = null;    // and its reply
let appliedDay = "";     // the day when a state was last handed on

// The served page carries the token of this run of the program.
function pageToken() {
  if (token === null) token = document.querySelector('meta[name="agent-token"]').content;
  return token;
}

async function send(method, path, body, headers) {
  const init = {
    method,
    headers: { "X-Agent-Token": pageToken(), "Content-Type": "application/json", ...headers },
    cache: "no-store",
    credentials: "same-origin",
  };
  if (body !== undefined) init.body = JSON.stringify(body);
  let res;
  try {
    res = await fetch(path, init);
  } catch (e) {
    throw new Error(OFFLINE);
  }
  if (res.status === 403) {
    // The program restarted with a new token: the reloaded page carries the current one.
    location.reload();
    throw new Error("Recargando…");
  }
  return res;
}

// A reply's body as an object (an empty one when it is not a JSON object); a
// status outside 2xx throws the server's sentence, or a general one.
export function replyData(status, body) {
  let data = {};
  try {
    data = JSON.parse(body);
  } catch (e) {
    data = {};
  }
  if (data === null || typeof data !== "object" || Array.isArray(data)) data = {};
  if (status < 200 || status > 299) {
    const text = typeof data.error === "string" && data.error ? data.error : "";
    throw new Error(text || "Velotrand no pudo hacerlo (error " + status + ").");
  }
  return data;
}

async function bodyText(res) {
  try {
    return await res.text();
  } catch (e) {
    return "";
  }
}

async function readReply(res) {
  return replyData(res.status, await bodyText(res));
}

export async function call(method, path, body) {
  return readReply(await send(method, path, body, {}));
}

// The sentence of a failed reply whose body may be plain text: the history's
// queries answer a bad filter that way.
export function failureText(status, body, type) {
  try {
    replyData(status, body);
  } catch (e) {
    const plain = /^text\/plain\b/i.test(type || "") ? String(body).trim() : "";
    return plain && !/^\{/.test(plain) ? plain : e.message;
  }
  return "";
}

// A GET whose body the caller reads (a file); a failure throws its sentence.
export async function fetchOk(path) {
  const res = await send("GET", path, undefined, {});
  if (res.status >= 200 && res.status <= 299) return res;
  throw new Error(failureText(res.status, await bodyText(res), res.headers.get("Content-Type")));
}

export async function getData(path) {
  return readReply(await fetchOk(path));
}

// The state, or null when a poll finds it the very one of the last read (the
// agent answers 304 to the tag of that read). Other reads are always whole.
async function readState(poll) {
  const ask = poll && lastTag ? { "If-None-Match": lastTag } : {};
  const res = await send("GET", "/api/state", undefined, ask);
  if (res.status === 304 && lastState) return null;
  const data = await readReply(res);
  lastTag = res.headers.get("ETag") || "";
  lastState = data;
  return data;
}

// `poll`: a read of the timer, which hands nothing on when nothing changed
// (unless the day did: dates are shown as «Hoy» and «Ayer»).
export async function refresh(poll = false) {
  // One state request at a time: wait for the one under way, then read again,
  // so a refresh after an action shows that action's result.
  while (inflight) {
    try { await inflight; } catch (e) { /* its failure is its owner's */ }
  }
  const req = readState(poll);
  inflight = req;
  let s;
  try {
    s = await req;
  } finally {
    if (inflight === req) inflight = null;
  }
  const today = new Date().toDateString();
  if (s !== null || today !== appliedDay) applyState(s !== null ? s : lastState);
  appliedDay = today;
}

// Reads the state now and every 1.5 s; `apply` takes each reply, `firstFailed`
// the failure of the first read, `failed` those of the later ones.
export function startPolling(apply, firstFailed, failed) {
  applyState = apply;
  refresh().catch(firstFailed);
  let pollFailed = false;  // the next read then hands its state on, which clears the failure
  setInterval(() => {
    if (inflight) return;
    refresh(!pollFailed).then(
      () => { pollFailed = false; },
      (e) => { pollFailed = true; failed(e); });
  }, 1500);
}
