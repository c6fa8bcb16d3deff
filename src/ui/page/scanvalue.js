// A scan's code as the lists draw it: the group separator visible, the
// quantity beside it, and what the agent typed when that was something else,
// in a line that shows while the row is pointed at or holds the focus (screen
// readers always have it).
import { el } from "./dom.js";
import { quantityText, typedText, visibleGs } from "./format.js";

let typedLines = 0;  // numbers the typed lines' ids

// `cell` holds the code (`value`); `typedId` names the typed line ("" when none).
export function valueCell(e) {
  const cell = el("span", "scan-val");
  const value = el("span", "value", visibleGs(e.value));
  cell.append(value);
  const qty = quantityText(e.quantity);
  if (qty) {
    const q = el("span", "qty", qty);
    q.title = "Cantidad: " + e.quantity;
    cell.append(" ", q);
  }
  const typed = typedText(e);
  let typedId = "";
  if (typed) {
    const line = el("span", "typed", typed);
    line.id = typedId = "typed-" + ++typedLines;
    cell.append(line);
  }
  return { cell, value, typedId };
}
