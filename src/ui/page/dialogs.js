// The confirmation dialog, its focus trap, and the notice line.
import { $, setText, visible } from "./dom.js";
import { lock } from "./controls.js";
import { localNotice, st, stateError } from "./state.js";

export let dialog = null;  // the open dialog: { opts, resolve, back, openedAt, running }

export function confirmDialog(opts) {
  if (dialog) return Promise.resolve(false);
  return new Promise((resolve) => {
    dialog = { opts, resolve, back: document.activeElement, openedAt: performance.now(), running: false };
    const ok = $("dlg-ok"), cancel = $("dlg-cancel");
    $("dlg-title").textContent = opts.title;
    $("dlg-body").textContent = opts.body;
    $("dlg-error").textContent = "";
    ok.textContent = opts.action;
    ok.className = "btn " + (opts.destructive ? "danger" : "accent");
    lock(ok, false);
    lock(cancel, false);
    $("dlg").hidden = false;
    (opts.destructive ? cancel : ok).focus();
  });
}

function closeDialog(result) {
  const d = dialog;
  if (!d) return;
  dialog = null;
  $("dlg").hidden = true;
  if (d.back && visible(d.back)) d.back.focus();
  d.resolve(result);
}

function cancelDialog() {
  if (dialog && !dialog.running) closeDialog(false);
}

async function runDialog() {
  const d = dialog;
  if (!d || d.running) return;
  const ok = $("dlg-ok"), cancel = $("dlg-cancel"), err = $("dlg-error");
  d.running = true;
  lock(ok, true);
  lock(cancel, true, false);
  ok.textContent = d.opts.busyLabel;
  err.textContent = "";
  let message = "";
  try {
    message = (await d.opts.run()) || "";
  } catch (e) {
    message = (e && e.message) || String(e);
  }
  if (dialog !== d) return;
  if (message) {
    d.running = false;
    lock(ok, false);
    lock(cancel, false);
    ok.textContent = d.opts.action;
    err.textContent = message;
    return;
  }
  closeDialog(true);
}

export function installDialog() {
  $("dlg-ok").addEventListener("click", runDialog);
  $("dlg-cancel").addEventListener("click", cancelDialog);
  $("dlg").addEventListener("mousedown", (e) => {
    if (e.target !== $("dlg") || !dialog) return;
    // The second click of the double click that opened the dialog must not close it.
    if (performance.now() - dialog.openedAt < 500) return;
    cancelDialog();
  });
  document.addEventListener("keydown", (e) => {
    if (!dialog) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopImmediatePropagation();
      cancelDialog();
    } else if (e.key === "Tab") {
      e.preventDefault();
      const ok = $("dlg-ok"), cancel = $("dlg-cancel");
      (document.activeElement === cancel ? ok : cancel).focus();
    }
  }, true);
}

// ---- Notice line -------------------------------------------------------------
// A message of this window's own comes first, then a failed read, then the agent's notice.
export function noticeText(local, error, state) {
  return local || error || (state && typeof state.notice === "string" ? state.notice : "") || "";
}

export function showNotice() {
  const text = noticeText(localNotice, stateError, st);
  for (const el of document.querySelectorAll("[data-notice]")) {
    setText(el, text);
    el.hidden = !text;
  }
}
