// The history of past days in Node: the days of each choice of «Fechas», the
// queries to the agent, its pages, and the exported file's name and size.
// Madrid's clocks change in spring and autumn: a day is not always 24 hours.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { historyCsv } from "../../src/ui/page/csv.js";
import {
  allEntry, archiveEntry, archiveMeta, archiveSub, archiveText, csvRowCount, dispositionName, downloadedText, exportName, firstPages,
  historyQuery, latestExportFilters, morePages, pickedError, rangeDays, withPage,
} from "../../src/ui/page/ranges.js";

describe("the days of each choice, on this PC's calendar", () => {
  const cases = [
    ["an ordinary day", new Date(2024, 4, 15, 12, 0), {
      today: ["2024-05-15", "2024-05-15"], yesterday: ["2024-05-14", "2024-05-14"],
      week: ["2024-05-09", "2024-05-15"], month: ["2024-05-01", "2024-05-15"],
    }],
    ["the first of March of a leap year", new Date(2024, 2, 1, 8, 0), {
      today: ["2024-03-01", "2024-03-01"], yesterday: ["2024-02-29", "2024-02-29"],
      week: ["2024-02-24", "2024-03-01"], month: ["2024-03-01", "2024-03-01"],
    }],
    ["New Year's Day, just after midnight", new Date(2025, 0, 1, 0, 10), {
      today: ["2025-01-01", "2025-01-01"], yesterday: ["2024-12-31", "2024-12-31"],
      week: ["2024-12-26", "2025-01-01"], month: ["2025-01-01", "2025-01-01"],
    }],
    // 31 March 2024 had 23 hours in Madrid: 24 hours before 00:30 is still 30 March.
    ["the night after the clocks went forward", new Date(2024, 3, 1, 0, 30), {
      today: ["2024-04-01", "2024-04-01"], yesterday: ["2024-03-31", "2024-03-31"],
      week: ["2024-03-26", "2024-04-01"], month: ["2024-04-01", "2024-04-01"],
    }],
    // 27 October 2024 had 25 hours: six times 24 hours before 23:30 of the 28th is the 23rd.
    ["the night after the clocks went back", new Date(2024, 9, 28, 23, 30), {
      today: ["2024-10-28", "2024-10-28"], yesterday: ["2024-10-27", "2024-10-27"],
      week: ["2024-10-22", "2024-10-28"], month: ["2024-10-01", "2024-10-28"],
    }],
  ];
  for (const [name, now, want] of cases) {
    test(name, () => {
      for (const [choice, [from, to]] of Object.entries(want)) {
        assert.deepEqual(rangeDays(choice, now), { from, to }, choice);
      }
    });
  }

  test("«Elegir fechas…» asks for the dates picked, once both are there and in order", () => {
    const now = new Date(2024, 4, 15, 12, 0);
    assert.deepEqual(rangeDays("pick", now, { from: "2024-01-02", to: "2024-02-03" }), { from: "2024-01-02", to: "2024-02-03" });
    const cases = [
      [{ from: "2024-01-02", to: "2024-02-03" }, ""],
      [{ from: "2024-02-03", to: "2024-02-03" }, ""],
      [{ from: "2024-02-04", to: "2024-02-03" }, "«Desde» es posterior a «Hasta»: elija una fecha igual o anterior."],
      [{ from: "2023-12-31", to: "2024-01-01" }, ""],
      [{ from: "2024-10-01", to: "2024-9-30" }, "Elija las dos fechas, «Desde» y «Hasta»."],
      [{ from: "", to: "2024-02-03" }, "Elija las dos fechas, «Desde» y «Hasta»."],
      [{ from: "2024-02-03", to: "" }, "Elija las dos fechas, «Desde» y «Hasta»."],
    ];
    for (const [picked, want] of cases) assert.equal(pickedError(rangeDays("pick", now, picked)), want, JSON.stringify(picked));
  });
});

describe("the query sent to the agent", () => {
  const cases = [
    ["the days alone", { from: "2024-05-09", to: "2024-05-15" }, "?from=2024-05-09&to=2024-05-15"],
    ["a search with spaces, accents and signs",
      { from: "2024-05-15", to: "2024-05-15", q: "caja #1 & ñ+" },
      "?from=2024-05-15&to=2024-05-15&q=caja+%231+%26+%C3%B1%2B"],
    ["a session of a phone", { from: "2024-05-15", to: "2024-05-15", session: "s_rec", phone: "ph 2" },
      "?from=2024-05-15&to=2024-05-15&session=s_rec&phone=ph+2"],
    ["the scans without a session: the filter is sent empty", { from: "2024-05-15", to: "2024-05-15", session: "", phone: "ph_3" },
      "?from=2024-05-15&to=2024-05-15&session=&phone=ph_3"],
    ["the next page", { from: "2024-05-15", to: "2024-05-15", before: "c/2+=", limit: 200 },
      "?from=2024-05-15&to=2024-05-15&before=c%2F2%2B%3D&limit=200"],
    ["an empty search is no filter", { from: "2024-05-15", to: "2024-05-15", q: "" }, "?from=2024-05-15&to=2024-05-15"],
  ];
  for (const [name, filters, want] of cases) {
    test(name, () => {
      const query = historyQuery(filters);
      assert.equal(query, want);
      // What the agent reads back is what was meant.
      const read = new URLSearchParams(query.slice(1));
      if (filters.q) assert.equal(read.get("q"), filters.q);
      if (filters.session !== undefined) assert.equal(read.get("session"), filters.session);
      if (filters.before) assert.equal(read.get("before"), filters.before);
    });
  }
});

test("the pages of a query: the first, then each one after the cursor, until the agent gives none", () => {
  let pages = firstPages();
  assert.equal(morePages(pages), true, "the first page is to be read");
  assert.equal(morePages({ ...pages, loading: true }), false, "one request at a time");
  pages = withPage(pages, { events: [{ value: "3" }, { value: "2" }], next: "c2" });
  assert.deepEqual([pages.events.map((e) => e.value), pages.next, morePages(pages)], [["3", "2"], "c2", true]);
  pages = withPage(pages, { events: [{ value: "1" }], next: null });
  assert.deepEqual([pages.events.map((e) => e.value), pages.next, morePages(pages)], [["3", "2", "1"], null, false]);
  // An odd answer ends the list rather than asking for the same page forever.
  assert.equal(morePages(withPage(firstPages(), {})), false);
  assert.equal(morePages(withPage(firstPages(), { events: "x", next: "" })), false);
});

describe("the exported file", () => {
  test("its name, as the agent's Content-Disposition gives it, never with a folder", () => {
    const cases = [
      ['attachment; filename="velotrand-escaneos-2024-05-09-2024-05-15.csv"', "velotrand-escaneos-2024-05-09-2024-05-15.csv"],
      ["attachment; filename=velotrand-escaneos-2024-05-15-2024-05-15.csv", "velotrand-escaneos-2024-05-15-2024-05-15.csv"],
      ['attachment;filename="a \\"b\\".csv"', 'a "b".csv'],
      ["attachment; filename*=UTF-8''escaneos%20%C3%B1.csv; filename=\"escaneos n.csv\"", "escaneos ñ.csv"],
      ['attachment; filename="../../x/escaneos.csv"', "escaneos.csv"],
      ['attachment; filename="C:\\\\Windows\\\\escaneos.csv"', "escaneos.csv"],
      ["attachment", ""],
      ["", ""],
      [null, ""],
    ];
    for (const [header, want] of cases) assert.equal(dispositionName(header), want, String(header));
  });

  test("its scans are counted by records, whatever line breaks their values hold", () => {
    const events = readFileSync(new URL("../support/history_csv/events.jsonl", import.meta.url), "utf8")
      .trim().split("\n").map((l) => JSON.parse(l));
    assert.ok(events.some((e) => /\r\n/.test(e.detail || "")), "the events hold a value with a line break");
    assert.equal(csvRowCount(historyCsv(events)), events.length);
    assert.equal(csvRowCount(historyCsv([])), 0);
    assert.equal(csvRowCount(historyCsv([{ value: 'a "b"\r\n"c"' }, { value: '""' }])), 2);
    assert.equal(csvRowCount(""), 0);
  });

  test("the message after the download says the count when it is known", () => {
    assert.equal(downloadedText("a.csv", 450), "Se descargó «a.csv» con 450 escaneos.");
    assert.equal(downloadedText("a.csv", 1), "Se descargó «a.csv» con 1 escaneo.");
    assert.equal(downloadedText("a.csv", null), "Se descargó «a.csv».");
  });
});

test("the sessions of past days as their buttons and the line under the title say them", () => {
  const reply = {
    sessions: [
      { session: "s_rec", name: "Recepción", phone: "ph_2", from: "Lector 2", count: 3, first: "2024-05-14T08:00:00+02:00", last: "2024-05-15T09:00:00+02:00" },
      { session: "", name: "", phone: "ph_3", from: "Lector 3", count: 1, first: "2024-05-13T08:00:00+02:00", last: "2024-05-13T08:00:00+02:00" },
      { session: "Prueba", name: "Prueba", phone: "", from: "", count: 1, first: "2024-05-12T08:00:00+02:00", last: "2024-05-12T08:00:00+02:00" },
    ],
    count: 5,
    truncated: false,
  };
  const entries = reply.sessions.map(archiveEntry);
  const all = allEntry(reply);
  assert.deepEqual([all, ...entries].map((e) => [e.name, archiveMeta(e), e.session, e.phone]), [
    ["Todos los escaneos", "5 escaneos", null, null],
    ["Recepción", "Lector 2 · 3 escaneos", "s_rec", "ph_2"],
    ["Sin sesión", "Lector 3 · 1 escaneo", "", "ph_3"],
    ["Prueba", "1 escaneo", "Prueba", ""],
  ]);
  assert.equal(new Set(entries.map((e) => e.key)).size, 3, "each entry has a key of its own");
  const week = { from: "2024-05-09", to: "2024-05-15" };
  assert.equal(archiveSub(all, week, ""), "09/05/2024 al 15/05/2024 · 5 escaneos");
  assert.equal(archiveSub(entries[0], { from: "2024-05-15", to: "2024-05-15" }, ""), "15/05/2024 · 3 escaneos · Lector 2");
  assert.equal(archiveSub(entries[1], week, "caja"), "09/05/2024 al 15/05/2024 · 1 escaneo encontrado · Lector 3");
});

test("the About view says what the history keeps and where", () => {
  const cases = [
    [13, "/home/ana/.local/share/velotrand/historial",
      "El historial de los últimos 13 meses se guarda en esta PC, en /home/ana/.local/share/velotrand/historial, y nunca sale de ella."],
    [1, "C:\\Datos\\historial", "El historial del último mes se guarda en esta PC, en C:\\Datos\\historial, y nunca sale de ella."],
    [24, "", "El historial de los últimos 24 meses se guarda en esta PC y nunca sale de ella."],
    [0, "C:\\Datos\\historial", "Esta PC guarda solo sus últimos 1000 escaneos, y nunca salen de ella."],
  ];
  for (const [months, dir, want] of cases) assert.equal(archiveText(months, dir), want, String(months));
});

describe("«Hoy»'s export asks for the whole of the days its list spans", () => {
  const now = new Date(2024, 4, 15, 18, 0);
  const morning = { at: "2024-05-14T08:00:00+02:00", value: "a", session: "Inventario", session_id: "s-1", device_id: "d-1", from: "Caja" };
  const evening = { at: "2024-05-15T17:00:00+02:00", value: "b", session: "Sin id", from: "Caja 2" };
  const cases = [
    ["all the sessions: from the oldest row to today", null, [evening, morning], "",
      { from: "2024-05-14", to: "2024-05-15", q: "", session: null, phone: null }],
    ["a session by its id and its phone's id: its own days", { events: [morning] }, [morning], "75",
      { from: "2024-05-14", to: "2024-05-14", q: "75", session: "s-1", phone: "d-1" }],
    ["a session without an id: its name and the phone's name", { events: [evening] }, [evening], "",
      { from: "2024-05-15", to: "2024-05-15", q: "", session: "Sin id", phone: "Caja 2" }],
    ["scans without a session, none found: today", { events: [{ at: evening.at, value: "c" }] }, [], "",
      { from: "2024-05-15", to: "2024-05-15", q: "", session: "", phone: "" }],
  ];
  for (const [what, entry, rows, raw, want] of cases) {
    test(what, () => assert.deepEqual(latestExportFilters(entry, rows, raw, now), want));
  }
});

test("the exported file is named after its days, one day once", () => {
  assert.equal(exportName("2024-05-14", "2024-05-15"), "velotrand-escaneos-2024-05-14-2024-05-15.csv");
  assert.equal(exportName("2024-05-15", "2024-05-15"), "velotrand-escaneos-2024-05-15.csv");
});
