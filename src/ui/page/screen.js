// The two screens: what a state read changes, the texts shared by both, and
// the page's shared controls.
import { call } from "./api.js";
import { busy, rowMsg } from "./controls.js";
import { dialog, showNotice } from "./dialogs.js";
import { $, setText } from "./dom.js";
import { renderScans } from "./history.js";
import { newPhoneCheck } from "./link.js";
import { render, resetViews, show } from "./nav.js";
import { archiveText } from "./ranges.js";
import { archiveMonths, reconnect } from "./options.js";
import { platformTexts } from "./platform.js";
import { firstLogin, page, redrawKeys, setFirstLogin, setLocalNotice, setSt, setStateError, st } from "./state.js";
import { renderUpdateAbout } from "./updates.js";
import { applyPrefill, fillFirstValues } from "./welcome.js";

// ---- Reading the state -------------------------------------------------------
export function applyState(s) {
  const fromWelcome = !$("login").hidden;
  setSt(s);
  setStateError("");
  $("boot").hidden = true;
  showNotice();
  setVersions();
  const paired = s.paired === true;
  $("login").hidden = paired;
  $("app").hidden = !paired;
  if (!paired) {
    if (firstLogin) {
      fillFirstValues();
      setFirstLogin(false);
    }
    if (s.prefill && s.prefill.code) applyPrefill(s.prefill);
    resetConnected();
    return;
  }
  // The window opens on the home view after a load or a connect; a copy of the
  // page that sees another window connect the PC opens there too.
  if (firstLogin || fromWelcome) {
    setFirstLogin(false);
    $("v-home").hidden = false;
    show("home", null);
  } else {
    render(false);
  }
  newPhoneCheck();
}

export function showBootError(e) {
  if (st) return;
  $("boot").textContent = "No se pudo leer el estado de Velotrand: " + e.message + " Se reintenta sola.";
  $("boot").hidden = false;
}

export function showPollError(e) {
  setStateError(e.message);
  showNotice();
}

// The version and the texts that name the system, wherever they stand.
function setVersions() {
  const text = st && st.version ? "v" + st.version : "";
  for (const el of document.querySelectorAll("[data-version]")) setText(el, text);
  const texts = platformTexts(st && st.platform);
  for (const el of document.querySelectorAll("[data-platform-text]")) setText(el, texts[el.dataset.platformText]);
}

// The About view: the line on what the history keeps, from the settings as
// last read or saved, and the updates.
export function renderAbout() {
  setText($("about-archive"), archiveText(archiveMonths(st.settings || {}), st.archive_dir || ""));
  renderUpdateAbout();
}

// Another connection is another device in the cloud: nothing of the connected
// screen carries over.
function resetConnected() {
  resetViews();
  redrawKeys.recent = redrawKeys.phones = redrawKeys.sessions = redrawKeys.rows = "";
  $("options-body").hidden = true;
  $("options-head").setAttribute("aria-expanded", "false");
  for (const el of document.querySelectorAll("[data-reconnect-error]")) el.textContent = "";
  $("q").value = "";
}

// ---- Opening pages and the log folder ---------------------------------------------
function openTarget(btn) {
  busy(btn, "", async () => {
    const inRow = btn.closest(".row, .step, .about-row");
    if (inRow) rowMsg(btn, "");
    try {
      await call("POST", "/api/open", { what: btn.dataset.open });
    } catch (e) {
      const form = btn.closest("form");
      if (inRow) rowMsg(btn, e.message);
      else if (form) form.querySelector(".err").textContent = e.message;
      else { setLocalNotice(e.message); showNotice(); }
      return;
    }
    // A second click in this time must not open a second tab.
    await new Promise((r) => setTimeout(r, 1200));
  });
}

// ---- Event handlers ------------------------------------------------------------------
export function installScreen() {
  document.addEventListener("click", (e) => {
    const el = e.target instanceof Element ? e.target.closest("[data-page], [data-open], [data-reconnect]") : null;
    if (!el) return;
    if (el.hasAttribute("data-page")) show(el.dataset.page, el);
    else if (el.hasAttribute("data-open")) openTarget(el);
    else reconnect(el);
  });
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || e.defaultPrevented || dialog) return;
    if ($("app").hidden || page === "home") return;
    const q = $("q");
    if (q && document.activeElement === q && q.value) {
      q.value = "";
      renderScans(true);
    } else {
      show("home", null);
    }
    e.preventDefault();
  });
}
