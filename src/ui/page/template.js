// What a template makes of a scan, as the options' preview shows it: the
// typed text with Tab as «⇥» and Enter as «↵». Pure functions, no DOM.
// The agent checks a template when it is saved; here a name it does not
// know stays as written.
import { fmtDate, fmtHMS } from "./format.js";

export const TAB_SIGN = "⇥";
export const ENTER_SIGN = "↵";

// The scan the preview is made from.
export const SAMPLE = { value: "7501031311309", quantity: 3, symbology: "EAN_13", phone: "Teléfono 1", session: "Caja 1" };

const text = (v) => (v == null ? "" : String(v));

// Each field's text for `scan` read at `now`.
const FIELDS = {
  valor: (scan) => text(scan.value),
  cantidad: (scan) => text(scan.quantity),
  tipo: (scan) => text(scan.symbology),
  telefono: (scan) => text(scan.phone),
  sesion: (scan) => text(scan.session),
  fecha: (scan, now) => fmtDate(now),
  hora: (scan, now) => fmtHMS(now),
  tab: () => TAB_SIGN,
  enter: () => ENTER_SIGN,
};

// "{{" and "}}" first, so that "{{valor}}" is "{valor}" in braces, not a field.
const PIECE = /\{\{|\}\}|\{([a-z]+)\}/g;

export function expandTemplate(template, scan, now) {
  return text(template).replace(PIECE, (piece, name) => {
    if (piece === "{{") return "{";
    if (piece === "}}") return "}";
    return Object.hasOwn(FIELDS, name) ? FIELDS[name](scan, now) : piece;
  });
}

// The key the agent presses after each scan (the option «Después del código»).
export function suffixSign(suffix) {
  if (suffix === "tab") return TAB_SIGN;
  if (suffix === "none") return "";
  return ENTER_SIGN;
}

// What the sample scan would type with `template` and `suffix` at `now`.
export function previewText(template, suffix, now = new Date()) {
  return expandTemplate(template, SAMPLE, now) + suffixSign(suffix);
}
