// Text formats of the page: pure functions, no DOM.
// Built from the numbers of this PC's clock, never from locale formatting.
export const pad = (n, w = 2) => String(n).padStart(w, "0");
const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;

export function toDate(t) {
  if (t instanceof Date) return isNaN(t.getTime()) ? null : t;
  if (typeof t === "number") return Number.isFinite(t) ? new Date(t) : null;
  if (typeof t !== "string") return null;
  const m = RFC3339.exec(t.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, sec] = [+m[1], +m[2], +m[3], +m[4], +m[5], +m[6]];
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 60) return null;
  const ms = m[7] ? Math.floor(Number("0" + m[7]) * 1000) : 0;
  let utc = Date.UTC(y, mo - 1, d, h, mi, Math.min(sec, 59), ms);
  if (new Date(utc).getUTCDate() !== d) return null;  // 31 February and the like
  if (m[8] !== "Z" && m[8] !== "z") {
    const oh = Number(m[8].slice(1, 3)), om = Number(m[8].slice(4, 6));
    if (oh > 23 || om > 59) return null;
    utc -= (m[8][0] === "-" ? -1 : 1) * (oh * 60 + om) * 60000;
  }
  const date = new Date(utc);
  return isNaN(date.getTime()) ? null : date;
}
function dayStart(d, offset = 0) { return new Date(d.getFullYear(), d.getMonth(), d.getDate() + offset).getTime(); }
export function fmtDate(t) {
  const d = toDate(t);
  return d ? pad(d.getDate()) + "/" + pad(d.getMonth() + 1) + "/" + pad(d.getFullYear(), 4) : "—";
}
export function fmtHM(t) {
  const d = toDate(t);
  return d ? pad(d.getHours()) + ":" + pad(d.getMinutes()) : "—";
}
export function fmtHMS(t) {
  const d = toDate(t);
  return d ? fmtHM(d) + ":" + pad(d.getSeconds()) : "—";
}
export function fmtWhen(t) {
  const d = toDate(t);
  if (!d) return "—";
  const now = new Date(), day = dayStart(d);
  if (day === dayStart(now)) return "hoy " + fmtHM(d);
  if (day === dayStart(now, -1)) return "ayer " + fmtHM(d);
  return fmtDate(d) + " " + fmtHM(d);
}
export function fmtDay(t) {
  const d = toDate(t);
  if (!d) return "—";
  const now = new Date(), day = dayStart(d);
  if (day === dayStart(now)) return "Hoy · " + fmtDate(d);
  if (day === dayStart(now, -1)) return "Ayer · " + fmtDate(d);
  return fmtDate(d);
}
export function fmtDays(times) {
  let lo = null, hi = null;
  for (const t of times || []) {
    const d = toDate(t);
    if (!d) continue;
    if (!lo || d < lo) lo = d;
    if (!hi || d > hi) hi = d;
  }
  if (!lo) return "";
  const a = fmtDate(lo), b = fmtDate(hi);
  return a === b ? a : a + " al " + b;
}
// How long ago `then` was at `now`, as «hace 5 min»: whole minutes, hours or
// days, counted down; less than a minute (or a clock that went back) is
// «hace un momento». "" when `then` is not a time.
export function agoText(then, now = new Date()) {
  const t = toDate(then), n = toDate(now);
  if (!t || !n) return "";
  const minutes = Math.floor((n.getTime() - t.getTime()) / 60000);
  if (minutes < 1) return "hace un momento";
  if (minutes < 60) return "hace " + minutes + " min";
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return "hace " + hours + " h";
  return "hace " + plural(Math.floor(hours / 24), "día", "días");
}
// What became of a scan, for the outcomes that are not a success ("typed" has no entry).
export const OUTCOME = {
  held: { cls: "warn", text: "Retenido" },
  paused: { cls: "idle", text: "En pausa" },
  failed: { cls: "bad", text: "No se escribió" },
};
export function outcomeText(outcome) {
  return Object.hasOwn(OUTCOME, outcome) ? OUTCOME[outcome].text : "";
}

// The group separator (GS, U+001D) inside a code, which the lists show as «␝»;
// the code itself keeps it (copying, the CSV file).
export const GS = "\u001d";
export function visibleGs(text) {
  return String(text == null ? "" : text).replaceAll(GS, "\u241d");
}
// The quantity a phone sent with a scan, as «×3»; "" when it sent none.
export function quantityText(q) {
  return Number.isInteger(q) ? "\u00d7" + q : "";
}
// What the agent typed for a scan when that was not its code ("" otherwise).
export function typedText(e) {
  return e && typeof e.typed === "string" && e.typed !== e.value ? "Se escribió: " + visibleGs(e.typed) : "";
}

export function plural(n, one, many) { return n + " " + (n === 1 ? one : many); }
export function short(text, n = 40) {
  const chars = Array.from(String(text == null ? "" : text));
  return chars.length > n ? chars.slice(0, n - 1).join("") + "…" : chars.join("");
}

// The code as the panel shows it: capitals, letters and digits only, at most 8,
// a dash after the fourth. A pasted connect link leaves only its code.
export function formatCode(raw) {
  let text = String(raw).trim();
  if (/^velotrand:/i.test(text)) {
    const q = text.indexOf("?");
    if (q >= 0) {
      const code = new URLSearchParams(text.slice(q + 1).split("#")[0]).get("code");
      if (code !== null) text = code;
    }
  }
  const clean = text.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 8);
  return clean.length > 4 ? clean.slice(0, 4) + "-" + clean.slice(4) : clean;
}
