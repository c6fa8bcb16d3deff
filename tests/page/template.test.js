// The template's preview in the options, computed in Node against the page's own module.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { SAMPLE, expandTemplate, previewText } from "../../src/ui/page/template.js";

// 2 January 2025, 09:05:07 on the PC's clock.
const NOW = new Date(2025, 0, 2, 9, 5, 7);

describe("a template typed for the sample scan, without the key after it", () => {
  const cases = [
    ["{valor}", "7501031311309"],
    ["{valor}{tab}{cantidad}", "7501031311309⇥3"],
    ["REF-{valor}", "REF-7501031311309"],
    ["{tipo};{telefono};{sesion}", "EAN_13;Teléfono 1;Caja 1"],
    ["{fecha} {hora}", "02/01/2025 09:05:07"],
    ["{valor}{enter}{valor}{tab}", "7501031311309↵7501031311309⇥"],
    // Doubled braces are one literal brace, also around a field's name.
    ["{{valor}}", "{valor}"],
    ["{{{valor}}}", "{7501031311309}"],
    ["a}}b{{c", "a}b{c"],
    // What is not a field stays as written: the agent says so when it is saved.
    ["{xyz}{valor}", "{xyz}7501031311309"],
    ["{Valor}", "{Valor}"],
    ["{valor", "{valor"],
    ["{ valor }", "{ valor }"],
    ["{}", "{}"],
    ["}{", "}{"],
    ["", ""],
    ["  {valor}  ", "  7501031311309  "],
  ];
  for (const [template, want] of cases) {
    test(JSON.stringify(template), () => assert.equal(expandTemplate(template, SAMPLE, NOW), want));
  }
});

test("the key chosen for after the code ends the preview", () => {
  const cases = [
    ["enter", "REF-7501031311309↵"],
    ["tab", "REF-7501031311309⇥"],
    ["none", "REF-7501031311309"],
    [undefined, "REF-7501031311309↵"],
  ];
  for (const [suffix, want] of cases) assert.equal(previewText("REF-{valor}", suffix, NOW), want, String(suffix));
});

test("a scan without quantity or symbology leaves those fields empty", () => {
  assert.equal(expandTemplate("{valor}|{cantidad}|{tipo}", { value: "A-1" }, NOW), "A-1||");
});

test("the date and time are the PC's own, read when the preview is drawn", () => {
  // Madrid, 31 March 2024: the clock goes from 02:00 to 03:00.
  assert.equal(expandTemplate("{fecha} {hora}", SAMPLE, new Date(Date.UTC(2024, 2, 31, 1, 30, 0))), "31/03/2024 03:30:00");
  assert.equal(expandTemplate("{fecha} {hora}", SAMPLE, new Date(Date.UTC(2024, 11, 31, 23, 0, 1))), "01/01/2025 00:00:01");
});
