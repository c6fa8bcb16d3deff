// Locked controls, busy buttons and the messages under a row.
import { setText } from "./dom.js";

export function lock(el, on, markBusy = true) {
  if (!el) return;
  if (on) {
    el.setAttribute("aria-disabled", "true");
    if (markBusy) el.setAttribute("aria-busy", "true");
  } else {
    el.removeAttribute("aria-disabled");
    el.removeAttribute("aria-busy");
  }
}
export function locked(el) { return !!el && (el.disabled === true || el.getAttribute("aria-disabled") === "true"); }

function lockedAt(e) {
  return e.target instanceof Element ? e.target.closest('[aria-disabled="true"]') : null;
}

// A locked control takes no click, no list opening and no keys but leaving ones.
export function installLockGuard() {
  document.addEventListener("click", (e) => {
    if (lockedAt(e)) { e.preventDefault(); e.stopImmediatePropagation(); }
  }, true);
  document.addEventListener("mousedown", (e) => {
    const el = lockedAt(e);
    if (el && el.tagName === "SELECT") e.preventDefault();
  }, true);
  document.addEventListener("keydown", (e) => {
    if (lockedAt(e) && e.key !== "Tab" && e.key !== "Escape" && e.key !== "Shift") {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }, true);
}

export async function busy(btn, text, action) {
  if (!btn || locked(btn)) return;
  const label = btn.textContent;
  lock(btn, true);
  if (text) btn.textContent = text;
  try {
    await action();
  } catch (e) {
    console.error(e);
  } finally {
    lock(btn, false);
    btn.textContent = label;
  }
}

export function rowMsg(control, text, kind) {
  const row = control.closest(".row, .step, .about-row");
  const block = (row && row.querySelector(".row-text")) || control.parentElement;
  let msg = block.lastElementChild;
  if (!msg || !msg.classList.contains("row-msg")) {
    if (!text) return;
    msg = document.createElement("div");
    msg.setAttribute("role", "status");
    block.appendChild(msg);
  }
  msg.className = "row-msg " + (kind || "bad");
  msg.hidden = !text;
  setText(msg, text || "");
}
