// The three typing rows under Opciones › Escritura: how to type, breaks inside a code and
// the pause before the suffix. Each change is saved at once; a failed save goes back.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { api, closeBrowser, connect, eventually, inPage, launchBrowser, openOptions, screenshot, setup } from "../harness.js";

before(launchBrowser);
after(closeBrowser);

const ROWS = [
  { sel: "#s-mode", key: "typing_mode", label: "Cómo escribir", stored: "auto", pick: "keys", saved: "keys" },
  { sel: "#s-breaks", key: "value_breaks", label: "Saltos de línea en el código", stored: "drop", pick: "keys", saved: "keys" },
  { sel: "#s-suffix-delay", key: "suffix_delay_ms", label: "Pausa antes de Enter o Tab", stored: "0", pick: "500", saved: 500 },
];

const storedSettings = async (page) => (await api(page, "GET", "/api/state")).settings;

test("the typing rows save each change and show what is stored", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  await openOptions(page);

  for (const row of ROWS) {
    const control = page.locator(row.sel);
    assert.equal(await control.inputValue(), row.stored, row.sel);
    // A screen reader announces the label and the explanation of each row.
    assert.equal(await control.evaluate((el) => el.labels[0].textContent), row.label);
    const described = await control.getAttribute("aria-describedby");
    assert.ok(described && (await page.locator("#" + described).textContent()).length > 20, row.sel);
  }

  for (const row of ROWS) {
    await page.focus(row.sel);
    await page.selectOption(row.sel, row.pick);
    await eventually(async () => assert.equal((await storedSettings(page))[row.key], row.saved, row.sel));
    assert.equal(await page.inputValue(row.sel), row.pick);
  }

  // Changes from elsewhere show up; a stored pause shows as the nearest the list offers.
  // One that arrives while the list has the focus shows when the focus leaves it.
  for (const [stored, shownValue] of [[300, "250"], [2000, "2000"], [1, "0"], [750, "500"]]) {
    await page.locator("#s-suffix-delay").focus();
    await api(page, "POST", "/api/settings", { suffix_delay_ms: stored });
    await eventually(async () => assert.equal((await inPage(page, (m) => m.st.settings)).suffix_delay_ms, stored));
    await page.locator("#s-mode").focus();
    await eventually(async () => assert.equal(await page.inputValue("#s-suffix-delay"), shownValue, `stored ${stored}`));
  }
  await api(page, "POST", "/api/settings", { typing_mode: "unicode", value_breaks: "drop" });
  await page.locator("#s-suffix-delay").focus();
  await eventually(async () => assert.deepEqual(
    [await page.inputValue("#s-mode"), await page.inputValue("#s-breaks")], ["unicode", "drop"]));
  await page.locator("#s-mode").evaluate((el) => el.scrollIntoView({ block: "center" }));
  await screenshot(page, "typing-options-light");
});

test("a typing row that cannot be saved goes back to the stored value and says why", async (t) => {
  const w = await setup(t);
  const { page, dir } = w;
  await connect(w);
  await openOptions(page);

  // The store writes a temporary file beside agent.json: a folder in its place makes every save fail.
  const blocker = path.join(dir, "agent.json.tmp");
  fs.mkdirSync(blocker);
  const message = (sel) => page.locator(".row", { has: page.locator(sel) }).locator(".row-msg");
  for (const row of ROWS) {
    await page.selectOption(row.sel, row.pick);
    await eventually(async () => assert.match(await message(row.sel).textContent(), /^No se pudo guardar el ajuste en esta PC/, row.sel));
    assert.equal(await message(row.sel).getAttribute("role"), "status");
    assert.equal(await page.inputValue(row.sel), row.stored, row.sel + " shows the stored value again");
    assert.equal(await page.getAttribute(row.sel, "aria-disabled"), null, row.sel + " is usable again");
  }
  const settings = await storedSettings(page);
  assert.deepEqual([settings.typing_mode, settings.value_breaks, settings.suffix_delay_ms], ["auto", "drop", 0]);
  await page.locator("#s-breaks").evaluate((el) => el.scrollIntoView({ block: "center" }));
  await screenshot(page, "typing-options-failed-light");

  // Once saving works again the message goes at the next change.
  fs.rmdirSync(blocker);
  await page.selectOption("#s-mode", "keys");
  await eventually(async () => assert.equal((await inPage(page, (m) => m.st.settings)).typing_mode, "keys"));
  assert.equal(await message("#s-mode").isVisible(), false);
});
