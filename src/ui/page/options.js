// The options under the home view: writing, phones, this PC and the account.
import { call } from "./api.js";
import { busy, lock, locked, rowMsg } from "./controls.js";
import { confirmDialog, showNotice } from "./dialogs.js";
import { $, setText, visible } from "./dom.js";
import { closeLink } from "./link.js";
import { render } from "./nav.js";
import { reloadAfterPairing } from "./pairing.js";
import { applyTheme, store, stored } from "./prefs.js";
import { list, live, setLocalNotice, settings, st } from "./state.js";
import { previewText } from "./template.js";
import { autoUpdateOffered, autoUpdateOn, updateOf } from "./updatetext.js";

const DELAYS = [0, 10, 25, 50, 100, 200];
const SUFFIX_DELAYS = [0, 100, 250, 500, 1000, 2000];
const REPEAT_TIMES = [0, 500, 1000, 2000, 5000, 10000];
let pendingAll = null;     // { value, until }: the follow-all switch as saved, until the live connection confirms it
let themeLoaded = false;   // the theme list was filled after the connected screen was set up

// Of the delays a list offers, the nearest to the stored one; a tie goes to the smaller.
export function nearestDelay(ms, offered = DELAYS) {
  const n = Number(ms) || 0;
  let best = offered[0];
  for (const d of offered) if (Math.abs(d - n) < Math.abs(best - n)) best = d;
  return best;
}

// What the lists and the field show of the stored settings `s`, by control id.
export function shownSettings(s) {
  return {
    "s-suffix": s.suffix || "enter",
    "s-delay": String(nearestDelay(s.key_delay_ms)),
    "s-filter": s.window_filter || "",
    "s-mode": s.typing_mode || "auto",
    "s-breaks": s.value_breaks || "drop",
    "s-suffix-delay": String(nearestDelay(s.suffix_delay_ms, SUFFIX_DELAYS)),
    "s-template": s.template || "{valor}",
    "s-gs": s.group_separator || "drop",
    "s-gs-text": typeof s.group_separator_text === "string" ? s.group_separator_text : "{GS}",
    "s-repeat": String(nearestDelay(s.repeat_ms, REPEAT_TIMES)),
    "s-sound": s.sound || "off",
    "s-archive": String(archiveMonths(s)),
  };
}

const ARCHIVE_MONTHS = 13;  // what the agent keeps when nothing is stored

export function archiveMonths(s) {
  return Number.isInteger(s.archive_months) ? s.archive_months : ARCHIVE_MONTHS;
}

// The months field's description, with the number stored.
export function archiveDesc(months) {
  const kept = months === 1 ? "del último mes" : "de los últimos " + months + " meses";
  return months > 0
    ? "Se guardan en esta PC los escaneos " + kept + "; 0: solo los últimos 1000. Se guarda con Enter o al salir del campo."
    : "Se guardan en esta PC solo los últimos 1000 escaneos. Con un número de meses, de 1 a 60, también los anteriores.";
}

// The months typed, as a number for the agent to judge; null when the field
// holds none (an emptied field must not save 0, which deletes the archive).
export function typedMonths(text) {
  const t = String(text).trim();
  return /^-?\d+(\.\d+)?$/.test(t) ? Number(t) : null;
}
const storedValue = (id) => () => shownSettings(settings())[id];

// The linked phones as the options name them; the list of a disconnected PC is not known.
export function phonesText(l) {
  const phones = list(l.linked);
  return phones.length
    ? phones.map((p) => p.name).join(", ")
    : l.status === "connected" ? "Ninguno todavía." : "Se verán en cuanto vuelva la conexión.";
}

// Writes a stored value into a control unless the user is editing or saving it.
function fillControl(ctl, value) {
  if (ctl.dataset.saving !== undefined || locked(ctl)) return;
  if (ctl.type === "checkbox") {
    if (ctl.checked !== value) ctl.checked = value;
    return;
  }
  if (document.activeElement === ctl) return;
  if (ctl.value !== value) ctl.value = value;
}

export function fillSettings() {
  const l = live(), s = settings(), auto = (st && st.autostart) || {};
  if (pendingAll && (!!l.follow_all === pendingAll.value || performance.now() > pendingAll.until)) pendingAll = null;
  fillControl($("s-all"), pendingAll ? pendingAll.value : !!l.follow_all);
  for (const [id, value] of Object.entries(shownSettings(s))) fillControl($(id), value);
  showFormat();
  $("autostart-row").hidden = !auto.supported;
  fillControl($("s-autostart"), !!auto.enabled);
  $("autoupdate-row").hidden = !autoUpdateOffered(updateOf(st));
  fillControl($("s-autoupdate"), autoUpdateOn(s));
  const theme = $("s-theme");
  if (!themeLoaded) {
    themeLoaded = true;
    if (document.activeElement !== theme) theme.value = stored("theme");
  }
  setText($("s-archive-desc"), archiveDesc(archiveMonths(s)));
  setText($("o-phones"), phonesText(l));
  setText($("o-name"), st.device_name || "");
  setText($("o-org"), st.org_name || "—");
  setText($("o-cloud"), st.base_url || "");
}

// Another connection starts with the switches as the agent reports them.
export function resetOptions() {
  themeLoaded = false;
  pendingAll = null;
}

// Sends only the key that changed: the server merges it into what is stored.
export async function saveSetting(ctl, key, value, storedValue) {
  rowMsg(ctl, "");
  ctl.dataset.saving = "";
  const isList = ctl.tagName === "SELECT";
  if (isList) lock(ctl, true);
  let saved = false;
  try {
    const reply = await call("POST", "/api/settings", { [key]: value });
    st.settings = reply;
    saved = true;
  } catch (e) {
    ctl.value = storedValue();
    rowMsg(ctl, e.message);
  } finally {
    if (isList) lock(ctl, false);
    delete ctl.dataset.saving;
  }
  if (saved) render(false);
  else showFormat();
}

// A text field saves what it holds (cleaned by `clean`) on Enter and when it
// loses the focus, unless that is what is stored or being saved already.
function commitText(id, key, clean = (t) => t) {
  const field = $(id);
  const text = clean(field.value);
  const stored = storedValue(id);
  if (field.dataset.saving !== undefined && field.dataset.sent === text) return;
  if (field.dataset.saving === undefined && text === stored()) return;
  field.dataset.sent = text;
  saveSetting(field, key, text, stored).then(() => {
    if (clean(field.value) === text) field.value = stored();
    showFormat();
  });
}

// The months of history: saved like a text field, sent as a number.
function commitMonths() {
  const field = $("s-archive");
  const stored = storedValue("s-archive");
  const months = typedMonths(field.value);
  if (months === null) {
    field.value = stored();
    rowMsg(field, "Escriba un número de meses, de 0 a 60.");
    return;
  }
  const text = String(months);
  if (field.dataset.saving !== undefined && field.dataset.sent === text) return;
  if (field.dataset.saving === undefined && text === stored()) return;
  field.dataset.sent = text;
  saveSetting(field, "archive_months", months, stored);
}

function installTextField(id, key, clean) {
  const field = $(id);
  field.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || e.isComposing) return;
    e.preventDefault();
    commitText(id, key, clean);
  });
  field.addEventListener("change", () => commitText(id, key, clean));
}

// ---- Format ----------------------------------------------------------------------------
// The rows that follow other controls as they change: the template's preview
// (with the key chosen for after the code) and the separator's text, asked
// only when the separator becomes a text.
function showFormat() {
  setText($("s-template-out"), previewText($("s-template").value, $("s-suffix").value));
  $("gs-text-row").hidden = $("s-gs").value !== "text";
}

function onAllChange(sw) {
  const want = sw.checked;
  sw.checked = !want;  // stays as it was until the change is confirmed and saved
  rowMsg(sw, "");
  const save = async () => {
    await call("POST", "/api/follow", { ids: list(live().linked).map((p) => p.id), all: want });
    pendingAll = { value: want, until: performance.now() + 5000 };
    sw.checked = want;
  };
  if (want) {
    confirmDialog({
      title: "¿Escribir lo de todos los teléfonos?",
      body: "Esta PC escribirá lo que escanee cualquier teléfono de la empresa, esté vinculado o no. Úselo solo si esta PC es la única estación.",
      action: "Activar",
      busyLabel: "Activando…",
      destructive: false,
      run: save,
    }).then(() => render(false));
    return;
  }
  sw.dataset.saving = "";
  lock(sw, true);
  save().catch((e) => rowMsg(sw, e.message)).finally(() => {
    lock(sw, false);
    delete sw.dataset.saving;
    render(false);
  });
}

async function onAutostartChange(sw) {
  const want = sw.checked;
  rowMsg(sw, "");
  lock(sw, true);
  sw.dataset.saving = "";
  try {
    const reply = await call("POST", "/api/autostart", { enabled: want });
    st.autostart = Object.assign({}, st.autostart, { enabled: !!reply.enabled });
    sw.checked = !!reply.enabled;
  } catch (e) {
    sw.checked = !want;
    rowMsg(sw, e.message);
  } finally {
    lock(sw, false);
    delete sw.dataset.saving;
  }
  render(false);
}

async function onAutoUpdateChange(sw) {
  const want = sw.checked;
  rowMsg(sw, "");
  lock(sw, true);
  sw.dataset.saving = "";
  try {
    st.settings = await call("POST", "/api/settings", { auto_update: want });
  } catch (e) {
    rowMsg(sw, e.message);
  } finally {
    lock(sw, false);
    delete sw.dataset.saving;
  }
  sw.checked = autoUpdateOn(settings());
  render(false);
}

// ---- Typing test ---------------------------------------------------------------------------
const TEST_HELP = "Escribe un texto de prueba a los 5 s: ponga el cursor en el programa de destino.";
const TEST_WAIT = "Ponga el cursor en el programa de destino… ";
let testBack = null;

// The typing test's line `left` seconds before it types.
export function testWaitText(left) {
  return left > 0 ? TEST_WAIT + left : "Escribiendo…";
}

function runTest(btn) {
  busy(btn, "Probando…", async () => {
    const msg = $("test-msg");
    clearTimeout(testBack);
    msg.className = "row-desc test-desc";
    let left = 5;
    msg.textContent = testWaitText(left);
    const ticker = setInterval(() => {
      left--;
      msg.textContent = testWaitText(left);
      if (left <= 0) clearInterval(ticker);
    }, 1000);
    try {
      const reply = await call("POST", "/api/test", { seconds: 5 });
      clearInterval(ticker);
      msg.textContent = reply.message || "";
      msg.className = "row-desc test-desc " + (reply.ok === true ? "ok" : "bad");
    } catch (e) {
      clearInterval(ticker);
      msg.textContent = e.message;
      msg.className = "row-desc test-desc bad";
    }
    testBack = setTimeout(() => {
      msg.className = "row-desc test-desc";
      msg.textContent = TEST_HELP;
    }, 10000);
  });
}

// ---- Disconnecting -------------------------------------------------------------------
// Shared by "Desconectar" and "Volver a conectar"; fails with the request's message.
async function disconnect() {
  closeLink();
  await call("POST", "/api/unpair");
  setLocalNotice("");
  if (!(await reloadAfterPairing())) return;
  if (st && st.paired !== true) {
    const email = $("email");
    if (visible(email)) email.focus();
    else $("code").focus();
  }
}

function askDisconnect() {
  confirmDialog({
    title: "¿Desconectar esta PC?",
    body: "Dejará de escribir lo que escaneen los teléfonos y la nube la dará de baja (ya no aparecerá activa en el panel). Los teléfonos vinculados tendrán que volver a escanear el QR de esta PC cuando la conecte de nuevo.",
    action: "Desconectar",
    busyLabel: "Desconectando…",
    destructive: true,
    run: disconnect,
  });
}

export function reconnect(btn) {
  busy(btn, "Desconectando…", async () => {
    try {
      await disconnect();
    } catch (e) {
      setLocalNotice(e.message);
      showNotice();
      for (const el of document.querySelectorAll("[data-reconnect-error]")) el.textContent = e.message;
    }
  });
}

export function installOptions() {
  $("unpair").addEventListener("click", askDisconnect);
  $("options-head").addEventListener("click", (e) => {
    const open = e.currentTarget.getAttribute("aria-expanded") !== "true";
    e.currentTarget.setAttribute("aria-expanded", String(open));
    $("options-body").hidden = !open;
  });
  // A value stored while its control had the focus shows once the focus leaves it:
  // later polls bring nothing new to fill it with.
  $("options-body").addEventListener("focusout", () => setTimeout(() => { if (st) fillSettings(); }));
  $("s-theme").addEventListener("change", (e) => {
    store("theme", e.target.value);
    applyTheme(e.target.value);
  });
  $("s-suffix").addEventListener("change", (e) =>
    saveSetting(e.target, "suffix", e.target.value, storedValue("s-suffix")));
  $("s-delay").addEventListener("change", (e) =>
    saveSetting(e.target, "key_delay_ms", Number(e.target.value), storedValue("s-delay")));
  $("s-mode").addEventListener("change", (e) => saveSetting(e.target, "typing_mode", e.target.value, storedValue("s-mode")));
  $("s-breaks").addEventListener("change", (e) => saveSetting(e.target, "value_breaks", e.target.value, storedValue("s-breaks")));
  $("s-suffix-delay").addEventListener("change", (e) =>
    saveSetting(e.target, "suffix_delay_ms", Number(e.target.value), storedValue("s-suffix-delay")));
  installTextField("s-filter", "window_filter", (t) => t.trim());
  installTextField("s-template", "template");
  installTextField("s-gs-text", "group_separator_text");
  $("s-archive").addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || e.isComposing) return;
    e.preventDefault();
    commitMonths();
  });
  $("s-archive").addEventListener("change", commitMonths);
  $("s-gs").addEventListener("change", (e) => saveSetting(e.target, "group_separator", e.target.value, storedValue("s-gs")));
  $("s-repeat").addEventListener("change", (e) =>
    saveSetting(e.target, "repeat_ms", Number(e.target.value), storedValue("s-repeat")));
  $("s-sound").addEventListener("change", (e) => saveSetting(e.target, "sound", e.target.value, storedValue("s-sound")));
  // The preview follows what is typed and chosen; its clock, the seconds.
  $("options-body").addEventListener("input", showFormat);
  setInterval(() => { if (!$("options-body").hidden) showFormat(); }, 1000);
  $("s-all").addEventListener("change", (e) => onAllChange(e.target));
  $("s-autostart").addEventListener("change", (e) => onAutostartChange(e.target));
  $("s-autoupdate").addEventListener("change", (e) => onAutoUpdateChange(e.target));
  $("test-btn").addEventListener("click", (e) => runTest(e.currentTarget));
}
