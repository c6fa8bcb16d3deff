// The home view's status, setup steps and latest scans, computed in Node from
// states as the agent reports them.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { afterEach, describe, mock, test } from "node:test";
import { headerOf, outcomeLine, recentSummary, sourceOf, statusOf, stepsOf } from "../../src/ui/page/home.js";
import { setSt } from "../../src/ui/page/state.js";

afterEach(() => mock.timers.reset());

const PHONE = { id: "ph_1", name: "Lector de Ana" };
// A connected PC of «Ferretería» as the agent reports it; `live`, `settings`
// and the rest replace parts of it.
function state({ live = {}, settings = {}, ...rest } = {}) {
  return {
    paired: true, org_name: "Ferretería", device_name: "CAJA-1", platform: "windows",
    autostart: { supported: false, enabled: false },
    live: { status: "connected", linked: [PHONE], follow_all: false, events: [], ...live },
    settings: { paused: false, window_filter: "", ...settings },
    ...rest,
  };
}

// The header as renderHome composes it: the status line and explanation, and
// the buttons shown ("(accent)" when highlighted).
function header(s) {
  setSt(s);
  const row = statusOf();
  const paused = !!s.settings.paused;
  const head = headerOf(row, stepsOf().complete, paused);
  const buttons = [];
  if (head.reconnect) buttons.push("Volver a conectar (accent)");
  if (head.close) buttons.push("Cerrar ventana" + (head.closeAccent ? " (accent)" : ""));
  if (head.pause) buttons.push(head.pauseText + (paused ? " (accent)" : ""));
  return { cls: row.cls, line: row.line, expl: row.expl, lead: head.lead, hint: head.hint, buttons };
}

describe("the status: the first matching row decides, in the tray icon's order", () => {
  const OFFLINE = "No hay conexión con la nube: revise internet. Mientras tanto no se escribe nada.";
  const cases = [
    ["revoked, even while paused", state({ live: { status: "revoked" }, settings: { paused: true } }),
      { cls: "bad", line: "Acceso revocado en el panel",
        expl: "Ya no escribe en esta PC. Para volver a usarla, conéctela de nuevo con su cuenta.", lead: false, hint: false,
        buttons: ["Volver a conectar (accent)"] }],
    ["connecting", state({ live: { status: "connecting" } }),
      { cls: "idle", line: "Conectando con la nube…", expl: "", lead: false, hint: true, buttons: ["Cerrar ventana", "Pausar"] }],
    ["offline, with the reason", state({ live: { status: "offline", error: "La nube no responde." } }),
      { cls: "idle", line: "Sin conexión · reintentando…", expl: "La nube no responde. Mientras tanto no se escribe nada.",
        lead: false, hint: true, buttons: ["Cerrar ventana", "Pausar"] }],
    ["offline and paused: the connection decides", state({ live: { status: "offline" }, settings: { paused: true } }),
      { cls: "idle", line: "Sin conexión · reintentando…", expl: OFFLINE, lead: false, hint: true,
        buttons: ["Cerrar ventana", "Reanudar (accent)"] }],
    ["paused", state({ settings: { paused: true } }),
      { cls: "warn", line: "En pausa",
        expl: "Los escaneos no se escriben en esta PC hasta que la reanude. Lo que llegue en pausa no se escribirá después.",
        lead: false, hint: true, buttons: ["Cerrar ventana", "Reanudar (accent)"] }],
    ["no phone linked", state({ live: { linked: [] } }),
      { cls: "accent", line: "Conectada · falta vincular un teléfono", expl: "", lead: false, hint: false, buttons: [] }],
    ["no phone but every phone of the organisation", state({ live: { linked: [], follow_all: true } }),
      { cls: "ok", line: "Conectada · escribiendo en esta PC", expl: "", lead: true, hint: false,
        buttons: ["Cerrar ventana (accent)", "Pausar"] }],
    ["writing in one window only", state({ settings: { window_filter: "Excel" } }),
      { cls: "ok", line: "Conectada · escribe solo en la ventana «Excel»", expl: "", lead: true, hint: false,
        buttons: ["Cerrar ventana (accent)", "Pausar"] }],
    ["ready, but start-at-sign-in still off", state({ autostart: { supported: true, enabled: false } }),
      { cls: "ok", line: "Conectada · escribiendo en esta PC", expl: "", lead: false, hint: true,
        buttons: ["Cerrar ventana", "Pausar"] }],
  ];
  for (const [name, s, want] of cases) test(name, () => assert.deepEqual(header(s), want));
});

describe("the setup steps", () => {
  // The steps as a person reads them: [state, title, description] each, the
  // linking button ("" when hidden, "*" when highlighted), the count, and
  // whether the checklist shows.
  function steps(s) {
    setSt(s);
    const got = stepsOf();
    const line = (step) => [step.state, step.title, step.desc];
    return {
      org: line(got.org),
      phones: line(got.phones),
      link: got.link.shown ? got.link.text + (got.link.accent ? "*" : "") : "",
      autostart: got.autostart && [...line(got.autostart), got.autostart.button ? "Activar" + (got.autostart.accent ? "*" : "") : ""],
      count: got.count,
      shown: got.shown,
    };
  }
  const ORG = ["done", "Conectada a «Ferretería»", "Esta PC aparece en el panel como «CAJA-1»."];
  const NEXT_PHONE = ["next", "Vincular un teléfono", "En el teléfono: pestaña Nube › Vincular a una PC, y escanee el QR de esta PC."];
  const cases = [
    ["a new PC: link a phone, then start at sign-in",
      state({ live: { linked: [] }, autostart: { supported: true, enabled: false } }),
      { org: ORG, phones: NEXT_PHONE, link: "Vincular*",
        autostart: ["", "Iniciar con Windows", "Arranca sola al encender la PC: nadie tiene que acordarse de abrirla.", "Activar"],
        count: "1 de 3", shown: true }],
    ["two phones and every phone: start at sign-in is next",
      state({ live: { linked: [PHONE, { id: "ph_2", name: "Luis" }], follow_all: true }, autostart: { supported: true, enabled: false } }),
      { org: ORG, phones: ["done", "2 teléfonos vinculados", "Lector de Ana, Luis y lo de todos los teléfonos de la empresa"],
        link: "Vincular otro",
        autostart: ["next", "Iniciar con Windows", "Arranca sola al encender la PC: nadie tiene que acordarse de abrirla.", "Activar*"],
        count: "2 de 3", shown: true }],
    ["every phone and none linked, start at sign-in on (Linux)",
      state({ platform: "linux", live: { linked: [], follow_all: true }, autostart: { supported: true, enabled: true } }),
      { org: ORG, phones: ["done", "Escribe lo de todos los teléfonos", "Cualquier teléfono de la empresa escribe aquí (Opciones › Teléfonos)."],
        link: "Vincular uno",
        autostart: ["done", "Inicia con la sesión", "Arranca sola al encender la PC, junto al reloj.", ""],
        count: "3 de 3", shown: false }],
    ["offline, no phones known: not asked to link, and counted as done",
      state({ org_name: "", live: { status: "offline", linked: [] } }),
      { org: ["done", "Conectada a «su empresa»", "Esta PC aparece en el panel como «CAJA-1»."],
        phones: ["unknown", "Teléfonos vinculados", "Se verán en cuanto vuelva la conexión con la nube."],
        link: "", autostart: null, count: "2 de 2", shown: false }],
    ["revoked: nothing to link, no checklist",
      state({ live: { status: "revoked", linked: [] } }),
      { org: ["failed", "Acceso revocado en el panel", "Vuelva a conectarla con su cuenta (arriba)."], phones: NEXT_PHONE,
        link: "", autostart: null, count: "0 de 2", shown: false }],
    ["revoked with phones: the linking button hides too",
      state({ live: { status: "revoked" } }),
      { org: ["failed", "Acceso revocado en el panel", "Vuelva a conectarla con su cuenta (arriba)."],
        phones: ["done", "1 teléfono vinculado", "Lector de Ana"], link: "", autostart: null, count: "1 de 2", shown: false }],
  ];
  for (const [name, s, want] of cases) test(name, () => assert.deepEqual(steps(s), want));
});

describe("a recent scan's outcome and source", () => {
  const cases = [
    [{ outcome: "typed", window: "Factura - Excel" }, "windows", { cls: "", text: "Escrito en «Factura - Excel»" }],
    [{ outcome: "typed" }, "windows", { cls: "", text: "Escrito en la ventana activa" }],
    [{ outcome: "held", detail: "Ventana activa: Bloc de notas" }, "windows", { cls: "warn", text: "Retenido · la ventana activa era Bloc de notas" }],
    [{ outcome: "held", detail: "Sin ventana activa." }, "windows", { cls: "warn", text: "Retenido · Sin ventana activa." }],
    [{ outcome: "held" }, "windows", { cls: "warn", text: "Retenido · no se escribió" }],
    [{ outcome: "paused", detail: "Escritura en pausa." }, "windows", { cls: "", text: "En pausa · no se escribió" }],
    [{ outcome: "failed", detail: "La ventana se cerró." }, "linux", { cls: "bad", text: "No se escribió · La ventana se cerró." }],
    [{ outcome: "failed" }, "windows", { cls: "bad", text: "No se escribió · Windows no dejó escribir en esa ventana." }],
    [{ outcome: "failed" }, "linux", { cls: "bad", text: "No se escribió · No se pudo escribir en esa ventana." }],
  ];
  for (const [e, platform, want] of cases) {
    test(JSON.stringify(e) + " on " + platform, () => {
      setSt(state({ platform }));
      assert.deepEqual(outcomeLine(e), want);
    });
  }

  test("the typing test shows as such; a phone's scan by the phone's name", () => {
    const sources = [
      [{ test: true, from: "Lector de Ana" }, "Prueba de escritura"],
      [{ session: "Prueba" }, "Prueba de escritura"],
      [{ session: "Prueba de escritura" }, "Prueba de escritura"],
      [{ session: "Prueba", device_id: "ph_1", from: "Lector de Ana" }, "Lector de Ana"],
      [{ session: "Inventario", from: "Lector de Ana" }, "Lector de Ana"],
      [{ session: "Inventario" }, ""],
    ];
    for (const [e, want] of sources) assert.equal(sourceOf(e), want, JSON.stringify(e));
  });
});

describe("the line of the closed list of latest scans", () => {
  test("failures first, then held scans, else when the latest came", () => {
    mock.timers.enable({ apis: ["Date"], now: new Date(2024, 4, 10, 12, 0).getTime() });
    const at = "2024-05-10T09:15:00+02:00";
    const ev = (outcome) => ({ at, outcome });
    const cases = [
      [[], { text: "Todavía nada", cls: "exp-sum" }],
      [[ev("typed")], { text: "Último: hoy 09:15", cls: "exp-sum" }],
      [[{ at: "2024-05-09T23:59:00+02:00", outcome: "typed" }], { text: "Último: ayer 23:59", cls: "exp-sum" }],
      [[ev("typed"), ev("held")], { text: "1 retenido", cls: "exp-sum warn" }],
      [[ev("held"), ev("paused"), ev("held")], { text: "2 retenidos", cls: "exp-sum warn" }],
      [[ev("held"), ev("failed")], { text: "1 no se escribió", cls: "exp-sum bad" }],
      [[ev("failed"), ev("typed"), ev("failed")], { text: "2 no se escribieron", cls: "exp-sum bad" }],
    ];
    for (const [events, want] of cases) assert.deepEqual(recentSummary(events), want, JSON.stringify(events.map((e) => e.outcome)));
  });
});
