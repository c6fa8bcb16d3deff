// Stored display preferences.
export function stored(key) {
  try { return localStorage.getItem(key) || ""; } catch (e) { return ""; }
}
export function store(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* a failed write is ignored */ }
}
// The dark palette follows the system unless a theme was chosen.
function paletteMedia(theme) {
  if (theme === "dark") return "all";
  if (theme === "light") return "not all";
  return "(prefers-color-scheme: dark)";
}

export function applyTheme(theme) {
  if (theme === "light" || theme === "dark") document.documentElement.setAttribute("data-theme", theme);
  else document.documentElement.removeAttribute("data-theme");
  document.getElementById("dark-palette").media = paletteMedia(theme);
}
