// The agent's local API: requests with the page token, and the polling of the state.
// The served page carries the token of this run of the program.
const TOKEN = document.querySelector('meta[name="agent-token"]').content;
const OFFLINE = "Velotrand no responde en esta PC. Si sigue así, ábralo otra vez desde su acceso directo.";

let inflight = null;     // the state request under way
let applyState = null;   // what each state read is handed to

export async function call(method, path, body) {
  const init = {
    method,
    headers: { "X-Agent-Token": TOKEN, "Content-Type": "application/json" },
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
  let data = {};
  try {
    data = JSON.parse(await res.text());
  } catch (e) {
    data = {};
  }
  if (data === null || typeof data !== "object" || Array.isArray(data)) data = {};
  if (res.status < 200 || res.status > 299) {
    const text = typeof data.error === "string" && data.error ? data.error : "";
    throw new Error(text || "Velotrand no pudo hacerlo (error " + res.status + ").");
  }
  return data;
}

export async function refresh() {
  // One state request at a time: wait for the one under way, then read again,
  // so a refresh after an action shows that action's result.
  while (inflight) {
    try { await inflight; } catch (e) { /* its failure is its owner's */ }
  }
  const req = call("GET", "/api/state");
  inflight = req;
  let s;
  try {
    s = await req;
  } finally {
    if (inflight === req) inflight = null;
  }
  applyState(s);
}

// Reads the state now and every 1.5 s; `apply` takes each reply, `firstFailed`
// the failure of the first read, `failed` those of the later ones.
export function startPolling(apply, firstFailed, failed) {
  applyState = apply;
  refresh().catch(firstFailed);
  setInterval(() => {
    if (inflight) return;
    refresh().catch(failed);
  }, 1500);
}
