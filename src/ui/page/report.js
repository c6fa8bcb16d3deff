// The support report of «Acerca de»: the agent writes it into the user's
// Downloads folder and shows it there; the page says where it went.
import { call } from "./api.js";
import { busy } from "./controls.js";
import { $, setText } from "./dom.js";

function showResult(text, kind) {
  const msg = $("report-msg");
  msg.className = "row-msg sel " + kind;
  setText(msg, text);
  msg.hidden = !text;
}

function saveReport(btn) {
  busy(btn, "", async () => {
    showResult("", "");
    try {
      const reply = await call("POST", "/api/report", { full_codes: $("report-full").checked });
      showResult("Se guardó el informe: " + (typeof reply.path === "string" ? reply.path : ""), "ok");
    } catch (e) {
      showResult(e.message, "bad");
    }
  });
}

export function installReport() {
  $("report-btn").addEventListener("click", (e) => saveReport(e.currentTarget));
}
