// The stored appearance is applied before anything is drawn.
(function () {
  let theme = "";
  try { theme = localStorage.getItem("theme") || ""; } catch (e) { theme = ""; }
  if (theme === "light" || theme === "dark") document.documentElement.setAttribute("data-theme", theme);
  // The dark palette's sheet holds up the first drawing until this says when it applies.
  document.getElementById("dark-palette").media =
    theme === "dark" ? "all" : theme === "light" ? "not all" : "(prefers-color-scheme: dark)";
})();
