// The home view: the status, the setup steps and the latest scans.
import { call } from "./api.js";
import { busy, locked, rowMsg } from "./controls.js";
import { showNotice } from "./dialogs.js";
import { $, el, setText } from "./dom.js";
import { OUTCOME, fmtDate, fmtWhen, plural } from "./format.js";
import { fillSettings, reconnect } from "./options.js";
import { store } from "./prefs.js";
import { platformTexts } from "./platform.js";
import { render } from "./screen.js";
import { list, live, noPhones, redrawKeys, setLocalNotice, settings, st } from "./state.js";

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

export function renderHome(force) {
  const row = statusOf();
  const l = live(), s = settings();
  const hero = $("hero");
  hero.className = "hero " + row.cls;
  const icon = $("hero-icon");
  if (icon.getAttribute("href") !== "#" + row.icon) icon.setAttribute("href", "#" + row.icon);
  const title = $("status-title");
  setText(title, st.org_name || "Esta PC");
  title.title = "Esta PC: " + (st.device_name || "");
  setText($("status-text"), row.line);
  const complete = renderSteps();
  const ready = !!row.ready && complete;
  const revoked = row.action === "reconnect";
  $("status-lead").hidden = !ready;
  setText($("status-expl"), row.expl);
  $("status-expl").hidden = !row.expl;

  const action = $("status-action");
  if (!locked(action)) action.hidden = !revoked;
  const close = $("close-window");
  if (!locked(close)) {
    close.hidden = revoked || row.cls === "accent";
    close.classList.toggle("accent", ready);
  }
  const pause = $("pause-btn");
  if (!locked(pause)) {
    const paused = !!s.paused;
    pause.hidden = revoked || !(row.pause || paused);
    setText(pause, paused ? "Reanudar" : "Pausar");
    pause.setAttribute("aria-label", paused ? "Reanudar la escritura" : "Pausar la escritura");
    pause.classList.toggle("accent", paused);
  }
  $("status-hint").hidden = ready || revoked || row.cls === "accent";
  renderRecent(force);
  fillSettings();
}

// ---- Setup steps -----------------------------------------------------------------
function setStep(el, state, title, desc) {
  el.className = "step row" + (state ? " " + state : "");
  setText(el.querySelector(".step-title"), title);
  setText(el.querySelector(".row-desc"), desc);
}

// Draws the checklist and says whether every counted step is done.
export function renderSteps() {
  const l = live(), auto = (st && st.autostart) || {};
  const revoked = l.status === "revoked";
  const phones = list(l.linked);
  let done = 0, counted = 0;

  counted++;
  if (revoked) {
    setStep($("step-org"), "failed", "Acceso revocado en el panel", "Vuelva a conectarla con su cuenta (arriba).");
  } else {
    done++;
    setStep($("step-org"), "done", "Conectada a «" + (st.org_name || "su empresa") + "»",
      "Esta PC aparece en el panel como «" + (st.device_name || "") + "».");
  }

  const link = $("step-link");
  let state, button = "", accent = false;
  if (phones.length) {
    state = "done";
    setStep($("step-phones"), state, plural(phones.length, "teléfono vinculado", "teléfonos vinculados"),
      phones.map((p) => p.name).join(", ") + (l.follow_all ? " y lo de todos los teléfonos de la empresa" : ""));
    button = "Vincular otro";
  } else if (l.follow_all) {
    state = "done";
    setStep($("step-phones"), state, "Escribe lo de todos los teléfonos", "Cualquier teléfono de la empresa escribe aquí (Opciones › Teléfonos).");
    button = "Vincular uno";
  } else if (l.status !== "connected" && !revoked) {
    // The list of phones has not arrived: it is not asked to link what may be linked already.
    state = "unknown";
    setStep($("step-phones"), state, "Teléfonos vinculados", "Se verán en cuanto vuelva la conexión con la nube.");
  } else {
    state = "next";
    setStep($("step-phones"), state, "Vincular un teléfono", "En el teléfono: pestaña Nube › Vincular a una PC, y escanee el QR de esta PC.");
    button = "Vincular";
    accent = true;
  }
  link.hidden = revoked || !button;
  if (button) setText(link, button);
  link.classList.toggle("accent", accent);
  const phonesDone = state === "done" || state === "unknown";
  counted++;
  if (phonesDone) done++;

  const autoStep = $("step-autostart");
  autoStep.hidden = !auto.supported;
  if (auto.supported) {
    counted++;
    const btn = $("step-autostart-btn");
    if (auto.enabled) {
      done++;
      setStep(autoStep, "done", systemTexts().autostartOn, "Arranca sola al encender la PC, junto al reloj.");
    } else {
      setStep(autoStep, phonesDone ? "next" : "", systemTexts().autostart, "Arranca sola al encender la PC: nadie tiene que acordarse de abrirla.");
    }
    if (!locked(btn)) {
      btn.hidden = !!auto.enabled;
      btn.classList.toggle("accent", phonesDone);
    }
  }

  setText($("steps-count"), done + " de " + counted);
  const complete = done === counted;
  $("steps").hidden = complete || revoked;
  return complete;
}

function systemTexts() { return platformTexts(st && st.platform); }

// ---- Recent scans ------------------------------------------------------------------
const RECENT = 5;

function isTestEvent(e) {
  return e.test === true || (!e.device_id && (e.session === "Prueba" || e.session === "Prueba de escritura"));
}

function outcomeLine(e) {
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

function sourceOf(e) { return isTestEvent(e) ? "Prueba de escritura" : e.from || ""; }

export function renderRecent(force) {
  const events = list(live().events).slice(0, RECENT);
  const sum = $("recent-sum");
  const failed = events.filter((e) => e.outcome === "failed").length;
  const held = events.filter((e) => e.outcome === "held").length;
  let text, cls = "exp-sum";
  if (!events.length) text = "Todavía nada";
  else if (failed) { text = failed === 1 ? "1 no se escribió" : failed + " no se escribieron"; cls += " bad"; }
  else if (held) { text = plural(held, "retenido", "retenidos"); cls += " warn"; }
  else text = "Último: " + fmtWhen(events[0].at);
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
    const value = el("span", "value", e.value);
    const time = el("time", "", fmtWhen(e.at));
    time.dateTime = e.at || "";
    time.title = fmtDate(e.at);
    const out = outcomeLine(e);
    li.append(value, time, el("span", "recent-out" + (out.cls ? " " + out.cls : ""), out.text), el("span", "recent-src", sourceOf(e)));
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
