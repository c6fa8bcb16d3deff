// Which view of the connected screen is shown, and where the focus goes when
// that changes. Each view registers what is called on it; none is imported.
import { $, visible } from "./dom.js";
import { page, setPage, st } from "./state.js";

const VIEWS = ["home", "scans", "link", "help", "about"];
const HEAD = { home: "status-title", scans: "h-scans", link: "link-title", help: "h-help", about: "h-about" };

// Per view, all optional: render(force) draws it while it is shown, open() runs
// when it is shown, close() when another one is or the screen is reset, and
// reset() when another connection starts.
const parts = new Map();
let opener = null;         // the control that opened the current secondary view
let lastFocus = null;      // the last element that had the focus inside the connected screen

export function register(view, calls) {
  if (!VIEWS.includes(view)) throw new Error("no view " + view);
  parts.set(view, calls);
}

export function render(force) {
  if (!st || st.paired !== true) return;
  const view = parts.get(page);
  if (view && view.render) view.render(force);
  keepFocus();
}

export function focusCurrentPage() {
  const h = $(HEAD[page]);
  if (h) h.focus({ preventScroll: page !== "home" });
}

export function show(view, from) {
  const prev = page;
  const wasHome = prev === "home";
  setPage(view);
  for (const v of VIEWS) $("v-" + v).hidden = v !== view;
  for (const [name, calls] of parts) if (name !== view && calls.close) calls.close();
  const shown = parts.get(view);
  if (shown && shown.open) shown.open();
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

// Every view closed and reset, all hidden; the next one shown is the home view.
export function resetViews() {
  for (const calls of parts.values()) if (calls.close) calls.close();
  for (const calls of parts.values()) if (calls.reset) calls.reset();
  setPage("home");
  opener = null;
  lastFocus = null;
  for (const v of VIEWS) $("v-" + v).hidden = true;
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

export function installNav() {
  document.addEventListener("focusin", (e) => {
    if ($("app").contains(e.target)) lastFocus = e.target;
  });
}
