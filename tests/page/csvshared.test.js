// The CSV the agent writes for an export is checked against the same file:
// tests/support/history_csv/expected.csv, the page's CSV of events.jsonl
// (newest first) read in Bogotá.
process.env.TZ = "America/Bogota";

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { historyCsv } from "../../src/ui/page/csv.js";

const DIR = new URL("../support/history_csv/", import.meta.url);

test("the page's CSV of the shared events is expected.csv, byte for byte", () => {
  // Bogotá is UTC-5 all year: a test that ran in another zone would compare other hours.
  assert.equal(new Date(2026, 2, 6).getTimezoneOffset(), 300);
  const events = readFileSync(new URL("events.jsonl", DIR), "utf8").trim().split("\n").map((l) => JSON.parse(l)).reverse();
  const expected = readFileSync(new URL("expected.csv", DIR));
  const csv = historyCsv(events);
  assert.equal(csv, expected.toString("utf8"));
  assert.ok(Buffer.from(csv, "utf8").equals(expected), "the same bytes, the byte-order mark included");
});
