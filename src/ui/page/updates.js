// The agent's updates on the page: the block of «Acerca de», the home view's
// line and its one-time notice, and the requests to check and to install.
import { call } from "./api.js";
import { copyWithButton } from "./clipboard.js";
import { busy, lock, locked, rowMsg } from "./controls.js";
import { $, setText } from "./dom.js";
import { render } from "./nav.js";
import { store, stored } from "./prefs.js";
import { page, settings, st } from "./state.js";
import { homeUpdate, updateBlock, updateOf, updatedNotice } from "./updatetext.js";

// The page's storage keeps the text of the last notice closed: the same
// update is not announced again, a later one is.
const CLOSED_NOTICE = "updatedClosed";

function showPart(el, text) {
  setText(el, text);
  el.hidden = !text;
}

export function renderUpdateAbout() {
  const block = updateBlock(updateOf(st));
  $("update-row").hidden = !block;
  if (!block) return;
  setText($("update-line"), block.line);
  showPart($("update-notes"), block.notes);
  showPart($("update-url"), block.url);
  showPart($("update-command"), block.command);
  $("update-url-copy").hidden = !block.url;
  $("update-command-copy").hidden = !block.command;
  $("update-get").hidden = !(block.url || block.command);
  const install = $("update-install");
  if (!locked(install)) install.hidden = !block.install;
  // A check under way takes no second one; the button's own request keeps it busy.
  const check = $("update-check");
  if (check.getAttribute("aria-busy") !== "true") lock(check, block.checking, false);
}

export function renderHomeUpdate() {
  const u = updateOf(st);
  const line = homeUpdate(u, settings());
  $("home-update").hidden = !line;
  if (line) {
    setText($("home-update-text"), line.text);
    const install = $("home-update-install");
    if (!locked(install)) install.hidden = line.action !== "install";
    $("home-update-about").hidden = line.action !== "about";
  } else {
    $("home-update-error").textContent = "";
  }
  const notice = updatedNotice(u, stored(CLOSED_NOTICE));
  setText($("home-updated-text"), notice);
  $("home-updated").hidden = !notice;
}

// The reply of an update request holds the update's new state.
function takeUpdate(reply) {
  const u = updateOf(reply);
  if (u && st) st.update = u;
}

function checkNow(btn) {
  busy(btn, "", async () => {
    rowMsg(btn, "");
    try {
      takeUpdate(await call("POST", "/api/update/check", {}));
    } catch (e) {
      rowMsg(btn, e.message);
    }
  }).then(() => render(false));
}

function installNow(btn, showError) {
  busy(btn, "", async () => {
    showError("");
    try {
      takeUpdate(await call("POST", "/api/update/install", {}));
    } catch (e) {
      showError(e.message);
    }
  }).then(() => render(false));
}

function closeUpdatedNotice() {
  store(CLOSED_NOTICE, $("home-updated-text").textContent);
  $("home-updated").hidden = true;
  render(false);
}

function copyFrom(btn, id) {
  copyWithButton(btn, $(id).textContent);
}

export function installUpdates() {
  $("update-check").addEventListener("click", (e) => checkNow(e.currentTarget));
  $("update-install").addEventListener("click", (e) => {
    const btn = e.currentTarget;
    installNow(btn, (text) => rowMsg(btn, text));
  });
  $("home-update-install").addEventListener("click", (e) =>
    installNow(e.currentTarget, (text) => { $("home-update-error").textContent = text; }));
  $("home-updated-x").addEventListener("click", closeUpdatedNotice);
  $("update-url-copy").addEventListener("click", (e) => copyFrom(e.currentTarget, "update-url"));
  $("update-command-copy").addEventListener("click", (e) => copyFrom(e.currentTarget, "update-command"));
  // «revisado hace …» follows the clock while «Acerca de» is open.
  setInterval(() => { if (st && page === "about") renderUpdateAbout(); }, 20000);
}
