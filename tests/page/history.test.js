// The history view's sessions, search and rows, computed in Node.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { afterEach, describe, mock, test } from "node:test";
import { entrySub, keptText, noRowsText, rowItems, sessionMeta, sessions, shownRows } from "../../src/ui/page/history.js";
import { dayItems } from "../../src/ui/page/rows.js";

afterEach(() => mock.timers.reset());

// Newest first, as the agent reports them.
const EVENTS = [
  { at: "2024-05-10T10:03:00+02:00", value: "B-CAJA-0002", session: "Recepción", session_id: "s_rec", device_id: "ph_2", from: "Lector 2" },
  { at: "2024-05-10T10:02:00+02:00", value: "A-0002", session: "Inventario", session_id: "s_inv", device_id: "ph_1", from: "Lector 1" },
  { at: "2024-05-10T10:01:00+02:00", value: "B-caja-0001", session: "Recepción", session_id: "s_rec", device_id: "ph_2", from: "Lector 2" },
  { at: "2024-05-09T18:00:00+02:00", value: "A-0001", session: "Inventario", session_id: "s_inv", device_id: "ph_1", from: "Lector 1" },
  { at: "2024-05-09T17:00:00+02:00", value: "C-1", session: "Inventario", session_id: "s_inv", device_id: "ph_3", from: "Lector 3" },
  { at: "2024-05-09T16:00:00+02:00", value: "T-1", session: "Prueba de escritura" },
];

describe("sessions", () => {
  test("one per session and phone, in the order of their latest scan, with its buttons' second line", () => {
    const got = sessions(EVENTS).map((s) => [s.key, s.name, sessionMeta(s), s.events.map((e) => e.value)]);
    assert.deepEqual(got, [
      ["s_rec|ph_2", "Recepción", "Lector 2 · 2 escaneos", ["B-CAJA-0002", "B-caja-0001"]],
      ["s_inv|ph_1", "Inventario", "Lector 1 · 2 escaneos", ["A-0002", "A-0001"]],
      ["s_inv|ph_3", "Inventario", "Lector 3 · 1 escaneo", ["C-1"]],
      ["Prueba de escritura|", "Prueba de escritura", "1 escaneo", ["T-1"]],
    ]);
  });

  test("a scan without a session is grouped by name, or as «Sin sesión»", () => {
    const got = sessions([{ value: "1", from: "Ana" }, { value: "2", session: "Caja", from: "Ana" }, { value: "3", from: "Ana" }]);
    assert.deepEqual(got.map((s) => [s.key, s.name, s.events.length]), [["—|Ana", "Sin sesión", 2], ["Caja|Ana", "Caja", 1]]);
  });
});

describe("the rows shown: the chosen entry's scans that the search finds", () => {
  const all = sessions(EVENTS);
  const cases = [
    ["all the scans", null, "", "Todos los escaneos", 6],
    ["a session", "s_rec|ph_2", "", "Recepción", 2],
    ["a search within a session, without regard to case", "s_rec|ph_2", "caja", "Recepción", 2],
    ["a search that finds nothing in the session", "s_inv|ph_1", "caja", "Inventario", 0],
    ["a search over all the scans", null, "-000", "Todos los escaneos", 4],
    ["a session that is gone: all the scans", "s_old|ph_9", "", "Todos los escaneos", 6],
  ];
  for (const [name, chosen, raw, entryName, count] of cases) {
    test(name, () => {
      const { entry, rows } = shownRows(EVENTS, all, raw, chosen);
      assert.equal(entry.name, entryName);
      assert.equal(rows.length, count);
      for (const e of rows) assert.ok(e.value.toLowerCase().includes(raw.toLowerCase()), e.value);
    });
  }

  test("the line under the entry's name: days, scans (found of all when searching) and phone", () => {
    mock.timers.enable({ apis: ["Date"], now: new Date(2024, 4, 10, 12, 0).getTime() });
    const sub = (chosen, raw) => {
      const { entry, rows } = shownRows(EVENTS, all, raw, chosen);
      return entrySub(entry, rows, raw);
    };
    assert.equal(sub(null, ""), "09/05/2024 al 10/05/2024 · 6 escaneos");
    assert.equal(sub("s_rec|ph_2", ""), "10/05/2024 · 2 escaneos · Lector 2");
    assert.equal(sub("s_rec|ph_2", "0002"), "10/05/2024 · 1 de 2 escaneos · Lector 2");
    assert.equal(sub("s_inv|ph_3", "zz"), "09/05/2024 · 0 de 1 escaneo · Lector 3");
  });
});

test("an empty list says why", () => {
  const cases = [
    ["A-0005", true, "Ningún escaneo coincide con «A-0005»."],
    ["", true, "Todavía nada. Vincule un teléfono y lo que escanee aparecerá aquí."],
    ["", false, "Todavía nada. Lo que escaneen los teléfonos vinculados aparecerá aquí."],
  ];
  for (const [raw, none, want] of cases) assert.equal(noRowsText(raw, none), want);
});

describe("the rows drawn", () => {
  const drawn = ({ items, more }) => ({ items: items.map((i) => i.head ? "# " + i.head : i.event.value), more });

  test("a day's heading before its first row when the entry spans several days", () => {
    mock.timers.enable({ apis: ["Date"], now: new Date(2024, 4, 10, 12, 0).getTime() });
    const all = sessions(EVENTS);
    const { entry, rows } = shownRows(EVENTS, all, "", null);
    assert.deepEqual(drawn(rowItems(entry, rows)), {
      items: ["# Hoy · 10/05/2024", "B-CAJA-0002", "A-0002", "B-caja-0001", "# Ayer · 09/05/2024", "A-0001", "C-1", "T-1"],
      more: "",
    });
    // Whether there are headings follows the entry's days, not the rows found.
    const today = shownRows(EVENTS, all, "b-", null);
    assert.deepEqual(drawn(rowItems(today.entry, today.rows)).items, ["# Hoy · 10/05/2024", "B-CAJA-0002", "B-caja-0001"]);
    const found = shownRows(EVENTS, all, "0001", null);
    assert.deepEqual(drawn(rowItems(found.entry, found.rows)).items, ["# Hoy · 10/05/2024", "B-caja-0001", "# Ayer · 09/05/2024", "A-0001"]);
    const oneDay = shownRows(EVENTS, all, "", "s_rec|ph_2");
    assert.deepEqual(drawn(rowItems(oneDay.entry, oneDay.rows)).items, ["B-CAJA-0002", "B-caja-0001"]);
  });

  test("a page of past days added below the rows drawn repeats no heading of the day it continues", () => {
    mock.timers.enable({ apis: ["Date"], now: new Date(2024, 4, 10, 12, 0).getTime() });
    const heads = (items) => items.map((i) => i.head ? "# " + i.head : i.event.value);
    const first = dayItems(EVENTS.slice(0, 4), true);
    const second = dayItems(EVENTS.slice(4), true, first.lastDay);
    assert.deepEqual(heads(first.items), ["# Hoy · 10/05/2024", "B-CAJA-0002", "A-0002", "B-caja-0001", "# Ayer · 09/05/2024", "A-0001"]);
    assert.deepEqual(heads(second.items), ["C-1", "T-1"]);
    assert.deepEqual(heads(dayItems(EVENTS.slice(4), false, null).items), ["C-1", "T-1"], "one day asked for: no headings");
  });

  test("at most 500 rows, and a line that says how many there are", () => {
    const many = (n) => Array.from({ length: n }, (_, i) => ({ at: "2024-05-10T10:00:00Z", value: "A-" + (n - i) }));
    for (const [n, rowsDrawn, more] of [
      [500, 500, ""],
      [501, 500, "Se muestran los últimos 500 de 501. Busque arriba para encontrar uno anterior."],
      [1200, 500, "Se muestran los últimos 500 de 1200. Busque arriba para encontrar uno anterior."],
    ]) {
      const events = many(n);
      const got = rowItems({ events }, events);
      assert.equal(got.items.length, rowsDrawn, String(n));
      assert.equal(got.items[0].event.value, "A-" + n, "the newest first");
      assert.equal(got.more, more);
    }
  });
});

describe("the line about scans dropped for long values", () => {
  const cases = [
    ["no total: nothing was dropped", 68, undefined, ""],
    ["a total no larger than what is shown", 1000, 1000, ""],
    ["fewer shown than the latest scans", 68, 1000,
      "Se muestran 68 escaneos de los últimos 1000: los códigos largos llenan el historial y los más antiguos se quitan."],
    ["a single scan shown", 1, 40,
      "Se muestra 1 escaneo de los últimos 40: los códigos largos llenan el historial y los más antiguos se quitan."],
  ];
  for (const [name, shown, total, text] of cases) {
    test(name, () => assert.equal(keptText(shown, total), text));
  }
});
