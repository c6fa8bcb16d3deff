// Writes expected.csv: the page's CSV of events.jsonl (newest first) in
// America/Bogota (UTC-5 all year). Run: TZ=America/Bogota node make_expected.mjs
import fs from "node:fs";
import { historyCsv } from "../../../src/ui/page/csv.js";
const events = fs.readFileSync(new URL("events.jsonl", import.meta.url), "utf8").trim().split("\n").map((l) => JSON.parse(l)).reverse();
fs.writeFileSync(new URL("expected.csv", import.meta.url), historyCsv(events));
