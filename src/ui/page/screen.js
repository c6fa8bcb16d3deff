// The two screens and the views of the connected one: what a state read
// changes, navigation and focus, and the page's shared controls.
import { call, refresh } from "./api.js";
import { busy, rowMsg } from "./controls.js";
import { dialog, showNotice } from "./dialogs.js";
import { $, setText, visible } from "./dom.js";
import { renderScans, resetHistory } from "./history.js";
import { renderHome } from "./home.js";
import { closeLink, newPhoneCheck, openLink, renderLink, resetLink } from "./link.js";
import { reconnect, resetOptions } from "./options.js";
import { platformTexts } from "./platform.js";
import { firstLogin, redrawKeys, setFirstLogin, setLocalNotice, setSt, setStateError, st } from "./state.js";
import { applyPrefill, fillFirstValues } from "./welcome.js";

const VIEWS = ["home", "scans", "link", "help", "about"];
const HEAD = { home: "status-title", scans: "h-scans", link: "link-title", help: "h-help", about: "h-about" };

export let page = "home";  // the current view
let opener = null;         // the control that opened the current secondary view
let lastFocus = null;      // the last element that had the focus inside the connected screen

// ---- Reading the state -------------------------------------------------------
export function applyState(s) {
  const fromWelcome = !$("login").hidden;
  setSt(s);
  setStateError("");
  $("boot").hidden = true;
  showNotice();
  const paired = s.paired === true;
  $("login").hidden = paired;
  $("app").hidden = !paired;
  if (!paired) {
    setVersions();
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
    return;
  }
  render(false);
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

function setVersions() {
  const text = st && st.version ? "v" + st.version : "";
  for (const el of document.querySelectorAll("[data-version]")) setText(el, text);
  const texts = platformTexts(st && st.platform);
  for (const el of document.querySelectorAll("[data-platform-text]")) setText(el, texts[el.dataset.platformText]);
}

// Another connection is another device in the cloud: nothing of the connected
// screen carries over.
function resetConnected() {
  closeLink();
  resetLink();
  resetOptions();
  resetHistory();
  redrawKeys.recent = redrawKeys.phones = redrawKeys.sessions = redrawKeys.rows = "";
  page = "home";
  opener = null;
  lastFocus = null;
  for (const v of VIEWS) $("v-" + v).hidden = true;
  $("options-body").hidden = true;
  $("options-head").setAttribute("aria-expanded", "false");
  for (const el of document.querySelectorAll("[data-reconnect-error]")) el.textContent = "";
  $("q").value = "";
}

// ---- Drawing -------------------------------------------------------------------
export function render(force) {
  if (!st || st.paired !== true) return;
  setVersions();
  if (page === "home") renderHome(force);
  else if (page === "scans") renderScans(force);
  else if (page === "link") renderLink(force);
  newPhoneCheck();
  keepFocus();
}

// ---- Navigation and focus ------------------------------------------------------
// After connecting or disconnecting: the next read sets the screen up anew. A
// failed read is shown in the notice; false then.
export async function reloadAfterPairing() {
  setFirstLogin(true);
  try {
    await refresh();
  } catch (e) {
    setStateError(e.message);
    showNotice();
    return false;
  }
  return true;
}

export function focusCurrentPage() {
  const h = $(HEAD[page]);
  if (h) h.focus({ preventScroll: page !== "home" });
}

export function show(view, from) {
  const prev = page;
  const wasHome = prev === "home";
  page = view;
  for (const v of VIEWS) $("v-" + v).hidden = v !== view;
  if (view === "link") openLink(); else closeLink();
  render(true);
  if (prev === view) return;
  if (view === "home") {
    const back = opener;
    opener = null;
    if (back && visible(back)) back.focus();
    else focusCurrentPage();
    return;
  }
  if (wasHome) opener = from || document.activeElement;
  const body = $("v-" + view).querySelector(".sec-body");
  if (body) body.scrollTop = 0;
  focusCurrentPage();
}

// A control that hides itself after its work must not leave the focus on nothing.
function keepFocus() {
  const app = $("app");
  let el = document.activeElement;
  if (!el || el === document.body) el = lastFocus;
  if (!el || !app.contains(el) || visible(el)) return;
  if (page === "home") {
    const steps = $("steps");
    if (steps && steps.contains(el) && visible(steps)) {
      $("steps-title").focus();
      return;
    }
    const buttons = $("status-buttons");
    if (buttons.contains(el)) {
      const first = Array.from(buttons.querySelectorAll("button")).find(visible);
      (first || $(HEAD.home)).focus();
      return;
    }
  }
  focusCurrentPage();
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
  document.addEventListener("focusin", (e) => {
    if ($("app").contains(e.target)) lastFocus = e.target;
  });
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
