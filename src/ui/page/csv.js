// The history's rows as a CSV file that Excel opens with Spanish regional
// settings: UTF-8 with a byte-order mark, ";" between fields, CR LF after
// every record. Pure functions, no DOM.
import { fmtDate, fmtHMS, outcomeText, pad, toDate } from "./format.js";

export const BOM = "\uFEFF";
export const SEPARATOR = ";";
export const LINE_END = "\r\n";
export const HEADER = ["fecha", "hora", "teléfono", "valor", "resultado", "detalle", "ventana", "cantidad", "tipo", "escrito"];

// Excel runs a cell that starts with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;

// A cell Excel shows as text, never evaluates.
export function inertText(text) {
  return FORMULA_START.test(text) ? "'" + text : text;
}

// Every field is quoted, so a separator, a quote or a line break in any value
// can never shift the columns; Excel reads quoted fields like bare ones.
export function csvField(value) {
  const text = inertText(value == null ? "" : String(value));
  return '"' + text.replace(/"/g, '""') + '"';
}

export function csvRecord(fields) {
  return fields.map(csvField).join(SEPARATOR) + LINE_END;
}

// The outcome in the page's words; a typed scan says so too, so that no row of
// the file has an empty result.
export function resultText(outcome) {
  return outcome === "typed" ? "Escrito" : outcomeText(outcome);
}

// One history event in the header's columns: as the history view shows it,
// except the code, which keeps its group separators. What the event lacks
// (a quantity or symbology the phone did not send, a typed text the agent
// records only when it differs from the code) stays empty.
export function eventFields(e) {
  return [fmtDate(e.at), fmtHMS(e.at), e.from, e.value, resultText(e.outcome), e.detail, e.window,
    Number.isInteger(e.quantity) ? e.quantity : "", e.symbology, e.typed];
}

export function historyCsv(events) {
  return BOM + csvRecord(HEADER) + events.map((e) => csvRecord(eventFields(e))).join("");
}

// Named after the day of the oldest of `times` (a session's scans), else today.
export function csvFileName(times) {
  let first = null;
  for (const t of times || []) {
    const d = toDate(t);
    if (d && (!first || d < first)) first = d;
  }
  const d = first || new Date();
  return "velotrand-escaneos-" + pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + ".csv";
}
