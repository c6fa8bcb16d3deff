// The home view: the status, the setup steps and the latest scans.
import { call } from "./api.js";
import { busy, locked, rowMsg } from "./controls.js";
import { showNotice } from "./dialogs.js";
import { $, el, setText } from "./dom.js";
import { OUTCOME, fmtDate, fmtWhen, plural } from "./format.js";
import { render } from "./nav.js";
import { fillSettings, reconnect } from "./options.js";
import { store } from "./prefs.js";
import { platformTexts } from "./platform.js";
import { valueCell } from "./scanvalue.js";
import { list, live, noPhones, redrawKeys, setLocalNotice, settings, st } from "./state.js";
import { renderHomeUpdate } from "./updates.js";

// The home status: the first matching row decides, in the tray icon's order.
export function statusOf() {
  const l = live(), s = settings();
  if (l.status === "revoked") {
    return { cls: "bad", icon: "i-block", line: "Acceso revocado en el panel",
      expl: "Ya no escribe en esta PC. Para volver a usarla, conéctela de nuevo con su cuenta.", action: "reconnect", pause: false };
  }
  if (l.status === "connecting") return { cls: "idle", icon: "i-cloud", line: "Conectando con la nube…", expl: "", pause: true };
  if (l.status !== "connected") {
    return { cls: "idle", icon: "i-cloud-off", line: "Sin conexión · reintentando…",
      expl: (l.error || "No hay conexión con la nube: revise internet.") + " Mientras tanto no se escribe nada.", pause: true };
  }
  if (s.paused) {
    return { cls: "warn", icon: "i-pause", line: "En pausa",
      expl: "Los escaneos no se escriben en esta PC hasta que la reanude. Lo que llegue en pausa no se escribirá después.", pause: true };
  }
  if (noPhones()) return { cls: "accent", icon: "i-phone", line: "Conectada · falta vincular un teléfono", expl: "", pause: false };
  const line = s.window_filter
    ? "Conectada · escribe solo en la ventana «" + s.window_filter + "»"
    : "Conectada · escribiendo en esta PC";
  return { cls: "ok", icon: "i-check", line, expl: "", pause: true, ready: true };
}

// What the header shows (true: shown) for a status row, a complete setup or
// not, and writing paused or not.
export function headerOf(row, complete, paused) {
  const ready = !!row.ready && complete;
  const revoked = row.action === "reconnect";
  return {
    lead: ready,
    reconnect: revoked,
    close: !(revoked || row.cls === "accent"),
    closeAccent: ready,
    pause: !revoked && (row.pause || paused),
    pauseText: paused ? "Reanudar" : "Pausar",
    pauseLabel: paused ? "Reanudar la escritura" : "Pausar la escritura",
    hint: !(ready || revoked || row.cls === "accent"),
  };
}

export function renderHome(force) {
  const row = statusOf();
  const hero = $("hero");
  hero.className = "hero " + row.cls;
  const icon = $("hero-icon");
  if (icon.getAttribute("href") !== "#" + row.icon) icon.setAttribute("href", "#" + row.icon);
  const title = $("status-title");
  setText(title, st.org_name || "Esta PC");
  title.title = "Esta PC: " + (st.device_name || "");
  setText($("status-text"), row.line);
  const paused = !!settings().paused;
  const head = headerOf(row, renderSteps(), paused);
  $("status-lead").hidden = !head.lead;
  setText($("status-expl"), row.expl);
  $("status-expl").hidden = !row.expl;

  const action = $("status-action");
  if (!locked(action)) action.hidden = !head.reconnect;
  const close = $("close-window");
  if (!locked(close)) {
    close.hidden = !head.close;
    close.classList.toggle("accent", head.closeAccent);
  }
  const pause = $("pause-btn");
  if (!locked(pause)) {
    pause.hidden = !head.pause;
    setText(pause, head.pauseText);
    pause.setAttribute("aria-label", head.pauseLabel);
    pause.classList.toggle("accent", paused);
  }
  $("status-hint").hidden = !head.hint;
  renderHomeUpdate();
  renderRecent(force);
  fillSettings();
}

// ---- Setup steps -----------------------------------------------------------------
// The checklist: each step's state ("done", "next", "failed", "unknown" or
// ""), title and description; the linking button; start-at-sign-in only
// where the system offers it; a revoked PC hides the linking button and the
// checklist.
export function stepsOf() {
  const l = live(), auto = (st && st.autostart) || {};
  const revoked = l.status === "revoked";
  const phones = list(l.linked);
  const org = revoked
    ? { state: "failed", title: "Acceso revocado en el panel", desc: "Vuelva a conectarla con su cuenta (arriba)." }
    : { state: "done", title: "Conectada a «" + (st.org_name || "su empresa") + "»",
      desc: "Esta PC aparece en el panel como «" + (st.device_name || "") + "»." };

  let linked, button = "", accent = false;
  if (phones.length) {
    linked = { state: "done", title: plural(phones.length, "teléfono vinculado", "teléfonos vinculados"),
      desc: phones.map((p) => p.name).join(", ") + (l.follow_all ? " y lo de todos los teléfonos de la empresa" : "") };
    button = "Vincular otro";
  } else if (l.follow_all) {
    linked = { state: "done", title: "Escribe lo de todos los teléfonos", desc: "Cualquier teléfono de la empresa escribe aquí (Opciones › Teléfonos)." };
    button = "Vincular uno";
  } else if (l.status !== "connected" && !revoked) {
    // The list of phones has not arrived: it is not asked to link what may be linked already.
    linked = { state: "unknown", title: "Teléfonos vinculados", desc: "Se verán en cuanto vuelva la conexión con la nube." };
  } else {
    linked = { state: "next", title: "Vincular un teléfono", desc: "En el teléfono: pestaña Nube › Vincular a una PC, y escanee el QR de esta PC." };
    button = "Vincular";
    accent = true;
  }
  const phonesDone = linked.state === "done" || linked.state === "unknown";

  let autostart = null;
  if (auto.supported) {
    autostart = auto.enabled
      ? { state: "done", title: systemTexts().autostartOn, desc: "Arranca sola al encender la PC, junto al reloj." }
      : { state: phonesDone ? "next" : "", title: systemTexts().autostart, desc: "Arranca sola al encender la PC: nadie tiene que acordarse de abrirla." };
    autostart.button = !auto.enabled;
    autostart.accent = phonesDone;
  }

  const counted = autostart ? 3 : 2;
  const done = (revoked ? 0 : 1) + (phonesDone ? 1 : 0) + (autostart && auto.enabled ? 1 : 0);
  const complete = done === counted;
  return {
    org, phones: linked, link: { text: button, shown: !revoked && !!button, accent }, autostart,
    count: done + " de " + counted, complete, shown: !(complete || revoked),
  };
}

function setStep(el, step) {
  el.className = "step row" + (step.state ? " " + step.state : "");
  setText(el.querySelector(".step-title"), step.title);
  setText(el.querySelector(".row-desc"), step.desc);
}

// Draws the checklist and says whether every counted step is done.
export function renderSteps() {
  const steps = stepsOf();
  setStep($("step-org"), steps.org);
  setStep($("step-phones"), steps.phones);
  const link = $("step-link");
  link.hidden = !steps.link.shown;
  if (steps.link.text) setText(link, steps.link.text);
  link.classList.toggle("accent", steps.link.accent);

  const autoStep = $("step-autostart");
  autoStep.hidden = !steps.autostart;
  if (steps.autostart) {
    const btn = $("step-autostart-btn");
    setStep(autoStep, steps.autostart);
    if (!locked(btn)) {
      btn.hidden = !steps.autostart.button;
      btn.classList.toggle("accent", steps.autostart.accent);
    }
  }

  setText($("steps-count"), steps.count);
  $("steps").hidden = !steps.shown;
  return steps.complete;
}

function systemTexts() { return platformTexts(st && st.platform); }

// ---- Recent scans ------------------------------------------------------------------
const RECENT = 5;

function isTestEvent(e) {
  return e.test === true || (!e.device_id && (e.session === "Prueba" || e.session === "Prueba de escritura"));
}

export function outcomeLine(e) {
  const detail = e.detail || "";
  if (e.outcome === "typed") {
    return { cls: "", text: e.window ? "Escrito en «" + e.window + "»" : "Escrito en la ventana activa" };
  }
  if (e.outcome === "held") {
    const why = detail.startsWith("Ventana activa: ")
      ? "la ventana activa era " + detail.slice("Ventana activa: ".length)
      : detail || "no se escribió";
    return { cls: "warn", text: OUTCOME.held.text + " · " + why };
  }
  if (e.outcome === "paused") return { cls: "", text: OUTCOME.paused.text + " · no se escribió" };
  return { cls: "bad", text: OUTCOME.failed.text + " · " + (detail || systemTexts().notTyped) };
}

export function sourceOf(e) { return isTestEvent(e) ? "Prueba de escritura" : e.from || ""; }

// The line of the closed list: failures first, then held scans, else the latest.
export function recentSummary(events) {
  const failed = events.filter((e) => e.outcome === "failed").length;
  const held = events.filter((e) => e.outcome === "held").length;
  let text, cls = "exp-sum";
  if (!events.length) text = "Todavía nada";
  else if (failed) { text = failed === 1 ? "1 no se escribió" : failed + " no se escribieron"; cls += " bad"; }
  else if (held) { text = plural(held, "retenido", "retenidos"); cls += " warn"; }
  else text = "Último: " + fmtWhen(events[0].at);
  return { text, cls };
}

export function renderRecent(force) {
  const events = list(live().events).slice(0, RECENT);
  const sum = $("recent-sum");
  const { text, cls } = recentSummary(events);
  setText(sum, text);
  if (sum.className !== cls) sum.className = cls;

  const key = JSON.stringify([events.map((e) => [e.at, e.value, e.outcome]), noPhones(), fmtDate(new Date())]);
  if (!force && key === redrawKeys.recent) return;
  redrawKeys.recent = key;
  const ul = $("recent-list");
  ul.textContent = "";
  if (!events.length) {
    const li = document.createElement("li");
    li.className = "recent-empty";
    li.textContent = noPhones()
      ? "Todavía nada. Vincule un teléfono y lo que escanee aparecerá aquí."
      : "Todavía nada. Lo que escaneen sus teléfonos aparecerá aquí.";
    ul.appendChild(li);
    return;
  }
  for (const e of events) {
    const li = document.createElement("li");
    li.className = "recent-item";
    const { cell, typedId } = valueCell(e);
    // What was typed shows on focus too: the row takes it when it has that line.
    if (typedId) li.tabIndex = 0;
    const time = el("time", "", fmtWhen(e.at));
    time.dateTime = e.at || "";
    time.title = fmtDate(e.at);
    const out = outcomeLine(e);
    li.append(cell, time, el("span", "recent-out" + (out.cls ? " " + out.cls : ""), out.text), el("span", "recent-src", sourceOf(e)));
    ul.appendChild(li);
  }
}

export function setRecentOpen(open) {
  $("recent-head").setAttribute("aria-expanded", String(open));
  $("recent-body").hidden = !open;
}

// ---- The status buttons and the setup step's button -------------------------------
function togglePause(btn) {
  const want = !settings().paused;
  busy(btn, want ? "Pausando…" : "Reanudando…", async () => {
    try {
      st.settings = await call("POST", "/api/settings", { paused: want });
      setLocalNotice("");
    } catch (e) {
      setLocalNotice(e.message);
    }
    showNotice();
  }).then(() => render(false));
}

function activateAutostart(btn) {
  busy(btn, "Activando…", async () => {
    rowMsg(btn, "");
    try {
      const reply = await call("POST", "/api/autostart", { enabled: true });
      st.autostart = Object.assign({}, st.autostart, { enabled: !!reply.enabled });
    } catch (e) {
      rowMsg(btn, e.message);
    }
  }).then(() => render(false));
}

function closeWindow(btn) {
  busy(btn, "", async () => {
    try {
      const reply = await call("POST", "/api/close");
      // Not the agent's own window (a browser tab): the tab closes itself.
      if (reply.closed === false) window.close();
    } catch (e) {
      setLocalNotice(e.message);
      showNotice();
    }
  });
}

export function installHome() {
  $("status-action").addEventListener("click", (e) => reconnect(e.currentTarget));
  $("close-window").addEventListener("click", (e) => closeWindow(e.currentTarget));
  $("pause-btn").addEventListener("click", (e) => togglePause(e.currentTarget));
  $("step-autostart-btn").addEventListener("click", (e) => activateAutostart(e.currentTarget));
  $("recent-head").addEventListener("click", (e) => {
    const open = e.currentTarget.getAttribute("aria-expanded") !== "true";
    setRecentOpen(open);
    store("recentOpen", open ? "1" : "");
  });
}
