// The history of past days, with the agent's monthly archive written before
// it starts: «Fechas», the pages of a long day, the search, the sessions, the
// exported file, and the archive turned off in Opciones.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  closeBrowser, connect, eventually, focusedId, launchBrowser, openOptions, rfc3339, screenshot, setup, shown, text,
} from "../harness.js";

before(launchBrowser);
after(closeBrowser);

const p2 = (n) => String(n).padStart(2, "0");
const isoDay = (d) => `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}`;
const shownDay = (d) => `${p2(d.getDate())}/${p2(d.getMonth() + 1)}/${d.getFullYear()}`;
const daysAgo = (n, h = 0, m = 0, s = 0) => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - n, h, m, s);
};

const INV = { from: "Lector 1", device_id: "ph_1", session: "Inventario", session_id: "s_inv" };
const REC = { from: "Lector 2", device_id: "ph_2", session: "Recepción", session_id: "s_rec" };
const LOOSE = { from: "Lector 3", device_id: "ph_3", session: "" };
const WEEK = { from: "Lector 1", device_id: "ph_1", session: "Semana", session_id: "s_sem" };

// Yesterday: 450 scans of «Inventario» from 08:00, three of «Recepción» at
// noon and one without a session at 13:00. Three days ago: five of «Semana».
// Forty days ago: one. Today: two, in the latest scans too.
function events() {
  const list = [{ at: daysAgo(40, 9), value: "OLD-1", ...INV, outcome: "typed" }];
  for (let i = 0; i < 5; i++) list.push({ at: daysAgo(3, 10, i), value: "W-" + (i + 1), ...WEEK, outcome: "typed" });
  for (let i = 0; i < 450; i++) {
    list.push({ at: daysAgo(1, 8, 0, i), value: "Y-" + String(i).padStart(4, "0"), ...INV, outcome: "typed" });
  }
  list.push({ at: daysAgo(1, 12, 0), value: "CAJA-1", ...REC, outcome: "typed", window: "Recepción - Excel" });
  list.push({ at: daysAgo(1, 12, 1), value: "caja-2", ...REC, outcome: "held", detail: "Ventana activa: «Bloc de notas»" });
  list.push({ at: daysAgo(1, 12, 2), value: "PALET-7", ...REC, outcome: "failed" });
  list.push({ at: daysAgo(1, 13, 0), value: "SUELTO-1", ...LOOSE, outcome: "typed" });
  const now = new Date();
  const early = now.getHours() === 0 && now.getMinutes() < 2;
  for (const [i, value] of ["HOY-1", "HOY-2"].entries()) {
    const at = early ? new Date(daysAgo(0).getTime() + i * 1000) : new Date(now.getTime() - 60000 + i * 1000);
    list.push({ at, value, ...INV, outcome: "typed" });
  }
  return list.map((e) => ({ ...e, at: rfc3339(e.at) }));
}

// The archive's month files and the latest scans, one event per line, oldest first.
function prepare(dir) {
  const all = events();
  const months = new Map();
  for (const e of all) {
    const month = e.at.slice(0, 7);
    months.set(month, (months.get(month) || "") + JSON.stringify(e) + "\n");
  }
  fs.mkdirSync(path.join(dir, "historial"));
  for (const [month, lines] of months) fs.writeFileSync(path.join(dir, "historial", month + ".jsonl"), lines);
  const today = all.filter((e) => e.value.startsWith("HOY-"));
  fs.writeFileSync(path.join(dir, "history.jsonl"), today.map((e) => JSON.stringify(e)).join("\n") + "\n");
}

const HEADER = '"fecha";"hora";"teléfono";"valor";"resultado";"detalle";"ventana";"cantidad";"tipo";"escrito"\r\n';
const sessionButtons = (page) => page.locator("#sess-list .sess").evaluateAll((els) => els.map((b) =>
  [b.querySelector(".sess-name").textContent, b.querySelector(".sess-meta").textContent, b.getAttribute("aria-pressed")]));
const values = (page) => page.locator("#scan-rows .hrow .value").allTextContents();
const rowCount = (page) => page.locator("#scan-rows .hrow").count();
const heads = (page) => page.locator("#scan-rows .day-head").allTextContents();

async function openHistory(w) {
  await connect(w);
  await w.page.click(".footer button:has-text('Historial')");
  await w.page.locator("#v-scans").waitFor();
}

async function chooseRange(page, value) {
  await page.selectOption("#h-range", value);
}

// Waits until the sessions of the days asked for are drawn.
async function sessionsShown(page) {
  await eventually(async () => assert.ok(!(await sessionButtons(page)).some(([, meta]) => meta === "Cargando…")));
  return sessionButtons(page);
}

async function download(page, act) {
  const [file] = await Promise.all([page.waitForEvent("download"), act()]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

test("past days: the sessions of the days chosen, their scans page by page, and a search whose late answers are dropped", async (t) => {
  const w = await setup(t, { prepare });
  const { page } = w;
  await openHistory(w);
  const yesterday = daysAgo(1);

  // «Hoy» is the latest scans, as before.
  assert.equal(await shown(page, "#h-range"), true);
  assert.equal(await page.inputValue("#h-range"), "today");
  assert.deepEqual(await values(page), ["HOY-2", "HOY-1"]);

  await chooseRange(page, "yesterday");
  assert.deepEqual(await sessionsShown(page), [
    ["Todos los escaneos", "454 escaneos", "true"],
    ["Sin sesión", "Lector 3 · 1 escaneo", "false"],
    ["Recepción", "Lector 2 · 3 escaneos", "false"],
    ["Inventario", "Lector 1 · 450 escaneos", "false"],
  ]);
  assert.equal(await text(page, "#sess-sub"), shownDay(yesterday) + " · 454 escaneos");
  await eventually(async () => assert.equal(await rowCount(page), 200));
  assert.deepEqual((await values(page)).slice(0, 5), ["SUELTO-1", "PALET-7", "caja-2", "CAJA-1", "Y-0449"]);
  assert.deepEqual(await heads(page), [], "a single day has no headings");
  assert.equal(await shown(page, "#rows-next"), true);
  await screenshot(page, "history-range-yesterday");

  // The next page comes as the list is scrolled to its end, the last with «Cargar más».
  await page.locator("#scan-rows").evaluate((box) => { box.scrollTop = box.scrollHeight; });
  await eventually(async () => assert.equal(await rowCount(page), 400));
  await page.focus("#rows-next");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal(await rowCount(page), 454));
  const all = await values(page);
  assert.equal(new Set(all).size, 454, "no scan twice");
  assert.equal(all.at(-1), "Y-0000");
  assert.equal(await shown(page, "#rows-next"), false);
  assert.equal(await page.evaluate(() => document.activeElement.className), "link copy", "the focus stays in the list");

  // A search asked while an older one is slow: the older answer, when it comes, changes nothing.
  let release;
  const held = new Promise((r) => { release = r; });
  const isSlow = (url) => url.pathname.startsWith("/api/history") && url.searchParams.get("q") === "Y-00";
  await page.route(isSlow, async (route) => { await held; await route.continue(); });
  const slowAsked = page.waitForRequest((r) => isSlow(new URL(r.url())) && new URL(r.url()).pathname === "/api/history");
  await page.fill("#q", "Y-00");
  await slowAsked;
  await page.fill("#q", "caja");
  await eventually(async () => assert.deepEqual(await values(page), ["caja-2", "CAJA-1"]));
  assert.deepEqual(await sessionsShown(page), [
    ["Todos los escaneos", "2 escaneos", "true"],
    ["Recepción", "Lector 2 · 2 escaneos", "false"],
  ]);
  assert.equal(await text(page, "#sess-sub"), shownDay(yesterday) + " · 2 escaneos encontrados");
  const slowAnswers = ["/api/history", "/api/history/sessions"].map((p) =>
    page.waitForResponse((r) => isSlow(new URL(r.url())) && new URL(r.url()).pathname === p));
  release();
  for (const answer of await Promise.all(slowAnswers)) await answer.finished();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.deepEqual(await values(page), ["caja-2", "CAJA-1"]);
  assert.equal((await sessionButtons(page))[0][1], "2 escaneos");
  await page.unroute(isSlow);

  // A session keeps its choice through the search; Esc empties the search.
  await page.click("#sess-list .sess:has-text('Recepción')");
  await eventually(async () => assert.deepEqual(await values(page), ["caja-2", "CAJA-1"]));
  assert.equal(await text(page, "#sess-title"), "Recepción");
  await page.focus("#q");
  await page.keyboard.press("Escape");
  await eventually(async () => assert.deepEqual(await values(page), ["PALET-7", "caja-2", "CAJA-1"]));
  assert.equal(await text(page, "#sess-sub"), shownDay(yesterday) + " · 3 escaneos · Lector 2");
  assert.equal(await page.getAttribute("#scan-rows .hrow .value >> nth=2", "title"), "Escrito en «Recepción - Excel»");
  assert.equal(await text(page, "#scan-rows .hrow .hstate"), "No se escribió");

  // The scans without a session are a session of their own.
  await page.click("#sess-list .sess:has-text('Sin sesión')");
  await eventually(async () => assert.deepEqual(await values(page), ["SUELTO-1"]));
  assert.equal(await shown(page, "#rows-next"), false);

  // Seven days: every session of them, newest first, with a heading for each day.
  await chooseRange(page, "week");
  const week = await sessionsShown(page);
  assert.deepEqual(week, [
    ["Todos los escaneos", "461 escaneos", "true"],
    ["Inventario", "Lector 1 · 452 escaneos", "false"],
    ["Sin sesión", "Lector 3 · 1 escaneo", "false"],
    ["Recepción", "Lector 2 · 3 escaneos", "false"],
    ["Semana", "Lector 1 · 5 escaneos", "false"],
  ], "a new range starts on all the scans");
  await eventually(async () => assert.equal(await rowCount(page), 200));
  assert.match((await heads(page))[0], /^Hoy · /);
  assert.equal((await heads(page))[1], "Ayer · " + shownDay(yesterday));
  await screenshot(page, "history-range-week");

  // Back on «Hoy»: the latest scans again.
  await chooseRange(page, "today");
  await eventually(async () => assert.deepEqual(await values(page), ["HOY-2", "HOY-1"]));
  assert.equal(await shown(page, "#range-dates"), false);
});

test("past days: dates picked, the exported file of the whole result, and clearing the history", async (t) => {
  const w = await setup(t, { prepare });
  const { page, dir } = w;
  await openHistory(w);
  const yesterday = daysAgo(1), old = daysAgo(40);

  // Dates out of order are refused with a clear line, and nothing is asked.
  await chooseRange(page, "pick");
  assert.equal(await shown(page, "#range-dates"), true);
  assert.equal(await page.inputValue("#h-from"), isoDay(new Date()));
  assert.equal(await page.inputValue("#h-to"), isoDay(new Date()));
  await page.fill("#h-from", isoDay(yesterday));
  await page.fill("#h-to", isoDay(old));
  await eventually(async () => assert.equal(await text(page, "#range-error"), "«Desde» es posterior a «Hasta»: elija una fecha igual o anterior."));
  assert.equal(await rowCount(page), 0);
  assert.equal(await page.getAttribute("#export-csv", "aria-disabled"), "true");
  await page.setViewportSize({ width: 683, height: 780 });
  await screenshot(page, "history-range-dates-683");
  await page.setViewportSize({ width: 1040, height: 780 });
  await page.fill("#h-from", isoDay(old));
  await eventually(async () => assert.deepEqual(await values(page), ["OLD-1"]));
  assert.equal(await text(page, "#range-error"), "");
  assert.equal(await text(page, "#sess-sub"), shownDay(old) + " · 1 escaneo");
  await page.fill("#h-to", isoDay(yesterday));
  await eventually(async () => assert.equal((await sessionButtons(page))[0][1], "460 escaneos"));
  assert.equal(await text(page, "#sess-sub"), shownDay(old) + " al " + shownDay(yesterday) + " · 460 escaneos");

  // Yesterday's scans, every one in the file though 200 are drawn.
  await page.fill("#h-from", isoDay(yesterday));
  await eventually(async () => assert.equal(await rowCount(page), 200));
  await sessionsShown(page);
  const btn = page.locator("#export-csv");
  const whole = await download(page, () => btn.click());
  const name = `velotrand-escaneos-${isoDay(yesterday)}.csv`;
  assert.equal(whole.name, name);
  assert.deepEqual([...whole.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const records = whole.bytes.toString("utf8").slice(1).split("\r\n");
  assert.equal(records[0] + "\r\n", HEADER);
  assert.equal(records.length, 1 + 454 + 1, "header, 454 scans and the end after the last");
  assert.equal(records[1], `"${shownDay(yesterday)}";"13:00:00";"Lector 3";"SUELTO-1";"Escrito";"";"";"";"";""`);
  assert.equal(records[454], `"${shownDay(yesterday)}";"08:00:00";"Lector 1";"Y-0000";"Escrito";"";"";"";"";""`);
  assert.equal(await text(page, ".export .row-msg"), `Se descargó «${name}» con 454 escaneos.`);

  // A session and a search narrow the file as they narrow the list.
  await page.click("#sess-list .sess:has-text('Recepción')");
  await page.fill("#q", "CAJA");
  await eventually(async () => assert.deepEqual(await values(page), ["caja-2", "CAJA-1"]));
  await btn.focus();
  const found = await download(page, () => page.keyboard.press("Enter"));
  assert.equal(found.bytes.toString("utf8"), "\uFEFF" + HEADER +
    `"${shownDay(yesterday)}";"12:01:00";"Lector 2";"caja-2";"Retenido";"Ventana activa: «Bloc de notas»";"";"";"";""\r\n` +
    `"${shownDay(yesterday)}";"12:00:00";"Lector 2";"CAJA-1";"Escrito";"";"Recepción - Excel";"";"";""\r\n`);
  await page.fill("#q", "no existe");
  await eventually(async () => assert.equal(await text(page, "#scan-rows .rows-empty"), "Ningún escaneo coincide con «no existe» en esas fechas."));
  assert.equal(await btn.getAttribute("aria-disabled"), "true");
  await page.fill("#q", "");

  // Clearing says the months before go too, and empties the days shown.
  await page.click("#clear-history");
  await page.locator("#dlg").waitFor();
  assert.equal(await text(page, "#dlg-body"), "Se borra la lista de escaneos de esta PC, también la de meses anteriores. Los escaneos siguen guardados en la nube.");
  await page.click("#dlg-ok");
  await page.locator("#dlg").waitFor({ state: "hidden" });
  // The session chosen is gone: all the scans, none.
  await eventually(async () => assert.deepEqual(await sessionButtons(page), [["Todos los escaneos", "0 escaneos", "true"]]));
  await eventually(async () => assert.equal(await text(page, "#scan-rows .rows-empty"), "No hay escaneos en esas fechas."));
  assert.equal(await text(page, "#sess-title"), "Todos los escaneos");
  assert.deepEqual(fs.existsSync(path.join(dir, "historial")) ? fs.readdirSync(path.join(dir, "historial")) : [], []);
});

test("the months kept: Opciones saves them, Acerca de says them, and with none «Fechas» is gone", async (t) => {
  const w = await setup(t, { prepare });
  const { page, apiCalls, dir } = w;
  await connect(w);

  await page.click(".footer button:has-text('Acerca de')");
  await eventually(async () => assert.equal(await text(page, "#about-archive"),
    `El historial de los últimos 13 meses se guarda en esta PC, en ${path.join(dir, "historial")}, y nunca sale de ella.`));
  await page.click("#v-about .back");

  await openOptions(page);
  const field = page.locator("#s-archive");
  assert.equal(await field.inputValue(), "13");
  const message = page.locator(".row", { has: field }).locator(".row-msg");

  // A number the agent refuses goes back, with the agent's sentence.
  await field.fill("61");
  await field.press("Enter");
  await eventually(async () => assert.equal(await field.inputValue(), "13"));
  const refused = await message.textContent();
  assert.ok(refused && !/error 400/.test(refused), "the agent's own sentence: " + refused);
  // An emptied field saves nothing.
  const saves = apiCalls.filter((c) => c.path === "/api/settings").length;
  await field.fill("");
  await field.press("Enter");
  assert.equal(await field.inputValue(), "13");
  assert.equal(await message.textContent(), "Escriba un número de meses, de 0 a 60.");
  assert.equal(apiCalls.filter((c) => c.path === "/api/settings").length, saves);

  await field.fill("0");
  await field.press("Enter");
  await eventually(async () => assert.equal(await text(page, "#s-archive-desc"),
    "Se guardan en esta PC solo los últimos 1000 escaneos. Con un número de meses, de 1 a 60, también los anteriores."));
  assert.deepEqual(JSON.parse(apiCalls.filter((c) => c.path === "/api/settings").at(-1).body), { archive_months: 0 });
  await screenshot(page, "options-archive-months");

  // Only the latest scans: no «Fechas», and the export is the page's own.
  await page.click(".footer button:has-text('Historial')");
  await page.locator("#v-scans").waitFor();
  assert.equal(await shown(page, "#range-box"), false);
  assert.deepEqual(await values(page), ["HOY-2", "HOY-1"]);
  const file = await download(page, () => page.click("#export-csv"));
  assert.equal(file.name, `velotrand-escaneos-${isoDay(new Date())}.csv`);
  assert.equal(file.bytes.toString("utf8").split("\r\n").length, 1 + 2 + 1);
  assert.equal(apiCalls.filter((c) => c.path.startsWith("/api/history")).length, 0);
  await page.click("#v-scans .back");
  await page.click(".footer button:has-text('Acerca de')");
  assert.equal(await text(page, "#about-archive"), "Esta PC guarda solo sus últimos 1000 escaneos, y nunca salen de ella.");
  assert.equal(await focusedId(page), "h-about");
});
