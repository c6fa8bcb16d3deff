// The chosen theme: what the page's start (theme.js) and a choice in the
// options (applyTheme) set, run in Node against a stand-in for the page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";
import { applyTheme } from "../../src/ui/page/prefs.js";

const THEME_JS = readFileSync(new URL("../../src/ui/page/theme.js", import.meta.url), "utf8");

// The root's data-theme (null: none) and the media of the dark palette's link.
function page() {
  const attrs = new Map();
  const root = {
    setAttribute: (k, v) => attrs.set(k, String(v)),
    removeAttribute: (k) => attrs.delete(k),
  };
  const link = { media: "" };
  const document = { documentElement: root, getElementById: (id) => (id === "dark-palette" ? link : null) };
  return { document, seen: () => ({ theme: attrs.has("data-theme") ? attrs.get("data-theme") : null, media: link.media }) };
}

const CASES = [
  ["dark", { theme: "dark", media: "all" }],
  ["light", { theme: "light", media: "not all" }],
  ["", { theme: null, media: "(prefers-color-scheme: dark)" }],
  ["sepia", { theme: null, media: "(prefers-color-scheme: dark)" }],
];

test("a stored theme is applied at the start as a choice in the options applies it", () => {
  for (const [stored, want] of CASES) {
    const atStart = page();
    vm.runInNewContext(THEME_JS, { document: atStart.document, localStorage: { getItem: () => stored } });
    assert.deepEqual(atStart.seen(), want, "theme.js, stored " + JSON.stringify(stored));

    const chosen = page();
    globalThis.document = chosen.document;
    applyTheme("dark");
    applyTheme(stored);
    assert.deepEqual(chosen.seen(), want, "applyTheme " + JSON.stringify(stored));
  }
});

test("storage that refuses to be read leaves the system's choice", () => {
  const atStart = page();
  vm.runInNewContext(THEME_JS, { document: atStart.document, localStorage: { getItem: () => { throw new Error("denied"); } } });
  assert.deepEqual(atStart.seen(), { theme: null, media: "(prefers-color-scheme: dark)" });
});

test("the dark palette's link is the one theme.js sets, after the main sheet so that it wins", () => {
  const html = readFileSync(new URL("../../src/ui/page/index.html", import.meta.url), "utf8");
  const links = [...html.matchAll(/<link rel="stylesheet" href="\/p\/\{\{Key\}\}\/([^"]+)"([^>]*)>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(links, [["page.css", ""], ["dark.css", ' id="dark-palette"']]);
  assert.ok(html.indexOf('id="dark-palette"') < html.indexOf("theme.js"), "theme.js runs after the link exists");
});
