// The history's CSV export, run in Node against the page's own module.
// Times are read in Madrid, whose clocks change in spring and autumn.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { afterEach, describe, mock, test } from "node:test";
import { csvField, csvFileName, historyCsv } from "../../src/ui/page/csv.js";

afterEach(() => mock.timers.reset());

describe("a field is quoted, escaped and never taken for a formula", () => {
  const cases = [
    ["A-0001", '"A-0001"'],
    ["", '""'],
    [null, '""'],
    [undefined, '""'],
    [42, '"42"'],
    ["a;b", '"a;b"'],
    ['caja "grande"', '"caja ""grande"""'],
    ['"', '""""'],
    ["línea 1\r\nlínea 2\nlínea 3", '"línea 1\r\nlínea 2\nlínea 3"'],
    ["ñandú 📦", '"ñandú 📦"'],
    ["=1+1", "\"'=1+1\""],
    ["+34 600", "\"'+34 600\""],
    ["-5", "\"'-5\""],
    ["@SUM(A1)", "\"'@SUM(A1)\""],
    ["\tx", "\"'\tx\""],
    ["\rx", "\"'\rx\""],
    ['=HYPERLINK("http://x";"y")', "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""],
    ["1=1", '"1=1"'],
    ["a-b", '"a-b"'],
    [" =1", '" =1"'],
    ["\nx", '"\nx"'],
    ["'ya", "\"'ya\""],
    ["—", '"—"'],
  ];
  for (const [value, want] of cases) {
    test(JSON.stringify(value), () => assert.equal(csvField(value), want));
  }
});

test("the file: byte-order mark, header, one record per event in the view's order, CR LF after each", () => {
  const events = [
    { at: "2024-07-05T22:30:05Z", value: "=1+1", from: "Lector 1", outcome: "held", detail: "Ventana activa: «Bloc de notas»" },
    { at: "2024-03-05T08:04:09Z", value: "a;b\nc", from: "", outcome: "typed", window: "Hoja1 - Excel" },
    { at: "mal", value: "x", outcome: "failed" },
    { at: "2024-03-05T08:04:10Z", value: "y", outcome: "paused", detail: "Escritura en pausa." },
    { at: "2024-03-05T08:04:11Z", value: "7501031311309", from: "Caja", outcome: "typed", quantity: 3, symbology: "EAN_13", typed: "7501031311309⇥3↵" },
    { at: "2024-03-05T08:04:12Z", value: "01\u001d10AB", outcome: "typed", quantity: 0, symbology: "GS1_128", typed: "-01{GS}10AB" },
  ];
  assert.equal(historyCsv(events),
    "\uFEFF" +
    '"fecha";"hora";"teléfono";"valor";"resultado";"detalle";"ventana";"cantidad";"tipo";"escrito"\r\n' +
    "\"06/07/2024\";\"00:30:05\";\"Lector 1\";\"'=1+1\";\"Retenido\";\"Ventana activa: «Bloc de notas»\";\"\";\"\";\"\";\"\"\r\n" +
    '"05/03/2024";"09:04:09";"";"a;b\nc";"Escrito";"";"Hoja1 - Excel";"";"";""\r\n' +
    '"—";"—";"";"x";"No se escribió";"";"";"";"";""\r\n' +
    '"05/03/2024";"09:04:10";"";"y";"En pausa";"Escritura en pausa.";"";"";"";""\r\n' +
    '"05/03/2024";"09:04:11";"Caja";"7501031311309";"Escrito";"";"";"3";"EAN_13";"7501031311309⇥3↵"\r\n' +
    // The code keeps its group separator; a typed text is made inert like any other.
    "\"05/03/2024\";\"09:04:12\";\"\";\"01\u001d10AB\";\"Escrito\";\"\";\"\";\"0\";\"GS1_128\";\"'-01{GS}10AB\"\r\n");
});

test("with no events the file holds the header alone", () => {
  assert.equal(historyCsv([]), '\uFEFF"fecha";"hora";"teléfono";"valor";"resultado";"detalle";"ventana";"cantidad";"tipo";"escrito"\r\n');
});

describe("the file is named after the local day of the session's first scan, else today", () => {
  const cases = [
    { what: "one scan", times: ["2024-03-05T10:00:00Z"], want: "velotrand-escaneos-2024-03-05.csv" },
    { what: "the oldest of several, whatever their order", times: ["2024-03-07T10:00:00Z", "2024-03-05T10:00:00Z", "2024-03-06T10:00:00Z"], want: "velotrand-escaneos-2024-03-05.csv" },
    { what: "the PC's day, not UTC's", times: ["2024-07-05T22:30:00Z"], want: "velotrand-escaneos-2024-07-06.csv" },
    { what: "unreadable times are skipped", times: ["mal", null, "2024-12-31T22:59:59Z"], want: "velotrand-escaneos-2024-12-31.csv" },
    { what: "no time at all: today", times: ["mal"], want: "velotrand-escaneos-2025-01-02.csv" },
    { what: "all the scans: today", times: [], want: "velotrand-escaneos-2025-01-02.csv" },
  ];
  for (const c of cases) {
    test(c.what, () => {
      mock.timers.enable({ apis: ["Date"], now: new Date(2025, 0, 2, 0, 30).getTime() });
      assert.equal(csvFileName(c.times), c.want);
    });
  }
});
