// The welcome screen: connecting this PC with a code or with an account.
import { call } from "./api.js";
import { busy } from "./controls.js";
import { $ } from "./dom.js";
import { formatCode } from "./format.js";
import { focusCurrentPage } from "./nav.js";
import { reloadAfterPairing } from "./pairing.js";
import { st } from "./state.js";

// The forms' first values from the state: the cloud address and the PC's name.
export function firstValues(state) {
  return { base: state.default_cloud || "", name: state.suggested_name || state.hostname || "" };
}

export function fillFirstValues() {
  const first = firstValues(st);
  $("base").value = first.base;
  $("base").placeholder = first.base;
  $("pcname-code").value = first.name;
  $("pcname").value = first.name;
}

// A connect link waiting: the person checks the code and presses "Conectar".
export function applyPrefill(p) {
  showForm("code", false);
  $("code").value = formatCode(String(p.code));
  if (p.base_url) $("base").value = p.base_url;
  $("pair-error").textContent = p.warning || "";
  $("do-pair").focus();
}

function showForm(which, focus = true) {
  $("code-form").hidden = which !== "code";
  $("login-form").hidden = which === "code";
  if (focus) $(which === "code" ? "code" : "email").focus();
}

// Where the caret goes in `next`, the formatted `value`, when it stood at
// `caret` (null: at the end): after the same number of code characters as
// before; a pasted connect link leaves it at the end.
export function caretAfter(value, caret, next) {
  if (/^\s*velotrand:/i.test(value)) return next.length;
  const before = value.slice(0, caret == null ? value.length : caret);
  const count = before.toUpperCase().replace(/[^A-Z0-9]/g, "").length;
  let seen = 0, at = 0;
  while (at < next.length && seen < count) {
    if (next[at] !== "-") seen++;
    at++;
  }
  return at;
}

function onCodeInput() {
  const field = $("code");
  const value = field.value;
  const next = formatCode(value);
  if (next === value) return;
  const caret = caretAfter(value, field.selectionStart, next);
  field.value = next;
  try { field.setSelectionRange(caret, caret); } catch (e) { /* not focused */ }
}

async function afterConnect() {
  await reloadAfterPairing();
  if (st && st.paired === true) focusCurrentPage();
}

function connectWithCode(e) {
  e.preventDefault();
  busy($("do-pair"), "Conectando…", async () => {
    const error = $("pair-error");
    error.textContent = "";
    try {
      await call("POST", "/api/pair", { BaseURL: $("base").value, Code: $("code").value, Name: $("pcname-code").value });
    } catch (err) {
      error.textContent = err.message;
      return;
    }
    $("code").value = "";
    await afterConnect();
  });
}

function connectWithAccount(e) {
  e.preventDefault();
  busy($("do-login"), "Conectando…", async () => {
    const error = $("login-error");
    error.textContent = "";
    try {
      await call("POST", "/api/login", {
        email: $("email").value, password: $("password").value, name: $("pcname").value, base_url: $("base").value,
      });
    } catch (err) {
      error.textContent = err.message;
      return;
    }
    $("password").value = "";
    await afterConnect();
  });
}

export function installWelcome() {
  $("code").addEventListener("input", onCodeInput);
  // The cloud address is shared by both forms: Enter there submits the one shown.
  $("base").addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || e.isComposing) return;
    e.preventDefault();
    const form = $("code-form").hidden ? $("login-form") : $("code-form");
    form.requestSubmit();
  });
  $("code-form").addEventListener("submit", connectWithCode);
  $("login-form").addEventListener("submit", connectWithAccount);
  $("to-login").addEventListener("click", () => showForm("login"));
  $("to-code").addEventListener("click", () => showForm("code"));
}
