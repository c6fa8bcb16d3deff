// The control page in Chromium against the real agent and the stand-in cloud:
// polling and its failures, connecting, connect links, the dialog,
// disconnecting, navigation and focus, and the look.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  closeBrowser, eventually, inPage, launchBrowser, runSecondStart, screenshot, setup, sleep, startAgent, stateReadHandled,
} from "../harness.js";

const OFFLINE = "Velotrand no responde en esta PC. Si sigue así, ábralo otra vez desde su acceso directo.";
const NOT_TOLD =
  "Esta PC se desconectó, pero no se pudo avisar a la nube (sin conexión con la nube). " +
  "Para que no siga apareciendo activa, revóquela en el panel: Teléfonos y PCs › Revocar acceso.";

before(launchBrowser);
after(closeBrowser);

const text = (page, sel) => page.locator(sel).first().textContent();
const shown = (page, sel) => page.locator(sel).first().isVisible();
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const cloudCalls = (cloud, path) => cloud.requests.filter((r) => r.path === path);

async function connect(w) {
  const code = await w.cloud.newCode();
  await w.page.locator("#login").waitFor();
  await w.page.fill("#code", code.display);
  await w.page.click("#do-pair");
  await w.page.locator("#v-home").waitFor();
  return code;
}

async function openOptions(page) {
  if ((await page.getAttribute("#options-head", "aria-expanded")) !== "true") await page.click("#options-head");
}

test("a first state read that fails shows the boot notice, and the page recovers without a reload", async (t) => {
  const w = await setup(t, { open: false });
  const cases = [
    { what: "no answer", fail: (r) => r.abort("connectionrefused"), message: OFFLINE },
    {
      what: "a reply that is not JSON",
      fail: (r) => r.fulfill({ status: 502, contentType: "text/html", body: "<h1>Bad gateway</h1>" }),
      message: "Velotrand no pudo hacerlo (error 502).",
    },
    {
      what: "an error sentence",
      fail: (r) => r.fulfill({ status: 400, contentType: "application/json", body: '{"error":"Algo falló en esta PC."}' }),
      message: "Algo falló en esta PC.",
    },
  ];
  for (const c of cases) {
    let failing = true;
    await w.page.unrouteAll();
    await w.page.route("**/api/state", (r) => (failing ? c.fail(r) : r.continue()));
    await w.page.goto(w.agent.url);
    await w.page.evaluate(() => { window.sameDocument = true; });
    await eventually(async () => {
      assert.equal(await text(w.page, "#boot"), "No se pudo leer el estado de Velotrand: " + c.message + " Se reintenta sola.", c.what);
    });
    assert.equal(await shown(w.page, "#boot"), true, c.what);
    assert.equal(await shown(w.page, "#login"), false, c.what);
    assert.equal(await shown(w.page, "#app"), false, c.what);

    failing = false;
    await w.page.locator("#login").waitFor({ timeout: 5000 });
    assert.equal(await shown(w.page, "#boot"), false, c.what);
    assert.equal(await w.page.evaluate(() => window.sameDocument), true, c.what + ": the page was reloaded");
  }
});

test("a page whose agent restarted shows the failure meanwhile, then reloads itself with the new token", async (t) => {
  const w = await setup(t);
  await w.page.locator("#login").waitFor();
  await w.page.evaluate(() => { window.sameDocument = true; });

  await w.agent.stop();
  // The last picture stays; the notice line says what failed.
  await eventually(async () => assert.equal(await text(w.page, "#login [data-notice]"), OFFLINE));
  assert.equal(await shown(w.page, "#login"), true);

  const reloaded = w.page.waitForEvent("load");
  w.agent = await startAgent(w.dir, { port: w.agent.port });
  await reloaded;
  await w.page.locator("#login").waitFor();
  assert.equal(await w.page.evaluate(() => window.sameDocument), undefined);
  await eventually(async () => assert.equal(await shown(w.page, "#login [data-notice]"), false));
});

test("a code typed in lower case with spaces shows as the panel writes it and connects the PC", async (t) => {
  const w = await setup(t);
  const { page, cloud } = w;
  const code = await cloud.newCode();
  await page.locator("#login").waitFor();
  // First values: the usual cloud, and a name for this PC.
  assert.equal(await page.inputValue("#base"), cloud.url);
  const name = await page.inputValue("#pcname-code");
  assert.notEqual(name, "");

  const c = code.code.toLowerCase();
  await page.locator("#code").pressSequentially(` ${c.slice(0, 2)} ${c.slice(2, 5)} ${c.slice(5)}z`);
  assert.equal(await page.inputValue("#code"), code.display, "capitals, no spaces, a dash, no ninth character");

  await page.click("#do-pair");
  await page.locator("#v-home").waitFor();
  assert.equal(await shown(page, "#login"), false);
  assert.equal(await text(page, "#status-title"), code.org_name);
  assert.equal(await focusedId(page), "status-title");

  const pairs = cloudCalls(cloud, "/v1/devices/pair");
  assert.equal(pairs.length, 1);
  assert.equal(pairs[0].body.code, code.code);
  assert.equal(pairs[0].body.name, name);
  assert.equal(await page.inputValue("#code"), "", "a successful connect empties the code field");
});

test("a connect link pasted into the code field leaves only its code", async (t) => {
  const w = await setup(t);
  const { page, cloud } = w;
  await page.locator("#login").waitFor();
  const pastes = [
    ["velotrand://conectar?code=abcd-2345", "ABCD-2345"],
    ["  VELOTRAND:conectar?url=https%3A%2F%2Fx.test&code=wx+yz%2023 ", "WXYZ-23"],
    ["velotrand://conectar/?code=KLMN%2DPQRS&other=1#frag", "KLMN-PQRS"],
    ["abcd2345efgh", "ABCD-2345"],
  ];
  for (const [pasted, shownCode] of pastes) {
    await page.fill("#code", "");
    await page.focus("#code");
    await page.keyboard.insertText(pasted);
    assert.equal(await page.inputValue("#code"), shownCode, pasted);
  }

  const code = await cloud.newCode();
  await page.fill("#code", "");
  await page.focus("#code");
  await page.keyboard.insertText(`velotrand://conectar?code=${code.code.toLowerCase()}`);
  assert.equal(await page.inputValue("#code"), code.display);
  await page.keyboard.press("Enter");
  await page.locator("#v-home").waitFor();
  assert.equal(cloudCalls(cloud, "/v1/devices/pair")[0].body.code, code.code);
});

test("a connect link handed to the running agent fills the form and focuses «Conectar» without connecting", async (t) => {
  const w = await setup(t);
  const { page, cloud, agent } = w;
  await page.locator("#login").waitFor();
  await page.click("#to-login");
  assert.equal(await shown(page, "#code-form"), false);

  const code = await cloud.newCode();
  assert.equal(await runSecondStart(agent, [`velotrand://conectar?code=${code.code.toLowerCase()}`]), 0);
  await eventually(async () => assert.equal(await page.inputValue("#code"), code.display));
  assert.equal(await shown(page, "#code-form"), true);
  assert.equal(await shown(page, "#login-form"), false);
  assert.equal(await focusedId(page), "do-pair");
  assert.equal(await text(page, "#pair-error"), "");

  // A link naming another cloud: its warning shows in the form's error line,
  // and the cloud address stays the usual one.
  assert.equal(await runSecondStart(agent, [`velotrand://conectar?code=${code.code}&url=https://otra.example.test`]), 0);
  await eventually(async () => assert.match(await text(page, "#pair-error"), /^El enlace traía otra dirección de la nube \(https:\/\/otra\.example\.test\)/));
  assert.equal(await page.inputValue("#base"), cloud.url);

  await stateReadHandled(page);
  assert.equal(cloudCalls(cloud, "/v1/devices/pair").length, 0, "a link never connects by itself");
  assert.equal(await shown(page, "#login"), true);

  await page.keyboard.press("Enter");
  await page.locator("#v-home").waitFor();
});

test("a failed connect shows the server's sentence in the form's error line and keeps the fields", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await page.locator("#login").waitFor();
  await page.fill("#pcname-code", "Caja 2");

  const codeCases = [
    { typed: "", expected: "Escriba el código de conexión del panel." },
    { typed: "ZZZZ-ZZZZ" },
    { typed: "AB" },
  ];
  for (const c of codeCases) {
    await page.fill("#code", c.typed);
    const reply = page.waitForResponse((r) => r.url().endsWith("/api/pair"));
    await page.click("#do-pair");
    const answer = await (await reply).json();
    assert.equal(typeof answer.error, "string");
    assert.notEqual(answer.error, "");
    if (c.expected) assert.equal(answer.error, c.expected);
    await eventually(async () => assert.equal(await text(page, "#pair-error"), answer.error, c.typed));
    assert.equal(await page.inputValue("#code"), c.typed);
    assert.equal(await page.inputValue("#pcname-code"), "Caja 2");
    assert.equal(await shown(page, "#login"), true);
  }

  await page.click("#to-login");
  assert.equal(await focusedId(page), "email");
  await page.fill("#email", "demo@velotrand.test");
  await page.fill("#password", "not-the-password");
  const reply = page.waitForResponse((r) => r.url().endsWith("/api/login"));
  await page.click("#do-login");
  const answer = await (await reply).json();
  assert.notEqual(answer.error || "", "");
  await eventually(async () => assert.equal(await text(page, "#login-error"), answer.error));
  assert.equal(await page.inputValue("#password"), "not-the-password", "the password stays");

  // The right password connects, and the password field is emptied.
  await page.fill("#password", "velotrand-demo");
  await page.click("#do-login");
  await page.locator("#v-home").waitFor();
  assert.equal(await page.inputValue("#password"), "");
});

test("a double click on «Conectar», and Enter while it works, make one request", async (t) => {
  const w = await setup(t);
  const { page, cloud, apiCalls } = w;
  const code = await cloud.newCode();
  await cloud.dev("/dev/faults/rest", { path: "/v1/devices/pair", delay_ms: 1200 });
  await page.locator("#login").waitFor();
  await page.fill("#code", code.display);

  await page.dblclick("#do-pair");
  assert.equal(await text(page, "#do-pair"), "Conectando…");
  assert.equal(await page.getAttribute("#do-pair", "aria-disabled"), "true");
  await page.focus("#code");
  await page.keyboard.press("Enter");
  await page.locator("#v-home").waitFor();

  assert.equal(apiCalls.filter((c) => c.path === "/api/pair").length, 1);
  assert.equal(cloudCalls(cloud, "/v1/devices/pair").length, 1);
});

test("the dialog: Esc, the backdrop, Tab, a failing action and a running one", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  await openOptions(page);
  const dlg = page.locator("#dlg");

  // Esc cancels and the focus goes back to the button that opened it.
  await page.click("#unpair");
  await dlg.waitFor();
  assert.equal(await text(page, "#dlg-title"), "¿Desconectar esta PC?");
  assert.equal(await text(page, "#dlg-ok"), "Desconectar");
  assert.equal(await focusedId(page), "dlg-cancel", "a destructive dialog focuses «Cancelar»");
  for (const [key, id] of [["Tab", "dlg-ok"], ["Tab", "dlg-cancel"], ["Shift+Tab", "dlg-ok"]]) {
    await page.keyboard.press(key);
    assert.equal(await focusedId(page), id, key);
  }
  await page.keyboard.press("Escape");
  await dlg.waitFor({ state: "hidden" });
  assert.equal(await focusedId(page), "unpair");
  assert.equal(await shown(page, "#v-home"), true, "Esc in the dialog does not leave the view");

  // The second click of a double click lands on the backdrop and is ignored;
  // a later press on the backdrop cancels.
  await page.dblclick("#unpair");
  await sleep(600);
  assert.equal(await dlg.isVisible(), true);
  await page.mouse.click(5, 5);
  await dlg.waitFor({ state: "hidden" });

  // While the action runs nothing cancels it; its failure shows in the dialog,
  // which stays open with both buttons working again.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route("**/api/unpair", async (route) => {
    await held;
    await route.fulfill({ status: 400, contentType: "application/json", body: '{"error":"No se pudo borrar la conexión guardada en esta PC."}' });
  });
  await page.click("#unpair");
  await dlg.waitFor();
  // Past the half second in which a press on the backdrop is taken for the opening double click.
  await sleep(550);
  await page.click("#dlg-ok");
  assert.equal(await text(page, "#dlg-ok"), "Desconectando…");
  assert.equal(await page.getAttribute("#dlg-cancel", "aria-disabled"), "true");
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 5);
  await page.click("#dlg-cancel", { force: true });
  assert.equal(await dlg.isVisible(), true, "nothing cancels a running action");
  release();
  await eventually(async () => assert.equal(await text(page, "#dlg-error"), "No se pudo borrar la conexión guardada en esta PC."));
  assert.equal(await text(page, "#dlg-ok"), "Desconectar");
  assert.equal(await page.getAttribute("#dlg-ok", "aria-disabled"), null);
  assert.equal(await page.getAttribute("#dlg-cancel", "aria-disabled"), null);
  assert.equal(await dlg.isVisible(), true);
  await page.click("#dlg-cancel");
  await dlg.waitFor({ state: "hidden" });
  assert.equal(await shown(page, "#v-home"), true);

  // And when it works the PC is disconnected and the cloud told.
  await page.unrouteAll();
  await page.click("#unpair");
  await page.click("#dlg-ok");
  await page.locator("#login").waitFor();
  assert.equal(await dlg.isVisible(), false);
  assert.equal(cloudCalls(w.cloud, "/v1/devices/me/revoke").length, 1);
  assert.equal(await shown(page, "#login [data-notice]"), false);
});

test("disconnecting while the cloud is down disconnects and says to revoke the PC in the panel", async (t) => {
  const w = await setup(t);
  const { page, cloud } = w;
  await connect(w);
  await cloud.down();
  await openOptions(page);
  await page.click("#unpair");
  await page.click("#dlg-ok");
  await page.locator("#login").waitFor({ timeout: 15000 });
  assert.equal(await text(page, "#login [data-notice]"), NOT_TOLD);
  assert.equal(await shown(page, "#login [data-notice]"), true);
  assert.equal(await shown(page, "#dlg"), false);
  assert.match(await focusedId(page), /^(code|email)$/, "the focus lands in the welcome form");
});

test("a PC revoked in the panel offers «Volver a conectar», which returns to the welcome screen", async (t) => {
  const w = await setup(t);
  const { page, cloud } = w;
  const code = await connect(w);
  const pc = (await cloud.state()).pcs.find((p) => p.org_id === code.org_id);
  await cloud.dev("/dev/pcs/revoke", { pc_id: pc.id });
  await eventually(async () => assert.equal(await text(page, "#status-text"), "Acceso revocado en el panel"), 15000);
  assert.equal(await shown(page, "#status-action"), true);
  await page.click("#status-action");
  await page.locator("#login").waitFor();
  assert.equal(await shown(page, "#login [data-notice]"), false, "a revoked PC is not told to be revoked again");
});

test("a secondary view returns the focus to the control that opened it", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  const ways = [
    { link: "Ayuda", view: "#v-help", heading: "h-help", leave: () => page.keyboard.press("Escape") },
    { link: "Acerca de", view: "#v-about", heading: "h-about", leave: () => page.click("#v-about .back") },
    { link: "Historial", view: "#v-scans", heading: "h-scans", leave: () => page.keyboard.press("Escape") },
  ];
  for (const way of ways) {
    const link = page.locator(".footer button", { hasText: way.link });
    await link.focus();
    await page.keyboard.press("Enter");
    await page.locator(way.view).waitFor();
    assert.equal(await focusedId(page), way.heading, way.link);
    assert.equal(await shown(page, "#v-home"), false);
    await way.leave();
    await page.locator("#v-home").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), way.link, way.link);
  }
  await page.click(".footer button:has-text('Acerca de')");
  const version = await inPage(page, (m) => m.st.version);
  assert.equal(await text(page, "#v-about [data-version]"), "v" + version);
});

test("the welcome screen in light and dark, wide and at 683 px", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await page.locator("#login").waitFor();
  const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const box = (sel) => page.locator(sel).boundingBox();
  const fitsWidth = () => page.evaluate(() => {
    const area = document.getElementById("login");
    return area.scrollWidth <= area.clientWidth;
  });

  for (const width of [1040, 683]) {
    await page.setViewportSize({ width, height: 780 });
    const intro = await box(".intro");
    const card = await box(".form-card");
    if (width === 1040) {
      assert.ok(card.x >= intro.x + intro.width, "two columns side by side");
      assert.equal(card.width, 360);
    } else {
      assert.ok(card.y >= intro.y + intro.height, "one column: the form under the introduction");
      assert.ok(card.x >= 0 && card.x + card.width <= width, "the form fits the window");
    }
    assert.equal(await fitsWidth(), true, `nothing sticks out at ${width} px`);
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      assert.equal(await bg(), scheme === "light" ? "rgb(243, 243, 243)" : "rgb(32, 32, 32)", "the system's choice, at once");
      await screenshot(page, `welcome-${scheme}-${width}`);
    }
    await page.emulateMedia({ colorScheme: "light" });
  }

  // A stored choice wins over the system's.
  await page.evaluate(() => localStorage.setItem("theme", "light"));
  await page.emulateMedia({ colorScheme: "dark" });
  await page.reload();
  await page.locator("#login").waitFor();
  assert.equal(await bg(), "rgb(243, 243, 243)");
});

test("the connected screen in the dark palette at 683 px keeps its controls in view", async (t) => {
  const w = await setup(t, { width: 683, height: 780 });
  const { page } = w;
  await connect(w);
  await openOptions(page);
  await page.selectOption("#s-theme", "dark");
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(32, 32, 32)");
  assert.equal(await page.evaluate(() => localStorage.getItem("theme")), "dark");

  // Option rows put their control under their text; nothing is cut.
  const row = page.locator(".row", { has: page.locator("#unpair") });
  const textBox = await row.locator(".row-text").boundingBox();
  const button = await page.locator("#unpair").boundingBox();
  assert.ok(button.y >= textBox.y + textBox.height, "the button sits under the row's text");
  assert.ok(button.x + button.width <= 683, "the button is not cut");
  assert.equal(await page.evaluate(() => {
    const v = document.getElementById("v-home");
    return v.scrollWidth <= v.clientWidth;
  }), true);
  await page.locator("#unpair").scrollIntoViewIfNeeded();
  await screenshot(page, "home-options-dark-683");

  await page.click("#unpair");
  await page.locator("#dlg").waitFor();
  await screenshot(page, "dialog-dark-683");
  await page.keyboard.press("Escape");

  // The choice survives a reload.
  await page.reload();
  await page.locator("#v-home").waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "dark");
});

test("dates, times, plurals and cut names are built from the PC's clock, not from the locale", async (t) => {
  const w = await setup(t, { open: false });
  const page = await w.context.browser().newContext({ timezoneId: "America/Argentina/Buenos_Aires", locale: "en-US" })
    .then(async (c) => { t.after(() => c.close()); return c.newPage(); });
  await page.goto(w.agent.url);
  await page.locator("#login").waitFor();
  const got = await inPage(page, ({ fmtDate, fmtHM, fmtHMS, fmtWhen, fmtDay, fmtDays, plural, short }) => {
    const now = new Date();
    const at = (days, h, m) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, h, m).toISOString();
    const old = at(-2, 9, 7);
    const oldDate = fmtDate(old);
    return {
      utc: [fmtDate("2024-03-05T02:04:05Z"), fmtHM("2024-03-05T02:04:05Z"), fmtHMS("2024-03-05T02:04:05Z")],
      offset: [fmtDate("2024-03-05T01:04:05.123456789+01:00"), fmtHMS("2024-03-05T01:04:05.123456789+01:00")],
      invalid: [fmtDate(""), fmtHM("ayer"), fmtHMS(null), fmtWhen(undefined), fmtDay("2024-13-01T00:00:00Z"), fmtDate("2023-02-29T10:00:00Z")],
      when: [fmtWhen(at(0, 0, 5)), fmtWhen(at(-1, 23, 59)), fmtWhen(old) === oldDate + " 09:07"],
      day: [fmtDay(at(0, 8, 0)) === "Hoy · " + fmtDate(at(0, 8, 0)), fmtDay(at(-1, 8, 0)) === "Ayer · " + fmtDate(at(-1, 8, 0)), fmtDay(old) === oldDate],
      days: [
        fmtDays(["2024-03-06T15:00:00Z", "bad", "2024-03-04T15:00:00Z"]),
        fmtDays(["2024-03-06T15:00:00Z", "2024-03-06T20:00:00Z"]),
        fmtDays(["", null]),
      ],
      plural: [plural(1, "escaneo", "escaneos"), plural(0, "escaneo", "escaneos"), plural(2, "escaneo", "escaneos")],
      short: [short("á".repeat(41)), short("b".repeat(40)), short("😀".repeat(45))],
    };
  });
  assert.deepEqual(got.utc, ["04/03/2024", "23:04", "23:04:05"]);
  assert.deepEqual(got.offset, ["04/03/2024", "21:04:05"]);
  assert.deepEqual(got.invalid, ["—", "—", "—", "—", "—", "—"]);
  assert.deepEqual(got.when, ["hoy 00:05", "ayer 23:59", true]);
  assert.deepEqual(got.day, [true, true, true]);
  assert.deepEqual(got.days, ["04/03/2024 al 06/03/2024", "06/03/2024", ""]);
  assert.deepEqual(got.plural, ["1 escaneo", "0 escaneos", "2 escaneos"]);
  assert.deepEqual(got.short, ["á".repeat(39) + "…", "b".repeat(40), "😀".repeat(39) + "…"]);
});

test("the page, its stylesheet and its modules load under a policy that allows no inline script or style", async (t) => {
  const w = await setup(t, { open: false });
  const { page } = w;
  const files = new Map();
  page.on("response", (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith("/p/")) files.set(url.pathname.split("/").pop(), [r.status(), r.headers()["content-type"]]);
  });
  const response = await page.goto(w.agent.url);
  const policy = response.headers()["content-security-policy"];
  assert.doesNotMatch(policy, /unsafe-inline/);
  assert.match(policy, /script-src 'self'/);
  assert.match(policy, /style-src 'self'/);

  // The stylesheet draws the page, the token reaches the API: connecting works.
  await connect(w);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(243, 243, 243)");
  await page.click("#step-link");
  await page.locator("#qr-img").waitFor();
  assert.equal(await page.locator("#qr-img").evaluate((img) => img.complete && img.naturalWidth > 0), true, "the QR image is drawn");
  await page.keyboard.press("Escape");
  await page.click('.footer [data-page="scans"]');
  await page.locator("#h-scans").waitFor();
  await page.keyboard.press("Escape");
  await openOptions(page);
  await page.selectOption("#s-theme", "dark");
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(32, 32, 32)");
  await page.click("#unpair");
  await page.locator("#dlg").waitFor();
  await page.keyboard.press("Escape");

  for (const [name, [status, type]] of files) {
    assert.equal(status, 200, name);
    assert.equal(type, name.endsWith(".css") ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8", name);
  }
  assert.ok(files.has("page.css") && files.has("main.js") && files.has("format.js"), [...files.keys()].join(", "));
  assert.deepEqual(w.policyViolations, []);
});
