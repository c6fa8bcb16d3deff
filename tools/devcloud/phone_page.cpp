/*
 * Serves one self-contained HTML page that plays the part of a phone: it links itself to a PC with
 * a code and then sends scans. Nothing about the phone is kept on the C++ side here; the page's
 * script keeps the linked phone in the browser's localStorage and talks to the server through JSON
 * posts to /dev/phones/link and /dev/scans. Control runs from the route table to a handler that
 * returns the same text each time, and from then on the script decides which of its two sections
 * is visible.
 */
#include "routes.h"

namespace velotrand::devcloud {

namespace {

// The script's state is one variable, phone: null shows the link form, anything else shows the
// scan form, and show() must run after each change to it. Linking fills it from phone_id, name and
// pc_id in the answer and stores it, so a reload goes straight to scanning; text in storage that
// does not parse counts as not linked. A scan answered with the error code phone_not_found clears
// both copies and returns to linking. A quantity that parses to 0 or to nothing is sent as 1,
// while -2 stays -2. The PAGE delimiter lets the text contain quotes and parentheses freely.
constexpr char kPage[] = R"PAGE(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Teléfono simulado · nube de desarrollo de Velotrand</title>
<style>
  :root { color-scheme: light dark; --accent: #2563eb; --muted: #6b7280; --bad: #dc2626; --ok: #16a34a; }
  body { font: 15px/1.45 system-ui, sans-serif; max-width: 30rem; margin: 1.5rem auto; padding: 0 1rem; }
  h1 { font-size: 1.3rem; margin-bottom: .2rem; }
  h2 { font-size: 1.05rem; margin: 1.4rem 0 .5rem; }
  p.lead, .muted { color: var(--muted); }
  label { display: block; margin: .6rem 0 .2rem; font-weight: 600; }
  input, select { width: 100%; box-sizing: border-box; padding: .5rem; font: inherit; border-radius: .4rem;
                  border: 1px solid #9ca3af; }
  .row { display: flex; gap: .6rem; } .row > div { flex: 1; }
  button { margin-top: .8rem; padding: .55rem 1rem; font: inherit; border: 0; border-radius: .4rem;
           background: var(--accent); color: #fff; cursor: pointer; }
  button.plain { background: transparent; color: var(--accent); padding-left: 0; }
  button:disabled { opacity: .6; cursor: default; }
  .msg { min-height: 1.3rem; margin-top: .5rem; } .msg.bad { color: var(--bad); } .msg.ok { color: var(--ok); }
  #card { padding: .7rem .9rem; border-radius: .5rem; background: rgba(37, 99, 235, .08); }
  ol { padding-left: 1.2rem; } li { margin: .25rem 0; word-break: break-all; }
  [hidden] { display: none !important; }
</style>
</head>
<body>
<h1>Teléfono simulado</h1>
<p class="lead">Nube de desarrollo de Velotrand: vincule este teléfono de prueba a una PC y envíe escaneos sin un
teléfono real.</p>

<section id="link-view">
  <h2>1. Vincular con una PC</h2>
  <p class="muted">En la ventana de Velotrand abra «Vincular un teléfono» y escriba aquí el código que muestra.</p>
  <form id="link-form">
    <label for="code">Código de vinculación</label>
    <input id="code" autocomplete="off" placeholder="ABCD-2345" required>
    <label for="name">Nombre del teléfono</label>
    <input id="name" value="Teléfono de prueba" maxlength="100">
    <button id="link-button">Vincular</button>
  </form>
  <div id="link-msg" class="msg" role="status"></div>
</section>

<section id="scan-view" hidden>
  <h2>2. Escanear</h2>
  <div id="card"></div>
  <form id="scan-form">
    <label for="value">Código escaneado</label>
    <input id="value" autocomplete="off" placeholder="7791234567890" required>
    <div class="row">
      <div><label for="quantity">Cantidad</label><input id="quantity" type="number" value="1" step="1"></div>
      <div><label for="symbology">Tipo</label>
        <select id="symbology">
          <option>EAN_13</option><option>CODE_128</option><option>QR_CODE</option><option>UPC_A</option>
        </select></div>
    </div>
    <label for="session">Sesión</label>
    <input id="session" value="Sesión principal">
    <button id="scan-button">Enviar</button>
  </form>
  <div id="scan-msg" class="msg" role="status"></div>
  <ol id="sent" reversed></ol>
  <button id="forget" class="plain">Vincular otro teléfono</button>
</section>

<script>
"use strict";
const KEY = "velotrand-devcloud-phone";
const $ = (id) => document.getElementById(id);
let phone = null;
try { phone = JSON.parse(localStorage.getItem(KEY) || "null"); } catch (e) { phone = null; }

async function post(path, body) {
  const res = await fetch(path, { method: "POST", headers: { "Content-Type": "application/json" },
                                  body: JSON.stringify(body) });
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  if (!res.ok) {
    const err = new Error((data && data.error && data.error.message) ||
                          "La nube de desarrollo respondió con el error " + res.status + ".");
    err.code = data && data.error && data.error.code;
    throw err;
  }
  return data;
}

function say(el, text, kind) { el.textContent = text; el.className = "msg" + (kind ? " " + kind : ""); }

function show() {
  $("link-view").hidden = !!phone;
  $("scan-view").hidden = !phone;
  if (phone) {
    $("card").textContent = "«" + phone.name + "» (" + phone.id + ") vinculado a la PC " + phone.pcId + ".";
    $("value").focus();
  } else {
    $("code").focus();
  }
}

$("link-form").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  $("link-button").disabled = true;
  say($("link-msg"), "Vinculando…");
  try {
    const r = await post("/dev/phones/link", { code: $("code").value, name: $("name").value });
    phone = { id: r.phone_id, name: r.name, pcId: r.pc_id };
    localStorage.setItem(KEY, JSON.stringify(phone));
    say($("link-msg"), "");
    $("code").value = "";
    show();
  } catch (e) {
    say($("link-msg"), e.message, "bad");
  } finally {
    $("link-button").disabled = false;
  }
});

$("scan-form").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const value = $("value").value;
  if (!value) return;
  $("scan-button").disabled = true;
  try {
    const r = await post("/dev/scans", { phone_id: phone.id, value: value,
                                         quantity: parseInt($("quantity").value, 10) || 1,
                                         symbology: $("symbology").value, session_name: $("session").value });
    const item = document.createElement("li");
    item.textContent = "«" + value + "»: " + (r.delivered === 1 ? "llegó a 1 PC conectada."
        : "llegó a " + r.delivered + " PC conectadas.");
    $("sent").prepend(item);
    say($("scan-msg"), r.delivered ? "Enviado." : "Enviado, pero ninguna PC que siga este teléfono está conectada.",
        r.delivered ? "ok" : "bad");
    $("value").value = "";
  } catch (e) {
    if (e.code === "phone_not_found") {
      forget();
      say($("link-msg"), "La nube de desarrollo ya no conoce este teléfono (¿se reinició?). Vincúlelo de nuevo.",
          "bad");
      return;
    }
    say($("scan-msg"), e.message, "bad");
  } finally {
    $("scan-button").disabled = false;
    $("value").focus();
  }
});

function forget() {
  phone = null;
  localStorage.removeItem(KEY);
  $("sent").textContent = "";
  say($("scan-msg"), "");
  show();
}

$("forget").addEventListener("click", forget);

show();
</script>
</body>
</html>
)PAGE";

// The request goes unread, because the page finds out in the browser whether a phone is linked.
// The same bytes therefore suit a first visit, a reload and a phone that has to be linked again.
// Changing an element id in the text means changing the script's lookups too, since the compiler
// checks neither.
Reply page(const Request&) { return HtmlReply(200, kPage); }

}  // namespace

// Takes no Cloud, unlike the other route builders, since showing the page touches no state; the
// work happens later, when the script posts to the development operations. Those answers must keep
// the fields the script reads: phone_id, name and pc_id for a link, delivered for a scan, and
// error.code with error.message for a failure.
std::vector<Route> PageRoutes() {
  // Both addresses give the same page, and the script posts to absolute paths, so it works alike
  // from either one. The paths are compared whole, so "/dev/phone/" with a final slash does not
  // match these entries.
  return {
      {"GET", "/", page},
      {"GET", "/dev/phone", page},
  };
}

}  // namespace velotrand::devcloud
