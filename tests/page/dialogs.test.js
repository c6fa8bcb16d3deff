// Which message the notice line shows, in Node.
import assert from "node:assert/strict";
import { test } from "node:test";
import { noticeText } from "../../src/ui/page/dialogs.js";

test("this window's own message comes first, then a failed read, then the agent's notice", () => {
  const agent = { notice: "Hay una versión nueva." };
  const cases = [
    ["No se pudo guardar.", "Velotrand no responde.", agent, "No se pudo guardar."],
    ["", "Velotrand no responde.", agent, "Velotrand no responde."],
    ["", "", agent, "Hay una versión nueva."],
    ["", "", { notice: 42 }, ""],
    ["", "", {}, ""],
    ["", "", null, ""],
  ];
  for (const [local, error, state, want] of cases) assert.equal(noticeText(local, error, state), want, JSON.stringify([local, error, state]));
});
