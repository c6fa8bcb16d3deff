// What a poll of the state costs the page with 1000 scans in the history view:
// the time Chromium's main thread spent on tasks and on script (DevTools
// Performance.getMetrics, TaskDuration and ScriptDuration) and the bytes
// that came, for a poll when nothing changed (the agent answers 304) and for a
// whole read, as every poll was before the state carried a tag. Figures, not a
// test: run by bench/page_poll.sh, it asserts nothing about speed.
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { closeBrowser, connect, inPage, launchBrowser, rfc3339, setup } from "../tests/e2e/harness.js";

before(launchBrowser);
after(closeBrowser);

const kEvents = 1000;
const kPolls = 40;

function history() {
  const start = Date.now() - kEvents * 1000;
  const lines = [];
  for (let i = 0; i < kEvents; i++) {
    lines.push(JSON.stringify({
      at: rfc3339(new Date(start + i * 1000)), value: "779" + String(i).padStart(10, "0"), from: "Zebra de caja",
      device_id: "ph_0123456789abcdef", session: "Inventario de diciembre", session_id: "se_0123456789abcdef",
      outcome: "typed", window: "Inventario.xlsx - Excel",
    }));
  }
  return lines.join("\n") + "\n";
}

// Main-thread and script time and state bytes per call of refresh(poll) in the page;
// with `poll` null, of the harness's call alone.
async function measure(w, cdp, poll) {
  let bytes = 0;
  const count = async (response) => {
    if (!new URL(response.url()).pathname.startsWith("/api/state")) return;
    const sizes = await response.request().sizes();
    bytes += sizes.responseHeadersSize + sizes.responseBodySize;
  };
  w.page.on("response", count);
  const metrics = async () => {
    const all = (await cdp.send("Performance.getMetrics")).metrics;
    return ["TaskDuration", "ScriptDuration"].map((name) => all.find((m) => m.name === name).value);
  };
  const [taskBefore, scriptBefore] = await metrics();
  for (let i = 0; i < kPolls; i++) await inPage(w.page, (m, poll) => (poll === null ? 0 : m.refresh(poll)), poll);
  const [taskAfter, scriptAfter] = await metrics();
  await new Promise((r) => setTimeout(r, 200));
  w.page.off("response", count);
  const perPoll = (seconds) => (seconds * 1000) / kPolls;
  return { task: perPoll(taskAfter - taskBefore), script: perPoll(scriptAfter - scriptBefore), bytes: bytes / kPolls };
}

test("a state poll with 1000 scans in the history view", async (t) => {
  const w = await setup(t, { prepare: (dir) => fs.writeFileSync(path.join(dir, "history.jsonl"), history()) });
  await connect(w);
  await w.page.click("#recent-head");
  await w.page.click(".exp-foot .link");
  await w.page.locator("#v-scans").waitFor();
  const cdp = await w.context.newCDPSession(w.page);
  await cdp.send("Performance.enable");
  const harness = await measure(w, cdp, null);
  const unchanged = await measure(w, cdp, true);
  const whole = await measure(w, cdp, false);
  const row = (name, m) =>
    `| ${name} | ${m.task.toFixed(2)} ms | ${m.script.toFixed(2)} ms | ${(m.bytes / 1024).toFixed(1)} KiB |`;
  console.log(["", "| poll (average of " + kPolls + ", the harness's call included) | main thread | script | bytes |",
    "|---|---|---|---|", row("the harness's call alone", harness),
    row("nothing changed (304)", unchanged), row("whole report, drawn", whole), ""].join("\n"));
});
