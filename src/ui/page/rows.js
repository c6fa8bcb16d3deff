// The history's rows as both lists draw them (the latest scans and those of
// past days), and saving an exported file.
import { copyWithButton } from "./clipboard.js";
import { rowMsg } from "./controls.js";
import { el } from "./dom.js";
import { OUTCOME, fmtDate, fmtDay, fmtHMS, short, visibleGs } from "./format.js";
import { valueCell } from "./scanvalue.js";

// The rows in order with a heading before each day's first when `manyDays`;
// `lastDay` is the day of the row drawn just before these (null: none), and
// the day of the last of them comes back with the items.
export function dayItems(rows, manyDays, lastDay = null) {
  const items = [];
  for (const e of rows) {
    const day = fmtDate(e.at);
    if (manyDays && day !== lastDay) items.push({ head: fmtDay(e.at) });
    lastDay = day;
    items.push({ event: e });
  }
  return { items, lastDay };
}

function rowElement(e) {
  const row = el("div", "hrow");
  const time = el("time", "", fmtHMS(e.at));
  time.dateTime = e.at || "";
  time.title = fmtDate(e.at) + " " + fmtHMS(e.at);
  const { cell, value, typedId } = valueCell(e);
  if (e.window) value.title = "Escrito en «" + e.window + "»";
  const o = OUTCOME[e.outcome];
  const state = el("span", "hstate" + (o ? " " + o.cls : ""), o ? o.text : "");
  if (o && e.detail) state.title = e.detail;
  const copy = el("button", "link copy", "Copiar");
  copy.type = "button";
  copy.setAttribute("aria-label", "Copiar el código " + short(visibleGs(e.value)));
  if (typedId) copy.setAttribute("aria-describedby", typedId);
  copy.addEventListener("click", () => copyWithButton(copy, e.value));
  row.append(time, cell, state, copy);
  return row;
}

// The items of `dayItems` as the list's elements.
export function itemsFragment(items) {
  const frag = document.createDocumentFragment();
  for (const { head, event } of items) frag.appendChild(head ? el("h3", "day-head", head) : rowElement(event));
  return frag;
}

// A download: the page's window puts it in the user's Downloads folder.
export function saveFile(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el("a");
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30000);
}

export function exportMsg(btn, text, kind) {
  rowMsg(btn, text, kind);
  clearTimeout(btn.msgTimer);
  btn.msgTimer = setTimeout(() => rowMsg(btn, ""), 6000);
}
