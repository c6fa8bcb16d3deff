// The stored appearance is applied before anything is drawn.
(function () {
  let theme = "";
  try { theme = localStorage.getItem("theme") || ""; } catch (e) { theme = ""; }
  if (theme === "light" || theme === "dark") document.documentElement.setAttribute("data-theme", theme);
})();
