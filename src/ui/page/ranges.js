// The history of past days as the agent's archive answers it: the dates of
// each choice, the queries, the pages read so far and the exported file's
// name and size. Pure functions, no DOM.
import { pad, plural, toDate } from "./format.js";

export const PAGE_SIZE = 200;

// The choices of «Fechas», in the order the list offers them.
export const RANGES = [
  { id: "today", text: "Hoy" },
  { id: "yesterday", text: "Ayer" },
  { id: "week", text: "Últimos 7 días" },
  { id: "month", text: "Este mes" },
  { id: "pick", text: "Elegir fechas…" },
];

// A local day as the agent's queries write it: AAAA-MM-DD.
export function isoDay(d) {
  return pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
}

// What «Exportar CSV…» asks the agent for under «Hoy»: every scan of the days
// the rows span, also those the list no longer holds (it keeps the latest
// 1000). `entry` null: all the sessions.
export function latestExportFilters(entry, rows, raw, now) {
  let oldest = null, newest = null;
  for (const e of rows) {
    const d = toDate(e.at);
    if (!d) continue;
    if (!oldest || d < oldest) oldest = d;
    if (!newest || d > newest) newest = d;
  }
  const first = entry && entry.events.length ? entry.events[0] : null;
  return {
    from: isoDay(oldest || now), to: isoDay(newest || now), q: raw,
    session: first ? first.session_id || first.session || "" : null,
    phone: first ? first.device_id || first.from || "" : null,
  };
}

function daysBefore(now, n) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - n);
}

// The first and last day of a choice (inclusive); `picked` holds the dates
// typed for «Elegir fechas…», as the date fields give them.
export function rangeDays(choice, now, picked = {}) {
  const today = isoDay(now);
  switch (choice) {
    case "yesterday": {
      const day = isoDay(daysBefore(now, 1));
      return { from: day, to: day };
    }
    case "week": return { from: isoDay(daysBefore(now, 6)), to: today };
    case "month": return { from: isoDay(new Date(now.getFullYear(), now.getMonth(), 1)), to: today };
    case "pick": return { from: picked.from || "", to: picked.to || "" };
    default: return { from: today, to: today };
  }
}

const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/;

// What is wrong with picked dates ("" when they can be asked for).
export function pickedError({ from, to }) {
  if (!ISO_DAY.test(from) || !ISO_DAY.test(to)) return "Elija las dos fechas, «Desde» y «Hasta».";
  if (from > to) return "«Desde» es posterior a «Hasta»: elija una fecha igual o anterior.";
  return "";
}

// The filters of a query: the days, the search, and the session chosen
// (`session` and `phone` as the sessions list gives them; null: any). A
// session of "" asks for the scans without one, so it is sent even empty.
export function historyQuery({ from, to, q, session = null, phone = null, before = null, limit = null }) {
  const params = new URLSearchParams();
  if (from) params.set("from", from);
  if (to) params.set("to", to);
  if (q) params.set("q", q);
  if (session !== null) params.set("session", session);
  if (phone !== null) params.set("phone", phone);
  if (before) params.set("before", before);
  if (limit !== null) params.set("limit", String(limit));
  const text = params.toString();
  return text ? "?" + text : "";
}

// The file name a Content-Disposition header gives, without any folder; ""
// when it gives none.
export function dispositionName(header) {
  const text = String(header || "");
  let name = "";
  const extended = /filename\*\s*=\s*(?:UTF-8|utf-8)''([^;]+)/.exec(text);
  if (extended) {
    try { name = decodeURIComponent(extended[1].trim()); } catch (e) { name = ""; }
  }
  if (!name) {
    const quoted = /filename\s*=\s*"((?:[^"\\]|\\.)*)"/.exec(text);
    const bare = /filename\s*=\s*([^";\s][^;\s]*)/.exec(text);
    name = quoted ? quoted[1].replace(/\\(.)/g, "$1") : bare ? bare[1] : "";
  }
  return name.split(/[\\/]/).pop().trim();
}

// The name of an exported file when the agent did not give one.
export function exportName(from, to) {
  return "velotrand-escaneos-" + (from === to ? from : from + "-" + to) + ".csv";
}

// How many scans a CSV file of the history holds: its records but the
// header. Every field is quoted, so a line break inside quotes is part of a
// value, and a doubled quote leaves the count of quotes even.
export function csvRowCount(text) {
  let quoted = false, records = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    else if (!quoted && c === "\r" && text[i + 1] === "\n") records++;
  }
  return Math.max(records - 1, 0);
}

// The message after a download; `count` null when the file was not counted.
export function downloadedText(name, count) {
  return "Se descargó «" + name + "»" + (count === null ? "" : " con " + plural(count, "escaneo", "escaneos")) + ".";
}

// ---- Pages -----------------------------------------------------------------
// The rows read so far of one query: `next` is the cursor of the following
// page (null: there is none; undefined: the first page is still to come).

export function firstPages() {
  return { events: [], next: undefined, loading: false, error: "" };
}

export function morePages(pages) {
  return pages.next !== null && !pages.loading;
}

// The pages after one more arrived.
export function withPage(pages, reply) {
  const events = Array.isArray(reply && reply.events) ? reply.events : [];
  const next = reply && typeof reply.next === "string" && reply.next ? reply.next : null;
  return { events: pages.events.concat(events), next, loading: false, error: "" };
}

// ---- Texts -----------------------------------------------------------------

// The archive's session (`s` from the sessions list) as its button shows it.
export function archiveEntry(s) {
  return {
    key: JSON.stringify([s.session, s.phone]),
    session: typeof s.session === "string" ? s.session : "",
    phone: typeof s.phone === "string" ? s.phone : "",
    name: s.name || "Sin sesión",
    from: s.from || "",
    count: Number.isInteger(s.count) ? s.count : 0,
    first: s.first,
    last: s.last,
  };
}

// «Todos los escaneos» of a sessions reply.
export function allEntry(reply) {
  const sessions = Array.isArray(reply && reply.sessions) ? reply.sessions : [];
  let first = null, last = null;
  for (const s of sessions) {
    if (s.first && (first === null || s.first < first)) first = s.first;
    if (s.last && (last === null || s.last > last)) last = s.last;
  }
  const count = reply && Number.isInteger(reply.count) ? reply.count : sessions.reduce((n, s) => n + (s.count || 0), 0);
  return { key: null, session: null, phone: null, name: "Todos los escaneos", from: "", count, first, last };
}

// The second line of an entry's button.
export function archiveMeta(entry) {
  return (entry.from ? entry.from + " · " : "") + plural(entry.count, "escaneo", "escaneos");
}

// The day a range shows, as the view's lines write dates.
function shownDay(iso) {
  const [y, m, d] = iso.split("-");
  return d + "/" + m + "/" + y;
}

export function rangeText({ from, to }) {
  return from === to ? shownDay(from) : shownDay(from) + " al " + shownDay(to);
}

// The line under the entry's name: the days asked for, the scans (those found,
// when searching) and the phone.
export function archiveSub(entry, range, raw) {
  const count = raw
    ? plural(entry.count, "escaneo encontrado", "escaneos encontrados")
    : plural(entry.count, "escaneo", "escaneos");
  return [rangeText(range), count, entry.from].filter(Boolean).join(" · ");
}

export function archiveEmptyText(raw) {
  return raw ? "Ningún escaneo coincide con «" + raw + "» en esas fechas." : "No hay escaneos en esas fechas.";
}

// What the About view says of the history kept on this PC.
export function archiveText(months, dir) {
  const where = dir ? ", en " + dir + "," : "";
  if (!(months > 0)) return "Esta PC guarda solo sus últimos 1000 escaneos, y nunca salen de ella.";
  const span = months === 1 ? "del último mes" : "de los últimos " + months + " meses";
  return "El historial " + span + " se guarda en esta PC" + where + " y nunca sale de ella.";
}
