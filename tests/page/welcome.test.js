// The welcome screen's first values and the code field's caret, in Node.
import assert from "node:assert/strict";
import { test } from "node:test";
import { formatCode } from "../../src/ui/page/format.js";
import { caretAfter, firstValues } from "../../src/ui/page/welcome.js";

test("the forms start with the default cloud and the suggested name, else the host's", () => {
  const cases = [
    [{ default_cloud: "https://nube.example", suggested_name: "Caja 1", hostname: "DESKTOP-1" }, { base: "https://nube.example", name: "Caja 1" }],
    [{ default_cloud: "https://nube.example", hostname: "DESKTOP-1" }, { base: "https://nube.example", name: "DESKTOP-1" }],
    [{ suggested_name: "", hostname: "" }, { base: "", name: "" }],
    [{}, { base: "", name: "" }],
  ];
  for (const [state, want] of cases) assert.deepEqual(firstValues(state), want, JSON.stringify(state));
});

// The field as the person sees it after typing: the caret is "|".
function typed(withCaret) {
  const caret = withCaret.indexOf("|");
  const value = withCaret.replace("|", "");
  const next = formatCode(value);
  const at = caretAfter(value, caret, next);
  return next.slice(0, at) + "|" + next.slice(at);
}

test("the caret stays after the same code characters as the code is formatted", () => {
  const cases = [
    ["k|", "K|"],
    ["abcd|", "ABCD|"],
    ["abcde|", "ABCD-E|"],
    ["ABCD-EF|GH", "ABCD-EF|GH"],
    ["a|bcdefgh", "A|BCD-EFGH"],
    ["ABCDX|-EFGH", "ABCD-X|EFG"],
    ["ab cd|ef", "ABCD|-EF"],
    ["ab-|cd", "AB|CD"],
    ["  abcd efgh|", "ABCD-EFGH|"],
    ["ABCD-EFGHIJ|", "ABCD-EFGH|"],
    ["velotrand://conectar?co|de=abcd2345", "ABCD-2345|"],
  ];
  for (const [before, want] of cases) assert.equal(typed(before), want, before);
});

test("a caret the field does not report is taken as at the end", () => {
  assert.equal(caretAfter("ab-cd", null, "ABCD"), 4);
  assert.equal(caretAfter("ab-cd", undefined, "ABCD"), 4);
});
