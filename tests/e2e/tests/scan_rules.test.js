// Opciones › Escritura › Formato: the template with its preview, the group
// separator, repeats and sound. Each row saves only its own key at once and
// goes back to what is stored, with the agent's sentence, when it cannot.
// Then scans whose phone sent a quantity and a symbology, as the lists and
// the CSV file show them.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  api, closeBrowser, connect, eventually, inPage, launchBrowser, openOptions, rfc3339, screenshot, setup, text,
} from "../harness.js";

before(launchBrowser);
after(closeBrowser);

const storedSettings = async (page) => (await api(page, "GET", "/api/state")).settings;
const pageSettings = (page) => inPage(page, (m) => m.st.settings);
const preview = (page) => text(page, "#s-template-out");
const message = (page, sel) => page.locator(".row", { has: page.locator(sel) }).locator(".row-msg");
const sentSettings = (w) => w.apiCalls.filter((c) => c.method === "POST" && c.path === "/api/settings").map((c) => JSON.parse(c.body));

// The PC's date as the template's {fecha} writes it.
function today() {
  const d = new Date(), p = (n) => String(n).padStart(2, "0");
  return `${p(d.getDate())}/${p(d.getMonth() + 1)}/${d.getFullYear()}`;
}

// The lists, with the row that saves them, their label and what they store.
const LISTS = [
  { sel: "#s-gs", key: "group_separator", label: "Separador de grupos (GS)", stored: "drop", pick: "keys", saved: "keys" },
  { sel: "#s-repeat", key: "repeat_ms", label: "Repetidos", stored: "0", pick: "2000", saved: 2000 },
  { sel: "#s-sound", key: "sound", label: "Sonido en la PC", stored: "off", pick: "errors", saved: "errors" },
];

test("the format rows show what is stored, save each change and preview the template as it is typed", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  await openOptions(page);

  // As stored at first; a screen reader announces each row's label and explanation.
  assert.equal(await page.inputValue("#s-template"), "{valor}");
  assert.equal(await preview(page), "7501031311309↵");
  assert.equal(await page.locator("#gs-text-row").isVisible(), false, "the separator's text is asked only for «Escribir un texto»");
  for (const row of [...LISTS, { sel: "#s-template", label: "Plantilla" }]) {
    if (row.stored) assert.equal(await page.inputValue(row.sel), row.stored, row.sel);
    assert.equal(await page.locator(row.sel).evaluate((el) => el.labels[0].textContent), row.label);
    const described = (await page.getAttribute(row.sel, "aria-describedby")).split(" ")[0];
    assert.ok((await page.locator("#" + described).textContent()).length > 20, row.sel);
  }
  const help = await text(page, "#s-template-desc");
  for (const shownText of ["{valor}{tab}{cantidad}", "REF-{valor}", "{tipo}", "{telefono}", "{sesion}", "{fecha}", "{hora}", "{enter}", "{{"]) {
    assert.ok(help.includes(shownText), "the help shows " + shownText);
  }

  // The preview follows every key typed, before anything is saved.
  await page.fill("#s-template", "");
  await page.locator("#s-template").pressSequentially("{valor}{tab}");
  assert.equal(await preview(page), "7501031311309⇥↵");
  await page.locator("#s-template").pressSequentially("{cant");
  assert.equal(await preview(page), "7501031311309⇥{cant↵");
  await page.locator("#s-template").pressSequentially("idad}");
  assert.equal(await preview(page), "7501031311309⇥3↵");
  assert.deepEqual(sentSettings(w), [], "typing saves nothing");
  await page.press("#s-template", "Enter");
  await eventually(async () => assert.equal((await storedSettings(page)).template, "{valor}{tab}{cantidad}"));

  // Every field of the sample scan; the time is the PC's own.
  await page.fill("#s-template", "{{{tipo}}} {telefono}/{sesion} {fecha}{enter}");
  assert.equal(await preview(page), `{EAN_13} Teléfono 1/Caja 1 ${today()}↵↵`);
  await page.fill("#s-template", "{hora}");
  assert.match(await preview(page), /^\d\d:\d\d:\d\d↵$/);
  // Leaving the field saves it too.
  await page.fill("#s-template", "REF-{valor}");
  await page.locator("#s-suffix").focus();
  await eventually(async () => assert.equal((await storedSettings(page)).template, "REF-{valor}"));
  // The key chosen for after the code ends the preview.
  for (const [suffix, end] of [["tab", "⇥"], ["none", ""], ["enter", "↵"]]) {
    await page.selectOption("#s-suffix", suffix);
    assert.equal(await preview(page), "REF-7501031311309" + end, suffix);
    await eventually(async () => assert.equal((await storedSettings(page)).suffix, suffix));
  }

  // The separator's text is asked only while the separator becomes a text.
  await page.selectOption("#s-gs", "text");
  await page.locator("#gs-text-row").waitFor();
  await eventually(async () => assert.equal((await storedSettings(page)).group_separator, "text"));
  assert.equal(await page.inputValue("#s-gs-text"), "{GS}");
  await page.fill("#s-gs-text", "|");
  await page.press("#s-gs-text", "Enter");
  await eventually(async () => assert.equal((await storedSettings(page)).group_separator_text, "|"));

  for (const row of LISTS) {
    await page.selectOption(row.sel, row.pick);
    await eventually(async () => assert.equal((await storedSettings(page))[row.key], row.saved, row.sel));
    assert.equal(await page.inputValue(row.sel), row.pick);
  }
  assert.equal(await page.locator("#gs-text-row").isVisible(), false);
  assert.deepEqual(sentSettings(w).map((body) => Object.keys(body)),
    [["template"], ["template"], ["suffix"], ["suffix"], ["suffix"], ["group_separator"], ["group_separator_text"],
      ["group_separator"], ["repeat_ms"], ["sound"]],
    "each change sends only its own key");

  // Changes from elsewhere show up; a stored time of repeats shows as the nearest offered.
  await page.locator("#s-gs").focus();
  for (const [stored, shownValue] of [[3000, "2000"], [750, "500"], [60000, "10000"], [100, "0"]]) {
    await api(page, "POST", "/api/settings", { repeat_ms: stored });
    await eventually(async () => assert.equal(await page.inputValue("#s-repeat"), shownValue, `stored ${stored}`));
  }
  await page.locator("#s-sound").focus();
  await api(page, "POST", "/api/settings", { template: "{valor}{enter}", group_separator: "text", sound: "all" });
  await eventually(async () => assert.deepEqual(
    [await page.inputValue("#s-template"), await preview(page), await page.inputValue("#s-gs"), await page.locator("#gs-text-row").isVisible()],
    ["{valor}{enter}", "7501031311309↵↵", "text", true]));
  // The list that had the focus shows it once the focus leaves.
  assert.equal(await page.inputValue("#s-sound"), "errors");
  await page.locator("#s-gs").focus();
  await eventually(async () => assert.equal(await page.inputValue("#s-sound"), "all"));

  await page.locator("#s-template").evaluate((el) => el.closest(".row").scrollIntoView({ block: "start" }));
  await screenshot(page, "scan-rules-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "scan-rules-dark");
  await page.emulateMedia({ colorScheme: "light" });
});

test("a template the agent refuses shows its sentence, and the stored one stays", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  await openOptions(page);
  await page.fill("#s-template", "{valor}-{cantidad}");
  await page.press("#s-template", "Enter");
  await eventually(async () => assert.equal((await pageSettings(page)).template, "{valor}-{cantidad}"));

  const cases = [
    { typed: "{xyz}{valor}", said: /^La plantilla tiene un campo desconocido: «\{xyz\}»\..*No se guardó nada\.$/ },
    { typed: "REF-", said: /^La plantilla debe incluir \{valor\}\. No se guardó nada\.$/ },
  ];
  for (const c of cases) {
    await page.fill("#s-template", c.typed);
    await page.press("#s-template", "Enter");
    await eventually(async () => assert.match(await message(page, "#s-template").textContent(), c.said, c.typed));
    assert.equal(await message(page, "#s-template").getAttribute("role"), "status");
    assert.equal(await page.inputValue("#s-template"), "{valor}-{cantidad}", "the field shows the stored template again");
    assert.equal(await preview(page), "7501031311309-3↵", "so does the preview");
    assert.equal((await storedSettings(page)).template, "{valor}-{cantidad}");
  }
  await page.locator("#s-template").evaluate((el) => el.closest(".row").scrollIntoView({ block: "start" }));
  await screenshot(page, "scan-rules-refused-light");

  // A template that is accepted clears the sentence.
  await page.fill("#s-template", "{valor}");
  await page.press("#s-template", "Enter");
  await eventually(async () => assert.equal((await pageSettings(page)).template, "{valor}"));
  assert.equal(await message(page, "#s-template").isVisible(), false);
});

test("a format row that cannot be saved goes back to the stored value and says why", async (t) => {
  const w = await setup(t);
  const { page, dir } = w;
  await connect(w);
  await openOptions(page);
  await page.selectOption("#s-gs", "text");
  await eventually(async () => assert.equal((await pageSettings(page)).group_separator, "text"));

  // The store writes a temporary file beside agent.json: a folder in its place makes every save fail.
  const blocker = path.join(dir, "agent.json.tmp");
  fs.mkdirSync(blocker);
  const typeIn = (sel, value) => async () => { await page.fill(sel, value); await page.press(sel, "Enter"); };
  const cases = [
    { sel: "#s-template", change: typeIn("#s-template", "REF-{valor}"), stored: "{valor}" },
    { sel: "#s-gs-text", change: typeIn("#s-gs-text", "|"), stored: "{GS}" },
    { sel: "#s-repeat", change: () => page.selectOption("#s-repeat", "5000"), stored: "0" },
    { sel: "#s-sound", change: () => page.selectOption("#s-sound", "all"), stored: "off" },
    { sel: "#s-gs", change: () => page.selectOption("#s-gs", "keys"), stored: "text" },
  ];
  for (const c of cases) {
    await c.change();
    await eventually(async () => assert.match(await message(page, c.sel).textContent(), /^No se pudo guardar el ajuste en esta PC/, c.sel));
    assert.equal(await page.inputValue(c.sel), c.stored, c.sel + " shows the stored value again");
    assert.equal(await page.getAttribute(c.sel, "aria-disabled"), null, c.sel + " is usable again");
  }
  assert.equal(await preview(page), "7501031311309↵");
  assert.equal(await page.locator("#gs-text-row").isVisible(), true, "the separator is still a text");
  const s = await storedSettings(page);
  assert.deepEqual([s.template, s.group_separator, s.group_separator_text, s.repeat_ms, s.sound], ["{valor}", "text", "{GS}", 0, "off"]);
  await page.locator("#s-template").evaluate((el) => el.closest(".row").scrollIntoView({ block: "start" }));
  await screenshot(page, "scan-rules-failed-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "scan-rules-failed-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // A separator that goes back to «Quitarlo» takes its text row away.
  fs.rmdirSync(blocker);
  await page.selectOption("#s-gs", "drop");
  await eventually(async () => assert.equal((await pageSettings(page)).group_separator, "drop"));
  assert.equal(await page.locator("#gs-text-row").isVisible(), false);
  fs.mkdirSync(blocker);
  await page.selectOption("#s-gs", "text");
  await eventually(async () => assert.match(await message(page, "#s-gs").textContent(), /^No se pudo guardar el ajuste en esta PC/));
  assert.equal(await page.locator("#gs-text-row").isVisible(), false, "a refused «Escribir un texto» asks for no text");
});

// Three scans of «Caja 1» on «Teléfono 1», a minute ago: a GS1 code with
// group separators, a scan with a quantity typed through a template, and a
// plain one.
function history() {
  const base = Date.now() - 60 * 1000;
  const at = (s) => rfc3339(new Date(base + s * 1000));
  const p = { from: "Teléfono 1", device_id: "ph_1", session: "Caja 1", session_id: "s_caja" };
  const lines = [
    { at: at(1), value: "0107501031311309\u001d10LOTE7\u001d17251231", ...p, outcome: "typed", symbology: "GS1_128", typed: "0107501031311309|10LOTE7|17251231" },
    { at: at(2), value: "7501031311309", ...p, outcome: "typed", quantity: 3, symbology: "EAN_13", typed: "7501031311309⇥3↵" },
    { at: at(3), value: "A-1", ...p, outcome: "typed" },
  ];
  return lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
}

// Whether an element takes room on the screen (a line kept only for screen readers takes none).
const takesRoom = (loc) => loc.evaluate((el) => el.getBoundingClientRect().width > 1);

test("the lists show the group separator, the quantity, and what was typed on pointing or focus; the CSV file has them", async (t) => {
  const w = await setup(t, {
    prepare: (dir) => fs.writeFileSync(path.join(dir, "history.jsonl"), history()),
    permissions: ["clipboard-read", "clipboard-write"],
  });
  const { page } = w;
  await connect(w);

  // The recent scans. Opening the list moves the centred view: the pointer is put aside.
  await page.click("#recent-head");
  await page.mouse.move(0, 0);
  const recent = page.locator("#recent-list .recent-item");
  assert.deepEqual(await recent.locator(".value").allTextContents(), ["A-1", "7501031311309", "0107501031311309␝10LOTE7␝17251231"]);
  assert.equal(await recent.nth(1).locator(".qty").textContent(), "×3");
  assert.equal(await recent.nth(0).locator(".qty").count(), 0, "no quantity sent, none shown");
  const recentTyped = recent.nth(1).locator(".typed");
  assert.equal(await recentTyped.textContent(), "Se escribió: 7501031311309⇥3↵");
  assert.equal(await takesRoom(recentTyped), false);
  await recent.nth(1).hover();
  assert.equal(await takesRoom(recentTyped), true);
  await page.mouse.move(0, 0);
  assert.equal(await takesRoom(recentTyped), false);
  await recent.nth(1).focus();
  assert.equal(await takesRoom(recentTyped), true, "the keyboard reaches it too");
  assert.equal(await recent.nth(0).getAttribute("tabindex"), null, "a row with nothing more to show takes no focus");
  await recent.nth(1).evaluate((el) => el.scrollIntoView({ block: "center" }));
  await screenshot(page, "scan-rules-recent-light");

  // The history.
  await page.click(".footer button:has-text('Historial')");
  await page.locator("#v-scans").waitFor();
  const rows = page.locator("#scan-rows .hrow");
  assert.deepEqual(await rows.locator(".value").allTextContents(), ["A-1", "7501031311309", "0107501031311309␝10LOTE7␝17251231"]);
  assert.equal(await rows.nth(1).locator(".qty").textContent(), "×3");
  const gsTyped = rows.nth(2).locator(".typed");
  assert.equal(await gsTyped.textContent(), "Se escribió: 0107501031311309|10LOTE7|17251231");
  assert.equal(await takesRoom(gsTyped), false);
  await rows.nth(2).hover();
  assert.equal(await takesRoom(gsTyped), true);
  await page.mouse.move(0, 0);
  const copy = rows.nth(2).locator(".copy");
  await copy.focus();
  assert.equal(await takesRoom(gsTyped), true, "the copy button's focus shows it");
  const describedBy = await copy.getAttribute("aria-describedby");
  assert.equal(await text(page, "#" + describedBy), "Se escribió: 0107501031311309|10LOTE7|17251231");
  assert.equal(await rows.nth(0).locator(".typed").count(), 0, "typed as scanned: nothing more to show");
  await screenshot(page, "scan-rules-history-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "scan-rules-history-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // Copying takes the code as it came, with its separators.
  await copy.click();
  await eventually(async () => assert.equal(await copy.textContent(), "Copiado"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "0107501031311309\u001d10LOTE7\u001d17251231");

  // The CSV file: the new columns last, empty where the scan lacks them.
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#export-csv")]);
  const records = fs.readFileSync(await file.path(), "utf8").split("\r\n");
  assert.equal(records[0], '\uFEFF"fecha";"hora";"teléfono";"valor";"resultado";"detalle";"ventana";"cantidad";"tipo";"escrito"');
  const tail = (record) => record.split(";").slice(3).join(";");
  assert.deepEqual(records.slice(1, 4).map(tail), [
    '"A-1";"Escrito";"";"";"";"";""',
    '"7501031311309";"Escrito";"";"";"3";"EAN_13";"7501031311309⇥3↵"',
    '"0107501031311309\u001d10LOTE7\u001d17251231";"Escrito";"";"";"";"GS1_128";"0107501031311309|10LOTE7|17251231"',
  ]);
});
