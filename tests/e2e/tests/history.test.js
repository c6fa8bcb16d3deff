// The history view and the home view's recent scans, with a history file
// written before the agent starts: sessions, the 500-row limit, day headings,
// searching within a session, copying and clearing.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  closeBrowser, connect, eventually, focusedId, launchBrowser, rfc3339, screenshot, setup, shown, stateReadHandled, text,
} from "../harness.js";

before(launchBrowser);
after(closeBrowser);

// Yesterday: three scans of «Recepción» on the phone «Lector 2». Today: 501
// scans of «Inventario» on «Lector 1», then the newest five of mixed fates.
function history() {
  // Today's scans lie between ten minutes before and 5 s after `today`: 10:00, or before
  // that hour a moment ago, yet never before 00:11, so that all of them fall on today.
  const today = new Date();
  today.setHours(10, 0, 0, 0);
  const startOfDay = new Date(today.getTime());
  startOfDay.setHours(0, 0, 0, 0);
  if (today > new Date()) today.setTime(Math.max(Date.now() - 10 * 1000, startOfDay.getTime() + 660 * 1000));
  const yesterday = new Date(today.getTime());
  yesterday.setDate(yesterday.getDate() - 1);
  const at = (base, s) => rfc3339(new Date(base.getTime() + s * 1000));
  const lines = [];
  const b = { from: "Lector 2", device_id: "ph_2", session: "Recepción", session_id: "s_rec" };
  lines.push({ at: at(yesterday, 0), value: "B-caja-0001", ...b, outcome: "typed", window: "Recepción - Excel" });
  lines.push({ at: at(yesterday, 60), value: "B-CAJA-0002", ...b, outcome: "typed" });
  lines.push({ at: at(yesterday, 120), value: "B-palet-7", ...b, outcome: "paused", detail: "Escritura en pausa." });
  const a = { from: "Lector 1", device_id: "ph_1", session: "Inventario", session_id: "s_inv" };
  for (let i = 0; i < 501; i++) lines.push({ at: at(today, -600 + i), value: "A-" + String(i).padStart(4, "0"), ...a, outcome: "typed" });
  lines.push({ at: at(today, 1), value: "C-1", from: "Lector 3", device_id: "ph_3", session_id: "", session: "", outcome: "typed", window: "Hoja1 - Excel" });
  lines.push({ at: at(today, 2), value: "C-2", from: "Lector 3", device_id: "ph_3", session: "", outcome: "held", detail: "Ventana activa: «Bloc de notas»" });
  lines.push({ at: at(today, 3), value: "C-3", from: "Lector 3", device_id: "ph_3", session: "", outcome: "failed", detail: "" });
  lines.push({ at: at(today, 4), value: "PRUEBA", from: "", session: "Prueba", outcome: "paused" });
  lines.push({ at: at(today, 5), value: "C-5", from: "Lector 3", device_id: "ph_3", session: "", outcome: "held", detail: "" });
  return lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
}

const prepare = (dir) => fs.writeFileSync(path.join(dir, "history.jsonl"), history());
const sessionButtons = (page) => page.locator("#sess-list .sess").evaluateAll((els) => els.map((b) =>
  [b.querySelector(".sess-name").textContent, b.querySelector(".sess-meta").textContent, b.getAttribute("aria-pressed")]));
const rows = (page) => page.locator("#scan-rows .hrow").count();
const heads = (page) => page.locator("#scan-rows .day-head").allTextContents();

test("the recent scans summarise the latest five, as the user reads them", async (t) => {
  const w = await setup(t, { prepare });
  const { page } = w;
  await connect(w);
  assert.equal(await text(page, "#recent-sum"), "1 no se escribió");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("recent-sum")).color), "rgb(196, 43, 28)");
  await page.click("#recent-head");
  const items = await page.locator("#recent-list .recent-item").evaluateAll((els) => els.map((li) =>
    [li.querySelector(".value").textContent, li.querySelector(".recent-out").textContent, li.querySelector(".recent-src").textContent]));
  assert.deepEqual(items, [
    ["C-5", "Retenido · no se escribió", "Lector 3"],
    ["PRUEBA", "En pausa · no se escribió", "Prueba de escritura"],
    ["C-3", "No se escribió · No se pudo escribir en esa ventana.", "Lector 3"],
    ["C-2", "Retenido · la ventana activa era «Bloc de notas»", "Lector 3"],
    ["C-1", "Escrito en «Hoja1 - Excel»", "Lector 3"],
  ]);
  assert.match(await text(page, "#recent-list time"), /^hoy \d\d:\d\d$/);
  await screenshot(page, "home-recent-light");

  // The open state is remembered; the options are closed again after a reload.
  await page.click("#options-head");
  await page.reload();
  await page.locator("#v-home").waitFor();
  assert.equal(await shown(page, "#recent-list"), true);
  assert.equal(await shown(page, "#options-body"), false);
  await page.click(".exp-foot .link");
  await page.locator("#v-scans").waitFor();
  assert.equal(await focusedId(page), "h-scans");
});

test("the history groups sessions per phone, draws 500 rows at most, searches within a session, copies and clears", async (t) => {
  const w = await setup(t, { prepare, permissions: ["clipboard-read", "clipboard-write"] });
  const { page, dir } = w;
  await connect(w);
  await page.click(".footer button:has-text('Historial')");
  await page.locator("#v-scans").waitFor();

  assert.deepEqual(await sessionButtons(page), [
    ["Todos los escaneos", "509 escaneos", "true"],
    ["Sin sesión", "Lector 3 · 4 escaneos", "false"],
    ["Prueba", "1 escaneo", "false"],
    ["Inventario", "Lector 1 · 501 escaneos", "false"],
    ["Recepción", "Lector 2 · 3 escaneos", "false"],
  ]);
  assert.equal(await rows(page), 500);
  assert.equal(await text(page, "#scan-rows .rows-more"), "Se muestran los últimos 500 de 509. Busque arriba para encontrar uno anterior.");
  const days = await heads(page);
  assert.equal(days.length, 1, "the 500 newest are all of today");
  assert.match(days[0], /^Hoy · \d\d\/\d\d\/\d{4}$/);
  assert.match(await text(page, "#sess-sub"), /^\d\d\/\d\d\/\d{4} al \d\d\/\d\d\/\d{4} · 509 escaneos$/);
  await screenshot(page, "history-light");

  // One session of 501 scans of a single day: 500 rows, no day headings.
  await page.click("#sess-list .sess:has-text('Inventario')");
  assert.equal(await rows(page), 500);
  assert.deepEqual(await heads(page), []);
  assert.equal(await text(page, "#scan-rows .rows-more"), "Se muestran los últimos 500 de 501. Busque arriba para encontrar uno anterior.");
  assert.match(await text(page, "#sess-sub"), /^\d\d\/\d\d\/\d{4} · 501 escaneos · Lector 1$/);
  assert.equal(await text(page, "#scan-rows .hrow .value"), "A-0500");
  assert.match(await text(page, "#scan-rows .hrow time"), /^\d\d:\d\d:\d\d$/);

  // The search looks only in the chosen session, without regard to case.
  await page.click("#sess-list .sess:has-text('Recepción')");
  await page.fill("#q", "caja");
  const values = () => page.locator("#scan-rows .hrow .value").allTextContents();
  assert.deepEqual(await values(), ["B-CAJA-0002", "B-caja-0001"]);
  assert.match(await text(page, "#sess-sub"), /^\d\d\/\d\d\/\d{4} · 2 de 3 escaneos · Lector 2$/);
  assert.equal((await sessionButtons(page)).length, 5, "the session list does not change while searching");
  assert.equal(await page.getAttribute("#scan-rows .hrow .value >> nth=1", "title"), "Escrito en «Recepción - Excel»");
  await page.fill("#q", "  A-0005 ");
  assert.equal(await text(page, "#scan-rows .rows-empty"), "Ningún escaneo coincide con «A-0005».");
  await page.fill("#q", "PALET");
  assert.deepEqual(await values(), ["B-palet-7"]);
  assert.equal(await text(page, "#scan-rows .hstate"), "En pausa");
  assert.equal(await page.getAttribute("#scan-rows .hstate", "title"), "Escritura en pausa.");

  // The chosen session keeps the keyboard focus through the polls.
  await page.focus("#sess-list .sess[aria-pressed='true']");
  await stateReadHandled(page);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), "s_rec|ph_2");

  // Esc empties the search first, then leaves the view.
  await page.focus("#q");
  await page.keyboard.press("Escape");
  assert.equal(await page.inputValue("#q"), "");
  assert.equal(await rows(page), 3);
  assert.equal(await shown(page, "#v-scans"), true);

  // Copying puts the code on the clipboard and says so for a moment.
  const copy = page.locator("#scan-rows .hrow >> nth=0").locator(".copy");
  assert.equal(await copy.getAttribute("aria-label"), "Copiar el código B-palet-7");
  await page.hover("#scan-rows .hrow >> nth=0");
  await copy.click();
  // The label changes once the clipboard took the code, which is asynchronous.
  await eventually(async () => assert.equal(await copy.textContent(), "Copiado"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "B-palet-7");
  await eventually(async () => assert.equal(await copy.textContent(), "Copiar"), 3000);
  // Where the clipboard interface is refused, the older way copies it too.
  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("refused")); });
  const copy2 = page.locator("#scan-rows .hrow >> nth=1").locator(".copy");
  await page.hover("#scan-rows .hrow >> nth=1");
  await copy2.click();
  await eventually(async () => assert.equal(await copy2.textContent(), "Copiado"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "B-CAJA-0002");

  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "history-session-dark");
  await page.setViewportSize({ width: 683, height: 780 });
  await screenshot(page, "history-session-dark-683");
  await page.emulateMedia({ colorScheme: "light" });
  await screenshot(page, "history-session-light-683");
  await page.setViewportSize({ width: 1040, height: 780 });

  // Clearing while a session is chosen leaves "Todos los escaneos", empty.
  await page.click("#clear-history");
  await page.locator("#dlg").waitFor();
  assert.equal(await text(page, "#dlg-title"), "¿Borrar el historial de esta PC?");
  assert.equal(await text(page, "#dlg-body"), "Se borra la lista de escaneos de esta PC, también la de meses anteriores. Los escaneos siguen guardados en la nube.");
  assert.equal(await text(page, "#dlg-ok"), "Borrar historial");
  await page.click("#dlg-ok");
  await page.locator("#dlg").waitFor({ state: "hidden" });
  assert.deepEqual(await sessionButtons(page), [["Todos los escaneos", "0 escaneos", "true"]]);
  assert.equal(await text(page, "#sess-title"), "Todos los escaneos");
  assert.equal(await text(page, "#scan-rows"), "Todavía nada. Vincule un teléfono y lo que escanee aparecerá aquí.");
  assert.equal(await shown(page, "#scans-hint"), true);
  assert.equal(fs.existsSync(path.join(dir, "history.jsonl")), false);
  assert.equal(await focusedId(page), "clear-history");
});
