// The texts that name the system, run in Node against the page's own module
// and the page's HTML.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { platformTexts } from "../../src/ui/page/platform.js";

const WINDOWS = {
  brandSystem: "para Windows",
  product: "Velotrand para Windows",
  autostart: "Iniciar con Windows",
  autostartOn: "Inicia con Windows",
  notTyped: "Windows no dejó escribir en esa ventana.",
  notTypedHelp: "Windows no dejó escribir. Suele pasar si el programa de destino se abrió como administrador: ábralo normal.",
};

const LINUX = {
  brandSystem: "para Linux",
  product: "Velotrand para Linux",
  autostart: "Iniciar con la sesión",
  autostartOn: "Inicia con la sesión",
  notTyped: "No se pudo escribir en esa ventana.",
  notTypedHelp: "la pantalla no aceptó las pulsaciones. El motivo figura junto al escaneo.",
};

// [data-platform-text] elements of index.html: [name, the text the file holds].
function htmlSlots() {
  const html = readFileSync(new URL("../../src/ui/page/index.html", import.meta.url), "utf8");
  return [...html.matchAll(/data-platform-text="([^"]+)">([^<]*)</g)].map((m) => [m[1], m[2]]);
}

describe("platformTexts", () => {
  test("the platform of the state picks the texts; an agent that does not say is a Windows one", () => {
    const cases = [
      ["windows", WINDOWS],
      ["linux", LINUX],
      [undefined, WINDOWS],
      ["", WINDOWS],
      ["macos", WINDOWS],
      ["toString", WINDOWS],
    ];
    for (const [platform, want] of cases) assert.deepEqual(platformTexts(platform), want, String(platform));
  });

  test("no Linux text names Windows", () => {
    for (const [name, text] of Object.entries(platformTexts("linux"))) assert.doesNotMatch(text, /Windows/, name);
  });

  test("the page's HTML holds the Windows texts, so a Windows agent's page reads as before", () => {
    const slots = htmlSlots();
    assert.deepEqual(slots.map(([name]) => name).sort(), ["autostart", "brandSystem", "notTypedHelp", "product"]);
    for (const [name, text] of slots) assert.equal(text, WINDOWS[name], name);
  });
});
