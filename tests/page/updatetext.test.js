// What the page says of updates, computed in Node from `update` members as
// the agent reports them.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  autoUpdateOffered, autoUpdateOn, homeUpdate, updateBlock, updateLine, updateOf, updatedNotice,
} from "../../src/ui/page/updatetext.js";

// The state's `update` of a Windows agent at 0.3.0; `fields` replace parts of it.
function update(fields = {}) {
  return {
    platform: "windows", state: "idle", running: "0.3.0", version: "", notes: "", percent: 0,
    checked_at: "", error: "", updated: "", url: "", install_command: "", ...fields,
  };
}
const NOW = new Date(Date.UTC(2026, 11, 16, 20, 30));  // 17:30 in Buenos Aires
const NEW = { version: "0.4.0", notes: "Corrige la escritura en Excel." };
const LINUX = {
  platform: "linux", state: "available", ...NEW,
  url: "https://descargas.example/velotrand_0.4.0_amd64.deb",
  install_command: "sudo apt install ./velotrand_0.4.0_amd64.deb",
};

describe("the status line in «Acerca de»", () => {
  const cases = [
    ["idle", {}, "Todavía no se buscaron actualizaciones."],
    ["checking", {}, "Buscando actualizaciones…"],
    ["current", { checked_at: "2026-12-16T15:20:00-03:00" }, "Está al día (0.3.0) · revisado hace 2 h"],
    ["current", { checked_at: "2026-12-16T17:29:30-03:00" }, "Está al día (0.3.0) · revisado hace un momento"],
    ["current", { checked_at: "2026-12-13T11:00:00-03:00" }, "Está al día (0.3.0) · revisado hace 3 días"],
    ["current", { checked_at: "" }, "Está al día (0.3.0)"],
    ["downloading", { ...NEW, percent: 45 }, "Descargando 0.4.0… 45 %"],
    ["downloading", { ...NEW, percent: 45.6 }, "Descargando 0.4.0… 46 %"],
    ["downloading", { ...NEW, percent: 130 }, "Descargando 0.4.0… 100 %"],
    ["downloading", { ...NEW, percent: undefined }, "Descargando 0.4.0… 0 %"],
    ["ready", NEW, "Lista para instalar: 0.4.0"],
    ["installing", NEW, "Instalando 0.4.0…"],
    ["available", LINUX, "Hay una versión nueva (0.4.0)"],
    ["failed", { error: "La firma del índice no es válida." }, "No se pudo revisar: La firma del índice no es válida."],
    ["failed", { error: "" }, "No se pudo revisar."],
    ["paused", {}, ""],
  ];
  for (const [state, fields, want] of cases) {
    test(state + ": " + want, () => assert.equal(updateLine(update({ ...fields, state }), NOW), want));
  }
});

describe("the update block in «Acerca de»", () => {
  test("an agent that reports no update shows no block", () => {
    for (const state of [{}, { update: null }, { update: "0.4.0" }, { update: [] }, null]) {
      assert.equal(updateBlock(updateOf(state), NOW), null, JSON.stringify(state));
    }
  });

  test("the notes go with a newer version, as the agent wrote them", () => {
    const notes = "Corrige <b>Excel</b>.\nSuma el informe para soporte.";
    assert.equal(updateBlock(update({ state: "ready", version: "0.4.0", notes }), NOW).notes, notes);
    assert.equal(updateBlock(update({ state: "current", notes: "Viejas notas." }), NOW).notes, "");
  });

  test("«Actualizar ahora» only for a version ready; where to get it only for one available", () => {
    const shown = (fields) => {
      const b = updateBlock(update(fields), NOW);
      return { install: b.install, url: b.url, command: b.command, checking: b.checking };
    };
    assert.deepEqual(shown({ state: "ready", ...NEW }), { install: true, url: "", command: "", checking: false });
    assert.deepEqual(shown(LINUX), { install: false, url: LINUX.url, command: LINUX.install_command, checking: false });
    assert.deepEqual(shown({ ...LINUX, state: "current" }), { install: false, url: "", command: "", checking: false });
    assert.deepEqual(shown({ state: "checking" }), { install: false, url: "", command: "", checking: true });
    assert.deepEqual(shown({ state: "installing", ...NEW }), { install: false, url: "", command: "", checking: false });
  });
});

describe("the calm line on the home view", () => {
  const cases = [
    ["ready, installed by hand", update({ state: "ready", ...NEW }), { auto_update: false },
      { text: "Hay una actualización lista (0.4.0).", action: "install" }],
    ["ready, installs by itself", update({ state: "ready", ...NEW }), { auto_update: true }, null],
    ["ready, the setting not stored", update({ state: "ready", ...NEW }), {}, null],
    ["available on Linux", update(LINUX), {}, { text: "Hay una versión nueva (0.4.0).", action: "about" }],
    ["downloading", update({ state: "downloading", ...NEW }), { auto_update: false }, null],
    ["installing", update({ state: "installing", ...NEW }), { auto_update: false }, null],
    ["current", update({ state: "current" }), { auto_update: false }, null],
    ["an older agent", null, { auto_update: false }, null],
  ];
  for (const [what, u, settings, want] of cases) {
    test(what, () => assert.deepEqual(homeUpdate(u, settings), want));
  }
});

test("the notice after an update shows until it is closed; a later update's shows again", () => {
  const first = update({ updated: "Se actualizó de 0.3.0 a 0.4.0" });
  const second = update({ updated: "Se actualizó de 0.4.0 a 0.5.0" });
  assert.equal(updatedNotice(first, ""), "Se actualizó de 0.3.0 a 0.4.0");
  assert.equal(updatedNotice(first, "Se actualizó de 0.3.0 a 0.4.0"), "");
  assert.equal(updatedNotice(second, "Se actualizó de 0.3.0 a 0.4.0"), "Se actualizó de 0.4.0 a 0.5.0");
  assert.equal(updatedNotice(update(), ""), "");
  assert.equal(updatedNotice(null, ""), "");
});

test("«Actualizar sola» is offered where the agent installs updates, on unless turned off", () => {
  assert.deepEqual(
    [update(), update({ platform: "linux" }), null].map(autoUpdateOffered),
    [true, false, false]);
  assert.deepEqual(
    [{}, { auto_update: true }, { auto_update: false }, null].map(autoUpdateOn),
    [true, true, false, true]);
});
