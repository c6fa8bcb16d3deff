// The page's text formats, run in Node against the page's own module.
// Times are read in Madrid, whose clocks change in spring and autumn.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { afterEach, describe, mock, test } from "node:test";
import {
  agoText, fmtDate, fmtDay, fmtDays, fmtHM, fmtHMS, fmtWhen, formatCode, outcomeText, pad, plural, quantityText, short, toDate,
  typedText, visibleGs,
} from "../../src/ui/page/format.js";

// The PC's clock reads `now` (local time: year, month 1-12, day, hour, minute).
function clockAt(y, mo, d, h, mi) {
  mock.timers.enable({ apis: ["Date"], now: new Date(y, mo - 1, d, h, mi).getTime() });
}
afterEach(() => mock.timers.reset());

describe("toDate reads RFC 3339 times and refuses what is not one", () => {
  const cases = [
    ["2024-03-05T10:20:30Z", Date.UTC(2024, 2, 5, 10, 20, 30)],
    ["2024-03-05t10:20:30z", Date.UTC(2024, 2, 5, 10, 20, 30)],
    ["2024-03-05 10:20:30Z", Date.UTC(2024, 2, 5, 10, 20, 30)],
    ["  2024-03-05T10:20:30Z  ", Date.UTC(2024, 2, 5, 10, 20, 30)],
    ["2024-03-05T10:20:30.123456789-03:00", Date.UTC(2024, 2, 5, 13, 20, 30, 123)],
    ["2024-03-05T00:20:30+05:45", Date.UTC(2024, 2, 4, 18, 35, 30)],
    ["2024-02-29T12:00:00Z", Date.UTC(2024, 1, 29, 12)],
    ["2016-12-31T23:59:60Z", Date.UTC(2016, 11, 31, 23, 59, 59)],
    [Date.UTC(2024, 0, 1), Date.UTC(2024, 0, 1)],
    ["2023-02-29T12:00:00Z", null],
    ["2024-04-31T12:00:00Z", null],
    ["2024-13-01T00:00:00Z", null],
    ["2024-00-10T00:00:00Z", null],
    ["2024-01-00T00:00:00Z", null],
    ["2024-01-01T24:00:00Z", null],
    ["2024-01-01T00:60:00Z", null],
    ["2024-01-01T00:00:61Z", null],
    ["2024-01-01T00:00:00+24:00", null],
    ["2024-01-01T00:00:00+01:60", null],
    ["2024-01-01T00:00:00", null],
    ["2024-01-01", null],
    ["ayer", null],
    ["", null],
    [null, null],
    [undefined, null],
    [NaN, null],
    [Infinity, null],
    [new Date(NaN), null],
    [{}, null],
  ];
  for (const [input, want] of cases) {
    test(String(input), () => {
      const got = toDate(input);
      assert.equal(got === null ? null : got.getTime(), want);
    });
  }
});

describe("dates and times are written from the PC's clock in its own zone", () => {
  const cases = [
    // In winter Madrid is an hour ahead of UTC, in summer two.
    ["2024-03-05T23:30:05Z", "06/03/2024", "00:30", "00:30:05"],
    ["2024-07-05T22:30:05Z", "06/07/2024", "00:30", "00:30:05"],
    ["2024-03-05T01:04:05.999-03:00", "05/03/2024", "05:04", "05:04:05"],
    ["2024-12-31T23:00:00Z", "01/01/2025", "00:00", "00:00:00"],
    ["no es una fecha", "—", "—", "—"],
  ];
  for (const [input, date, hm, hms] of cases) {
    test(input, () => {
      assert.deepEqual([fmtDate(input), fmtHM(input), fmtHMS(input)], [date, hm, hms]);
    });
  }
});

describe("fmtWhen and fmtDay name today and yesterday by the calendar, not by 24 hours", () => {
  const cases = [
    { what: "today just after midnight", now: [2024, 3, 5, 0, 10], at: "2024-03-04T23:05:00Z", when: "hoy 00:05", day: "Hoy · 05/03/2024" },
    { what: "yesterday just before midnight", now: [2024, 3, 5, 0, 10], at: "2024-03-04T22:59:00Z", when: "ayer 23:59", day: "Ayer · 04/03/2024" },
    { what: "yesterday's first minute", now: [2024, 3, 5, 23, 50], at: "2024-03-03T23:00:00Z", when: "ayer 00:00", day: "Ayer · 04/03/2024" },
    { what: "the day before yesterday", now: [2024, 3, 5, 0, 10], at: "2024-03-03T22:59:00Z", when: "03/03/2024 23:59", day: "03/03/2024" },
    { what: "yesterday over the new year", now: [2025, 1, 1, 0, 10], at: "2024-12-31T22:50:00Z", when: "ayer 23:50", day: "Ayer · 31/12/2024" },
    { what: "yesterday, a day of 23 hours", now: [2024, 4, 1, 0, 30], at: "2024-03-30T23:10:00Z", when: "ayer 00:10", day: "Ayer · 31/03/2024" },
    { what: "yesterday, a day of 25 hours", now: [2024, 10, 28, 0, 30], at: "2024-10-26T22:10:00Z", when: "ayer 00:10", day: "Ayer · 27/10/2024" },
    { what: "tomorrow", now: [2024, 3, 5, 12, 0], at: "2024-03-06T09:00:00Z", when: "06/03/2024 10:00", day: "06/03/2024" },
    { what: "no time", now: [2024, 3, 5, 12, 0], at: undefined, when: "—", day: "—" },
  ];
  for (const c of cases) {
    test(c.what, () => {
      clockAt(...c.now);
      assert.deepEqual([fmtWhen(c.at), fmtDay(c.at)], [c.when, c.day]);
    });
  }
});

describe("agoText counts whole minutes, hours and days back from now", () => {
  // A check made at 15:20 in Buenos Aires, read by a PC whose zone is Madrid's.
  const at = "2026-12-16T15:20:00-03:00";
  const base = Date.UTC(2026, 11, 16, 18, 20);
  const later = (ms) => new Date(base + ms);
  const MIN = 60000, HOUR = 60 * MIN, DAY = 24 * HOUR;
  const cases = [
    [0, "hace un momento"],
    [59 * 1000, "hace un momento"],
    [-5 * MIN, "hace un momento"],
    [MIN, "hace 1 min"],
    [5 * MIN + 59 * 1000, "hace 5 min"],
    [59 * MIN, "hace 59 min"],
    [HOUR, "hace 1 h"],
    [2 * HOUR + 59 * MIN, "hace 2 h"],
    [23 * HOUR + 59 * MIN, "hace 23 h"],
    [DAY, "hace 1 día"],
    [3 * DAY + 5 * HOUR, "hace 3 días"],
    [400 * DAY, "hace 400 días"],
  ];
  for (const [ms, want] of cases) {
    test(want + " (" + ms / 1000 + " s)", () => assert.equal(agoText(at, later(ms)), want));
  }
  test("no time, or not one, says nothing", () => {
    for (const bad of ["", "ayer", null, undefined, "2026-12-16"]) assert.equal(agoText(bad, later(0)), "", String(bad));
  });
  test("now is the PC's clock unless given", () => {
    mock.timers.enable({ apis: ["Date"], now: base + 2 * HOUR });
    assert.equal(agoText(at), "hace 2 h");
  });
});

describe("fmtDays spans the days of a list of times", () => {
  const cases = [
    [["2024-03-06T15:00:00Z", "mal", "2024-03-04T15:00:00Z", null], "04/03/2024 al 06/03/2024"],
    [["2024-03-06T00:30:00+01:00", "2024-03-06T22:30:00Z"], "06/03/2024"],
    [["2024-03-05T23:30:00Z"], "06/03/2024"],
    [["", null, "ayer"], ""],
    [[], ""],
    [null, ""],
  ];
  for (const [times, want] of cases) {
    test(JSON.stringify(times), () => assert.equal(fmtDays(times), want));
  }
});

test("an outcome's word is the history's; a typed scan and an unknown outcome have none", () => {
  const outcomes = ["held", "paused", "failed", "typed", "constructor", "", undefined];
  assert.deepEqual(outcomes.map(outcomeText), ["Retenido", "En pausa", "No se escribió", "", "", "", ""]);
});

describe("counts take the singular only for one", () => {
  const cases = [[0, "0 escaneos"], [1, "1 escaneo"], [2, "2 escaneos"], [501, "501 escaneos"]];
  for (const [n, want] of cases) {
    test(String(n), () => assert.equal(plural(n, "escaneo", "escaneos"), want));
  }
});

describe("short cuts long names by characters, with an ellipsis", () => {
  const cases = [
    ["b".repeat(40), 40, "b".repeat(40)],
    ["b".repeat(41), 40, "b".repeat(39) + "…"],
    ["á".repeat(41), 40, "á".repeat(39) + "…"],
    ["😀".repeat(45), 40, "😀".repeat(39) + "…"],
    ["Lector de almacén", 10, "Lector de…"],
    [null, 40, ""],
    [undefined, 40, ""],
    [12345, 3, "12…"],
  ];
  for (const [text, n, want] of cases) {
    test(`${text} in ${n}`, () => assert.equal(short(text, n), want));
  }
  test("40 characters unless told", () => assert.equal(short("x".repeat(50)), "x".repeat(39) + "…"));
});

describe("formatCode writes a connection code as the panel shows it", () => {
  const cases = [
    ["abcd2345", "ABCD-2345"],
    [" ab cd-23 45 ", "ABCD-2345"],
    ["abcd", "ABCD"],
    ["abcde", "ABCD-E"],
    ["ABCD-2345-XYZ", "ABCD-2345"],
    ["ñandú 12", "AND1-2"],
    ["velotrand://conectar?code=wxyz6789", "WXYZ-6789"],
    ["VELOTRAND://conectar?base=https%3A%2F%2Fx&code=ab-cd-98#x", "ABCD-98"],
    ["velotrand://conectar?base=x", "VELO-TRAN"],
    ["velotrand:abcd", "VELO-TRAN"],
    ["", ""],
  ];
  for (const [raw, want] of cases) {
    test(raw || "(empty)", () => assert.equal(formatCode(raw), want));
  }
});

test("pad fills with zeros to the width", () => {
  assert.deepEqual([pad(5), pad(12), pad(123), pad(7, 4), pad(2024, 4)], ["05", "12", "123", "0007", "2024"]);
});

describe("a scan's code, quantity and typed text as the lists show them", () => {
  test("each group separator shows as «␝»; the rest of the code is left alone", () => {
    const cases = [
      ["0107501031311309\u001d10LOTE7\u001d17250101", "0107501031311309␝10LOTE7␝17250101"],
      ["\u001d", "␝"],
      ["A-1", "A-1"],
      ["tab\there", "tab\there"],
      ["", ""],
      [null, ""],
      [undefined, ""],
    ];
    for (const [value, want] of cases) assert.equal(visibleGs(value), want, JSON.stringify(value));
  });

  test("a quantity the phone sent shows as «×n»; none, nothing", () => {
    const cases = [[3, "×3"], [1, "×1"], [0, "×0"], [1200, "×1200"], [undefined, ""], [null, ""], ["3", ""], [2.5, ""]];
    for (const [q, want] of cases) assert.equal(quantityText(q), want, String(q));
  });

  test("what was typed shows only when it is not the code itself", () => {
    const cases = [
      [{ value: "7501031311309", typed: "7501031311309⇥3↵" }, "Se escribió: 7501031311309⇥3↵"],
      [{ value: "01\u001d10AB", typed: "01\u001d10AB↵" }, "Se escribió: 01␝10AB↵"],
      [{ value: "A-1", typed: "A-1" }, ""],
      [{ value: "A-1" }, ""],
    ];
    for (const [e, want] of cases) assert.equal(typedText(e), want, JSON.stringify(e));
  });
});
