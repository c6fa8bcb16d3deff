// Small helpers for the page's elements.
export const $ = (id) => document.getElementById(id);

export function visible(el) { return !!el && el.isConnected && el.getClientRects().length > 0; }
export function setText(el, text) { if (el && el.textContent !== text) el.textContent = text; }

export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}
