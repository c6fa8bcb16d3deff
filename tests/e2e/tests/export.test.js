// The history's CSV export, with a history file written before the agent
// starts: the bytes of the file Excel gets, its name, and which rows go in.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { closeBrowser, connect, launchBrowser, rfc3339, screenshot, setup, text } from "../harness.js";

before(launchBrowser);
after(closeBrowser);

const at = (s) => rfc3339(new Date(2024, 2, 5, 9, 0, s));

// «Recepción» on «Lector ñ»: six scans on 5 March 2024 whose values Excel
// could misread. «Inventario» on «Lector 1»: 520 plain scans, today.
function history() {
  const r = { from: "Lector ñ", device_id: "ph_n", session: "Recepción", session_id: "s_rec" };
  const lines = [
    { at: at(1), value: "a;b", ...r, outcome: "typed", window: "Pedidos; marzo - Excel" },
    { at: at(2), value: 'caja "grande"', ...r, outcome: "typed" },
    { at: at(3), value: "línea 1\nlínea 2", ...r, outcome: "held", detail: "Ventana activa: «Bloc de notas»" },
    { at: at(4), value: "ñandú", ...r, outcome: "paused", detail: "Escritura en pausa." },
    { at: at(5), value: "📦 caja 7", ...r, outcome: "failed" },
    { at: at(6), value: "=1+1", ...r, outcome: "typed", window: "Hoja1 - Excel" },
  ];
  const today = new Date();
  today.setHours(0, 0, 1, 0);
  const i = { from: "Lector 1", device_id: "ph_1", session: "Inventario", session_id: "s_inv" };
  for (let n = 0; n < 520; n++) {
    lines.push({ at: rfc3339(new Date(today.getTime() + n * 1000)), value: "A-" + String(n).padStart(4, "0"), ...i, outcome: "typed" });
  }
  return lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
}
const prepare = (dir) => fs.writeFileSync(path.join(dir, "history.jsonl"), history());

const HEADER = '"fecha";"hora";"teléfono";"valor";"resultado";"detalle";"ventana";"cantidad";"tipo";"escrito"\r\n';

async function download(page, act) {
  const [file] = await Promise.all([page.waitForEvent("download"), act()]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

const today = () => {
  const d = new Date(), p = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
};

test("the history exports the rows it shows as a CSV file for Excel", async (t) => {
  const w = await setup(t, { prepare });
  const { page } = w;
  await connect(w);
  await page.click(".footer button:has-text('Historial')");
  await page.locator("#v-scans").waitFor();
  let downloads = 0;
  page.on("download", () => downloads++);

  // A session: every row, newest first, each field quoted, «=1+1» made inert.
  await page.click("#sess-list .sess:has-text('Recepción')");
  const btn = page.locator("#export-csv");
  assert.equal(await btn.textContent(), "Exportar CSV…");
  const rec = await download(page, () => btn.click());
  assert.equal(rec.name, "velotrand-escaneos-2024-03-05.csv");
  const expected = Buffer.concat([
    Buffer.from([0xef, 0xbb, 0xbf]),
    Buffer.from(HEADER +
      "\"05/03/2024\";\"09:00:06\";\"Lector ñ\";\"'=1+1\";\"Escrito\";\"\";\"Hoja1 - Excel\";\"\";\"\";\"\"\r\n" +
      '"05/03/2024";"09:00:05";"Lector ñ";"📦 caja 7";"No se escribió";"";"";"";"";""\r\n' +
      '"05/03/2024";"09:00:04";"Lector ñ";"ñandú";"En pausa";"Escritura en pausa.";"";"";"";""\r\n' +
      '"05/03/2024";"09:00:03";"Lector ñ";"línea 1\nlínea 2";"Retenido";"Ventana activa: «Bloc de notas»";"";"";"";""\r\n' +
      '"05/03/2024";"09:00:02";"Lector ñ";"caja ""grande""";"Escrito";"";"";"";"";""\r\n' +
      '"05/03/2024";"09:00:01";"Lector ñ";"a;b";"Escrito";"";"Pedidos; marzo - Excel";"";"";""\r\n', "utf8"),
  ]);
  assert.equal(rec.bytes.toString("hex"), expected.toString("hex"));
  assert.equal(await text(page, ".export .row-msg"), "Se descargó «velotrand-escaneos-2024-03-05.csv» con 6 escaneos.");
  assert.equal(await page.getAttribute(".export .row-msg", "role"), "status");
  await screenshot(page, "history-export-light");

  // The search narrows the file to what it finds; the keyboard exports too.
  await page.fill("#q", "CAJA");
  await btn.focus();
  const found = await download(page, () => page.keyboard.press("Enter"));
  assert.equal(found.bytes.toString("utf8"),
    "\uFEFF" + HEADER +
    '"05/03/2024";"09:00:05";"Lector ñ";"📦 caja 7";"No se escribió";"";"";"";"";""\r\n' +
    '"05/03/2024";"09:00:02";"Lector ñ";"caja ""grande""";"Escrito";"";"";"";"";""\r\n');

  // Nothing found: the control is dimmed and makes no file.
  await page.fill("#q", "no existe");
  assert.equal(await btn.getAttribute("aria-disabled"), "true");
  await btn.click({ force: true });
  await page.fill("#q", "");
  assert.equal(await btn.getAttribute("aria-disabled"), null);

  // All the scans: every one, not only the 500 drawn, in a file of their days.
  await page.click("#sess-list .sess:has-text('Todos los escaneos')");
  assert.equal(await page.locator("#scan-rows .hrow").count(), 500);
  const all = await download(page, () => btn.click());
  assert.equal(all.name, `velotrand-escaneos-2024-03-05-${today()}.csv`);
  const records = all.bytes.toString("utf8").split("\r\n");
  assert.equal(records.length, 1 + 526 + 1, "header, 526 scans and the end after the last");
  assert.equal(records.at(-1), "");
  assert.match(records[1], /^"\d\d\/\d\d\/\d{4}";"\d\d:\d\d:\d\d";"Lector 1";"A-0519";"Escrito";"";"";"";"";""$/);
  assert.equal(records[521], "\"05/03/2024\";\"09:00:06\";\"Lector ñ\";\"'=1+1\";\"Escrito\";\"\";\"Hoja1 - Excel\";\"\";\"\";\"\"");
  assert.equal(downloads, 3, "the dimmed control made no file");
});
