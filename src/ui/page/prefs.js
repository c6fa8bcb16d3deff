// Stored display preferences.
export function stored(key) {
  try { return localStorage.getItem(key) || ""; } catch (e) { return ""; }
}
export function store(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* a failed write is ignored */ }
}
export function applyTheme(theme) {
  if (theme === "light" || theme === "dark") document.documentElement.setAttribute("data-theme", theme);
  else document.documentElement.removeAttribute("data-theme");
}
