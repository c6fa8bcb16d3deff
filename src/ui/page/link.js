// The linking view: the QR code and its countdown, the linked phones, and the
// announcement in the view's header.
import { call, refresh } from "./api.js";
import { lock } from "./controls.js";
import { confirmDialog } from "./dialogs.js";
import { $, el, setText } from "./dom.js";
import { fmtHM, pad, short } from "./format.js";
import { list, live, page, redrawKeys, st } from "./state.js";

// Validity is counted on the monotonic clock from the moment a code arrived,
// never from the PC's wall clock.
const mono = () => performance.now();
export let linkDeadline = 0;  // monotonic time at which the shown code expires; 0: no live code
let lastLinkRequest = -1e9;   // monotonic time of the last code request
export let linkEndsAt = 0;    // wall-clock time at which the countdown reaches zero
let linkTimer = null;         // the one-second countdown
let linkRetry = null;         // the pending retry
let linkLoading = false;      // a code request is under way
let linkGen = 0;              // raised when the connected screen is left: late replies are dropped
let qrName = null;            // the PC name the code on screen carries
let qrAskedFor = null;        // the name a new code was already asked for
let toastTimer = null;
let linkedIds = null;         // the phone ids of the last drawn state

// The code as the phone's screen asks for it: four characters, a dash, the rest.
export function codeText(code) {
  const c = String(code || "");
  return c.slice(0, 4) + "-" + c.slice(4);
}

// How long a code is valid, in seconds: 15 minutes unless the cloud says, and
// never less than a minute.
export function validSeconds(expiresIn) {
  const secs = Number(expiresIn) || 900;
  return secs < 60 ? 60 : secs;
}

// The time left of `seconds` and the clock time `endsAt` (ms) when it ends.
export function countdownText(seconds, endsAt) {
  return "en " + Math.floor(seconds / 60) + ":" + pad(seconds % 60) + " (a las " + fmtHM(new Date(endsAt)) + ")";
}

function startTicker() {
  clearInterval(linkTimer);
  linkTimer = setInterval(tickLink, 1000);
}

export async function openLink() {
  if (live().status === "revoked") return;
  const now = mono();
  if (linkDeadline && now - lastLinkRequest < 30000) {
    startTicker();
    if (linkDeadline - now > 5000) tickLink();
    return;
  }
  if (linkLoading) return;
  linkLoading = true;
  lastLinkRequest = now;
  clearTimeout(linkRetry);
  linkRetry = null;
  const gen = linkGen;
  const retry = $("link-retry");
  lock(retry, true);
  retry.textContent = "Reintentando…";
  try {
    const reply = await call("POST", "/api/link-code");
    if (gen !== linkGen) return;
    setQR(reply);
    if (document.activeElement === retry) $("link-title").focus();
    $("link-error").textContent = "";
    retry.hidden = true;
  } catch (e) {
    if (gen !== linkGen) return;
    linkDeadline = 0;
    setQR(null, "Sin código por ahora. Se vuelve a pedir solo cada 15 s.");
    $("link-error").textContent = e.message;
    retry.hidden = false;
    if (page === "link") {
      linkRetry = setTimeout(() => {
        linkRetry = null;
        lastLinkRequest = -1e9;
        openLink();
      }, 15000);
    }
  } finally {
    linkLoading = false;
    lock(retry, false);
    retry.textContent = "Reintentar";
  }
}

export function setQR(code, text) {
  const img = $("qr-img");
  if (!code) {
    clearInterval(linkTimer);
    linkTimer = null;
    qrName = null;
    img.removeAttribute("src");
    img.hidden = true;
    $("qr-off").hidden = false;
    setText($("qr-off-text"), text || "");
    setText($("lk-code"), "—");
    setText($("lk-exp"), "—");
    return;
  }
  img.src = code.qr;
  img.hidden = false;
  $("qr-off").hidden = true;
  qrName = code.pc || null;
  setText($("lk-code"), codeText(code.code));
  const secs = validSeconds(code.expires_in);
  linkDeadline = mono() + secs * 1000;
  linkEndsAt = Date.now() + secs * 1000;
  if (page === "link") {
    startTicker();
    tickLink();
  }
}

export function tickLink() {
  if (!linkDeadline) return;
  const s = Math.round((linkDeadline - mono()) / 1000);
  if (s <= 5) {
    // Renewed 5 seconds before it expires; the old code stays until the answer.
    openLink();
    return;
  }
  setText($("lk-exp"), countdownText(s, linkEndsAt));
}

export function closeLink() {
  clearInterval(linkTimer);
  linkTimer = null;
  clearTimeout(linkRetry);
  linkRetry = null;
}

// Another connection is another PC: its code and its phones are news again.
export function resetLink() {
  linkGen++;
  linkDeadline = 0;
  lastLinkRequest = -1e9;
  qrAskedFor = null;
  setQR(null, "Pidiendo el código a la nube…");
  $("link-error").textContent = "";
  $("link-retry").hidden = true;
  if ($("just-linked").classList.contains("shown")) hideToast();
  linkedIds = null;
}

export function renderLink(force) {
  const l = live();
  setText($("lk-pc"), st.device_name || "");
  setText($("lk-org"), st.org_name || "—");
  const revoked = l.status === "revoked";
  $("link-revoked").hidden = !revoked;
  $("link-box").hidden = revoked;
  if (revoked) {
    closeLink();
  } else {
    // The PC was renamed in the web panel while the code was on screen: the
    // code carries the old name, which the phone would show.
    const name = st.device_name || "";
    if (qrName && name && name !== qrName && name !== qrAskedFor && linkDeadline && !linkLoading && mono() - lastLinkRequest > 5000) {
      qrAskedFor = name;
      lastLinkRequest = -1e9;
      openLink();
    }
  }
  const phones = list(l.linked);
  $("all-note").hidden = !(l.follow_all && phones.length);
  const key = JSON.stringify([!!l.follow_all, phones.map((p) => [p.id, p.name])]);
  if (!force && key === redrawKeys.phones) return;
  redrawKeys.phones = key;
  drawPhones(phones, !!l.follow_all);
}

export function noPhonesText(all) {
  return all
    ? "Ningún teléfono vinculado uno por uno, pero esta PC escribe lo de todos los teléfonos de la empresa (Opciones › Teléfonos)."
    : "Aún no hay ningún teléfono vinculado: esta PC no escribe nada.";
}

function drawPhones(phones, all) {
  const box = $("phone-list");
  const active = document.activeElement;
  const hadFocus = box.contains(active);
  const focusedId = hadFocus && active.dataset ? active.dataset.id : null;
  box.textContent = "";
  if (!phones.length) {
    box.appendChild(el("div", "prow-empty", noPhonesText(all)));
  }
  let again = null;
  for (const p of phones) {
    const row = el("div", "prow");
    row.innerHTML = '<svg class="ic" aria-hidden="true"><use href="#i-phone"/></svg>';
    const btn = el("button", "btn", "Desvincular");
    btn.type = "button";
    btn.dataset.id = p.id;
    btn.setAttribute("aria-label", "Desvincular " + p.name);
    btn.addEventListener("click", () => unlinkPhone(p));
    row.append(el("span", "prow-name", p.name), btn);
    box.appendChild(row);
    if (focusedId !== null && p.id === focusedId) again = btn;
  }
  if (again) again.focus();
  else if (hadFocus) $("link-title").focus();
}

// What unlinking a phone asks and then says; `all`: the PC writes what every
// phone of the organisation scans.
export function unlinkTexts(phoneName, all) {
  const name = short(phoneName);
  return {
    title: "¿Desvincular «" + name + "»?",
    body: all
      ? "Sale de la lista de esta PC, pero lo que escanee se seguirá escribiendo aquí porque está activado «Escribir lo de todos los teléfonos de la empresa» (Opciones › Teléfonos)."
      : "Lo que escanee dejará de escribirse en esta PC. Para volver a vincularlo, escanee el QR de esta pantalla desde el teléfono.",
    done: all
      ? "«" + name + "» salió de la lista; esta PC sigue escribiendo lo de todos los teléfonos."
      : "«" + name + "» se desvinculó: lo que escanee ya no se escribe en esta PC.",
  };
}

async function unlinkPhone(p) {
  const texts = unlinkTexts(p.name, !!live().follow_all);
  const ok = await confirmDialog({
    title: texts.title,
    body: texts.body,
    action: "Desvincular",
    busyLabel: "Desvinculando…",
    destructive: true,
    run: async () => {
      await call("POST", "/api/unlink", { id: p.id });
      // The live connection confirms a moment later: the dialog waits for it,
      // so that the phone is gone from the list when it closes.
      for (let round = 0; round < 10; round++) {
        try { await refresh(); } catch (e) { break; }
        if (!list(live().linked).some((x) => x.id === p.id)) break;
        await new Promise((r) => setTimeout(r, 400));
      }
    },
  });
  if (!ok) return;
  toast(texts.done);
  const a = document.activeElement;
  if (!a || a === document.body || $("dlg").contains(a)) $("link-title").focus();
}

// The announcement of a phone of `phones` whose id is not among `knownIds`;
// "" when there is none, or nothing was known before.
export function newPhoneText(knownIds, phones) {
  if (!knownIds) return "";
  const fresh = phones.find((p) => !knownIds.includes(p.id));
  return fresh ? "Listo: «" + short(fresh.name) + "» quedó vinculado y ya escribe en esta PC." : "";
}

// A phone that was not in the list of the last state read is announced. The
// list is known only while the live connection is up: a list that arrives with
// the connection is not news.
export function newPhoneCheck() {
  const l = live();
  if (l.status !== "connected") return;
  const phones = list(l.linked);
  const text = newPhoneText(linkedIds, phones);
  if (text) {
    toast(text);
    if (page === "link") {
      lastLinkRequest = -1e9;
      openLink();
    }
  }
  linkedIds = phones.map((p) => p.id);
}

// ---- The announcement in the linking view's header ------------------------------------------
function toast(text) {
  const t = $("just-linked");
  $("toast-text").textContent = text;
  t.title = text;
  $("toast-x").hidden = false;
  t.classList.add("shown");
  fitToast();
  armToast(8000);
}

function armToast(ms) {
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    const t = $("just-linked");
    if (t.matches(":hover") || t.contains(document.activeElement)) return;
    hideToast();
  }, ms);
}

function hideToast() {
  clearTimeout(toastTimer);
  toastTimer = null;
  const t = $("just-linked");
  const hadFocus = t.contains(document.activeElement);
  t.classList.remove("shown", "wide", "tall");
  $("toast-text").textContent = "";
  t.title = "";
  $("toast-x").hidden = true;
  if (hadFocus) $("link-title").focus();
}

// Never cut: beside the title while two lines fit, else over the header's
// whole width, else growing downward over the content.
function fitToast() {
  const t = $("just-linked");
  t.classList.remove("wide", "tall");
  if (!t.classList.contains("shown") || $("v-link").hidden) return;
  // Two lines (46 px) fit in the header's room, three do not.
  const room = t.parentElement.clientHeight - 6;
  if (t.offsetHeight <= room) return;
  t.classList.add("wide");
  if (t.offsetHeight <= room) return;
  t.classList.add("tall");
}

export function installLink() {
  $("link-retry").addEventListener("click", () => {
    lastLinkRequest = -1e9;
    openLink();
  });
  const t = $("just-linked");
  $("toast-x").addEventListener("click", hideToast);
  t.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    hideToast();
  });
  const hold = () => { clearTimeout(toastTimer); toastTimer = null; };
  const release = () => { if (t.classList.contains("shown")) armToast(3000); };
  t.addEventListener("mouseenter", hold);
  t.addEventListener("focusin", hold);
  t.addEventListener("mouseleave", release);
  t.addEventListener("focusout", (e) => { if (!t.contains(e.relatedTarget)) release(); });
  if (window.ResizeObserver) new ResizeObserver(fitToast).observe(t.parentElement);
}
