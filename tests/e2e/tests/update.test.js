// Updates and the support report against the real agent, which has no update
// feed to read here: «Acerca de»'s update block and its check, «Actualizar
// sola» in Opciones, the home view's update line and one-time notice, and
// saving the support report into the Downloads folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  CLOUD, api, closeBrowser, connect, eventually, launchBrowser, openOptions, screenshot, setup, shown, tempDir, text,
} from "../harness.js";

before(launchBrowser);
after(closeBrowser);

// Rewrites the real state report on its way to the page with `patch(body)`.
// Every read is a whole one, so that a change of the patch alone reaches the page.
async function patchState(page, patch) {
  await page.route("**/api/state", async (route) => {
    const headers = { ...route.request().headers() };
    delete headers["if-none-match"];
    const res = await route.fetch({ headers });
    const body = await res.json();
    patch(body);
    await route.fulfill({ response: res, json: body });
  });
}

const openAbout = (page) => page.click("nav.footer [data-page=about]");
const disabled = async (page, sel) => (await page.getAttribute(sel, "aria-disabled")) === "true";

// The agent reads its update feed from the stand-in cloud, which serves none.
const FEED = CLOUD.url + "/agente/linux/estable.json";
const withFeed = (dir) => fs.writeFileSync(path.join(dir, "agent.json"), JSON.stringify({ settings: { update_feed: FEED } }));

test("«Acerca de» shows the agent's update state and checks again on request", async (t) => {
  const w = await setup(t, { prepare: withFeed });
  const { page, apiCalls, cloud } = w;
  await connect(w);
  await openAbout(page);
  await page.locator("#update-row").waitFor();
  // The agent's first check comes a few minutes after its start.
  assert.equal(await text(page, "#update-line"), "Todavía no se buscaron actualizaciones.");
  // The agent on Linux installs nothing: no «Actualizar ahora», nothing to download.
  assert.equal(await shown(page, "#update-install"), false);
  assert.equal(await shown(page, "#update-get"), false);

  // The button is disabled while its request runs.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route("**/api/update/check", async (route) => { await held; await route.continue(); });
  await page.click("#update-check");
  assert.equal(await disabled(page, "#update-check"), true);
  release();

  // With no feed the check ends failed, saying why in the agent's words.
  await eventually(async () => {
    const u = (await api(page, "GET", "/api/state")).update;
    assert.equal(u.state, "failed");
    assert.match(u.error, /lista de versiones/);
    assert.equal(await text(page, "#update-line"), "No se pudo revisar: " + u.error);
  }, 20000);
  assert.ok(cloud.requests.some((r) => r.path === "/agente/linux/estable.json"), "the agent asked the stand-in for its feed");
  assert.equal(await disabled(page, "#update-check"), false);
  assert.deepEqual(apiCalls.filter((c) => c.path === "/api/update/check").map((c) => [c.method, c.body]), [["POST", "{}"]]);
  await screenshot(page, "update-about-failed-light");
});

test("a state report without updates, from an older agent, leaves the update parts out", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  await patchState(page, (body) => { delete body.update; });
  await page.reload();
  await page.locator("#v-home").waitFor();
  await openOptions(page);
  assert.equal(await shown(page, "#autoupdate-row"), false);
  assert.equal(await shown(page, "#home-update"), false);
  await openAbout(page);
  await page.locator("#h-about").waitFor();
  assert.equal(await shown(page, "#update-row"), false);
  assert.equal(await shown(page, "#report-btn"), true);
});

test("«Actualizar sola» is saved and read back after a reload; on Linux it is not offered", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  await openOptions(page);
  // The real agent runs on Linux here.
  await eventually(async () => assert.equal((await api(page, "GET", "/api/state")).update.platform, "linux"));
  assert.equal(await shown(page, "#autoupdate-row"), false);

  // Reported as a Windows agent, the row shows the stored setting, on by default.
  await patchState(page, (body) => { body.update.platform = "windows"; });
  await page.locator("#autoupdate-row").waitFor();
  assert.equal(await page.isChecked("#s-autoupdate"), true);
  assert.equal(await page.locator("#s-autoupdate").evaluate((el) => el.labels[0].textContent), "Actualizar sola");
  assert.equal(await text(page, "#s-autoupdate-desc"),
    "Instala las versiones nuevas cuando no hay escaneos en curso. Si la desactiva, Velotrand le avisa y espera a que usted elija «Actualizar ahora».");

  await page.click("#autoupdate-row .switch");
  await eventually(async () => assert.equal((await api(page, "GET", "/api/state")).settings.auto_update, false));
  await page.reload();
  await page.locator("#v-home").waitFor();
  await openOptions(page);
  await page.locator("#autoupdate-row").waitFor();
  assert.equal(await page.isChecked("#s-autoupdate"), false);
  await page.locator("#autoupdate-row").scrollIntoViewIfNeeded();
  await screenshot(page, "update-option-light");

  await page.click("#autoupdate-row .switch");
  await eventually(async () => assert.equal((await api(page, "GET", "/api/state")).settings.auto_update, true));
  assert.equal(await page.isChecked("#s-autoupdate"), true);
});

test("the home view announces a waiting update and, once, the update just made", async (t) => {
  const w = await setup(t, { permissions: ["clipboard-read", "clipboard-write"] });
  const { page } = w;
  await connect(w);
  let update = null;
  await patchState(page, (body) => {
    if (update) body.update = { ...body.update, ...update };
  });

  // A version downloaded on Windows, to be installed by hand: the agent here
  // has none ready, so «Actualizar ahora» shows its refusal.
  await api(page, "POST", "/api/settings", { auto_update: false });
  update = { platform: "windows", state: "ready", version: "0.9.0", notes: "", updated: "Se actualizó de 0.7.0 a 0.8.0" };
  await eventually(async () => assert.equal(await text(page, "#home-update-text"), "Hay una actualización lista (0.9.0)."));
  assert.equal(await text(page, "#home-updated-text"), "Se actualizó de 0.7.0 a 0.8.0");
  await screenshot(page, "update-home-ready-light");
  await page.click("#home-update-install");
  await eventually(async () => assert.equal(await text(page, "#home-update-error"), "No hay ninguna actualización lista para instalar."));
  assert.equal(await disabled(page, "#home-update-install"), false);

  // Installing by itself, nothing waits for the user.
  await api(page, "POST", "/api/settings", { auto_update: true });
  await eventually(async () => assert.equal(await shown(page, "#home-update"), false));

  // The notice, once closed, stays closed after a reload; a later update's shows.
  await page.click("#home-updated-x");
  assert.equal(await shown(page, "#home-updated"), false);
  await page.reload();
  await page.locator("#v-home").waitFor();
  await page.waitForFunction(() => document.getElementById("status-text").textContent !== "…");
  assert.equal(await shown(page, "#home-updated"), false);
  update = { ...update, updated: "Se actualizó de 0.8.0 a 0.9.0" };
  await eventually(async () => assert.equal(await text(page, "#home-updated-text"), "Se actualizó de 0.8.0 a 0.9.0"));

  // On Linux a newer version is announced with the way to «Acerca de», which
  // shows where to get it and how to install it, ready to copy.
  const url = "https://descargas.example/velotrand_0.9.0_amd64.deb";
  const command = "sudo apt install ./velotrand_0.9.0_amd64.deb";
  update = { platform: "linux", state: "available", version: "0.9.0", notes: "Corrige <b>Excel</b>.", url, install_command: command };
  await eventually(async () => assert.equal(await text(page, "#home-update-text"), "Hay una versión nueva (0.9.0)."));
  await page.click("#home-update-about");
  await page.locator("#update-get").waitFor();
  assert.equal(await text(page, "#update-line"), "Hay una versión nueva (0.9.0)");
  assert.deepEqual([await text(page, "#update-url"), await text(page, "#update-command")], [url, command]);
  assert.equal(await text(page, "#update-notes"), "Corrige <b>Excel</b>.", "the notes are text, never markup");
  await page.click("#update-command-copy");
  await eventually(async () => assert.equal(await text(page, "#update-command-copy"), "Copiado"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), command);
  await screenshot(page, "update-about-available-light");
});

test("the support report is saved into the Downloads folder, and the page says where", async (t) => {
  // A stand-in for the file manager that records what it was asked to show.
  const bin = tempDir("report-file-manager");
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  const shownFile = path.join(bin, "shown.txt");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${shownFile}'\n`, { mode: 0o755 });
  // The user's Downloads folder, named as the desktop names it.
  let downloads = "";
  const prepare = (dir) => {
    downloads = path.join(dir, "Descargas");
    fs.mkdirSync(path.join(dir, "xdg-config"), { recursive: true });
    fs.writeFileSync(path.join(dir, "xdg-config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  };
  const w = await setup(t, { prepare, env: { PATH: bin + ":" + process.env.PATH } });
  const { page, apiCalls } = w;
  await connect(w);
  await openAbout(page);
  assert.equal(await text(page, "#report-row .row-desc"), "El informe queda en su carpeta de descargas. No se envía nada por sí solo.");
  assert.equal(await page.isChecked("#report-full"), false);

  await page.click("#report-btn");
  const saved = await eventually(async () => {
    const m = /^Se guardó el informe: (.+)$/.exec(await text(page, "#report-msg"));
    assert.ok(m, await text(page, "#report-msg"));
    return m[1];
  }, 15000);
  assert.equal(path.dirname(saved), downloads);
  assert.ok(fs.existsSync(saved), saved);
  await eventually(async () => assert.deepEqual(fs.readFileSync(shownFile, "utf8").split("\n"), [downloads, ""]));
  assert.equal(await disabled(page, "#report-btn"), false);
  await screenshot(page, "update-report-light");

  // With the full codes asked for: another file, never over the first.
  await page.click("#report-row .switch");
  await page.click("#report-btn");
  await eventually(async () => {
    const m = /^Se guardó el informe: (.+)$/.exec(await text(page, "#report-msg"));
    assert.ok(m && m[1] !== saved && fs.existsSync(m[1]), await text(page, "#report-msg"));
  }, 15000);
  assert.deepEqual(apiCalls.filter((c) => c.path === "/api/report").map((c) => JSON.parse(c.body)),
    [{ full_codes: false }, { full_codes: true }]);

  // A Downloads folder that cannot be written: the agent's sentence, in red.
  fs.rmSync(downloads, { recursive: true });
  fs.writeFileSync(downloads, "");
  await page.click("#report-btn");
  await eventually(async () => assert.match(await text(page, "#report-msg"), /^No se pudo guardar el informe: .+\.$/));
  assert.equal(await page.getAttribute("#report-msg", "class"), "row-msg sel bad");
});
