// Copying a text from the page.

// The page's window has no context menu: this is the way to copy a text.
async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) { /* refused: the older way below */ }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  area.style.left = "-9999px";
  document.body.appendChild(area);
  const back = document.activeElement;
  area.select();
  let ok = false;
  try { ok = document.execCommand("copy"); } catch (e) { ok = false; }
  area.remove();
  if (back && back.focus) back.focus();
  return ok;
}

// Copies `value` and says on `btn` (a «Copiar» button) how that went.
export async function copyWithButton(btn, value) {
  const ok = await copyText(String(value));
  btn.textContent = ok ? "Copiado" : "No se pudo copiar";
  btn.classList.add("used");
  clearTimeout(btn.copyTimer);
  btn.copyTimer = setTimeout(() => {
    btn.textContent = "Copiar";
    btn.classList.remove("used");
  }, 1500);
}
