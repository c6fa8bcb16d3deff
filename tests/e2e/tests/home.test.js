// The home view against the real agent and the stand-in cloud: the status
// header and the setup steps as the live state changes, pausing from outside
// the page, the options and their failures, follow-all and the typing test.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  api, closeBrowser, connect, eventually, focusedId, inPage, launchBrowser, linkPhone, openOptions, screenshot, setup, shown, startDesk, stateReadHandled,
  tempDir, text,
} from "../harness.js";

before(launchBrowser);
after(closeBrowser);

// What the header offers, as a user sees it.
async function header(page) {
  return page.evaluate(() => {
    const vis = (id) => {
      const el = document.getElementById(id);
      return !!el && el.getClientRects().length > 0;
    };
    const btn = (id) => (vis(id) ? document.getElementById(id).textContent + (document.getElementById(id).classList.contains("accent") ? " (accent)" : "") : null);
    return {
      status: document.getElementById("status-text").textContent,
      expl: vis("status-expl") ? document.getElementById("status-expl").textContent : null,
      lead: vis("status-lead"),
      hint: vis("status-hint"),
      buttons: ["status-action", "close-window", "pause-btn"].map(btn).filter(Boolean),
      steps: vis("steps") ? document.getElementById("steps-count").textContent : null,
    };
  });
}

test("the status rows and the steps follow the state, whatever the state reports", async (t) => {
  const w = await setup(t);
  const { page } = w;
  await connect(w);
  // Each case rewrites the real state report on its way to the page.
  let patch = null;
  await page.route("**/api/state", async (route) => {
    const res = await route.fetch();
    if (res.status() === 304) return route.fulfill({ response: res });  // a poll that changed nothing
    const body = await res.json();
    if (patch) patch(body);
    await route.fulfill({ response: res, json: body });
  });
  const phone = [{ id: "p1", name: "Lector de Ana" }];
  const cases = [
    {
      what: "connecting",
      live: { status: "connecting", linked: [] },
      want: { status: "Conectando con la nube…", expl: null, lead: false, hint: true, buttons: ["Cerrar ventana", "Pausar"], steps: "2 de 3" },
    },
    {
      what: "no connection, with the connection's own sentence",
      live: { status: "disconnected", error: "No se pudo conectar con la nube.", linked: null, events: null },
      want: { status: "Sin conexión · reintentando…", expl: "No se pudo conectar con la nube. Mientras tanto no se escribe nada.", lead: false, hint: true, buttons: ["Cerrar ventana", "Pausar"], steps: "2 de 3" },
    },
    {
      what: "no connection while paused: the connection comes first, and the button resumes",
      live: { status: "disconnected", error: "", linked: phone },
      settings: { paused: true },
      want: { status: "Sin conexión · reintentando…", expl: "No hay conexión con la nube: revise internet. Mientras tanto no se escribe nada.", lead: false, hint: true, buttons: ["Cerrar ventana", "Reanudar (accent)"], steps: "2 de 3" },
    },
    {
      what: "paused with no phones",
      live: { status: "connected", linked: null },
      settings: { paused: true },
      want: { status: "En pausa", expl: "Los escaneos no se escriben en esta PC hasta que la reanude. Lo que llegue en pausa no se escribirá después.", lead: false, hint: true, buttons: ["Cerrar ventana", "Reanudar (accent)"], steps: "1 de 3" },
    },
    {
      what: "no phones",
      live: { status: "connected", linked: null, events: null },
      want: { status: "Conectada · falta vincular un teléfono", expl: null, lead: false, hint: false, buttons: [], steps: "1 de 3" },
    },
    {
      what: "ready but not starting with the system",
      live: { status: "connected", linked: phone },
      want: { status: "Conectada · escribiendo en esta PC", expl: null, lead: false, hint: true, buttons: ["Cerrar ventana", "Pausar"], steps: "2 de 3" },
    },
    {
      what: "ready, typing only into a window",
      live: { status: "connected", linked: phone },
      settings: { window_filter: "Excel" },
      autostart: { supported: true, enabled: true },
      want: { status: "Conectada · escribe solo en la ventana «Excel»", expl: null, lead: true, hint: false, buttons: ["Cerrar ventana (accent)", "Pausar"], steps: null },
    },
    {
      what: "revoked",
      live: { status: "revoked", linked: phone },
      want: { status: "Acceso revocado en el panel", expl: "Ya no escribe en esta PC. Para volver a usarla, conéctela de nuevo con su cuenta.", lead: false, hint: false, buttons: ["Volver a conectar (accent)"], steps: null },
    },
  ];
  for (const c of cases) {
    patch = (body) => {
      Object.assign(body.live, c.live);
      Object.assign(body.settings, c.settings || {});
      body.autostart = c.autostart || { supported: true, enabled: false };
    };
    await inPage(page, (m) => m.refresh());
    await eventually(async () => assert.deepEqual(await header(page), c.want, c.what));
  }

  // The steps' wording and circles for the cases that decide them.
  const steps = async () => page.evaluate(() => ["step-org", "step-phones", "step-autostart"].map((id) => {
    const el = document.getElementById(id);
    const btn = el.querySelector("button");
    return [el.className.replace("step row", "").trim(), el.querySelector(".step-title").textContent, el.querySelector(".row-desc").textContent,
      btn && btn.getClientRects().length ? btn.textContent + (btn.classList.contains("accent") ? " (accent)" : "") : null];
  }));
  const stepCases = [
    {
      what: "no company name, no phones",
      body: (b) => { b.org_name = ""; Object.assign(b.live, { status: "connected", linked: [], follow_all: false }); },
      want: [
        ["done", "Conectada a «su empresa»", `Esta PC aparece en el panel como «${await inPage(page, (m) => m.st.device_name)}».`, null],
        ["next", "Vincular un teléfono", "En el teléfono: pestaña Nube › Vincular a una PC, y escanee el QR de esta PC.", "Vincular (accent)"],
        ["", "Iniciar con la sesión", "Arranca sola al encender la PC: nadie tiene que acordarse de abrirla.", "Activar"],
      ],
      title: "Esta PC",
    },
    {
      what: "offline, no phone known: undetermined and counted",
      body: (b) => Object.assign(b.live, { status: "disconnected", linked: [], follow_all: false }),
      want: [
        ["done", `Conectada a «${await inPage(page, (m) => m.st.org_name)}»`, null, null],
        ["unknown", "Teléfonos vinculados", "Se verán en cuanto vuelva la conexión con la nube.", null],
        ["next", "Iniciar con la sesión", null, "Activar (accent)"],
      ],
    },
    {
      what: "two phones and follow-all",
      body: (b) => Object.assign(b.live, { status: "connected", linked: [{ id: "a", name: "Ana" }, { id: "b", name: "Beto" }], follow_all: true }),
      want: [
        ["done", null, null, null],
        ["done", "2 teléfonos vinculados", "Ana, Beto y lo de todos los teléfonos de la empresa", "Vincular otro"],
        ["next", null, null, "Activar (accent)"],
      ],
    },
    {
      what: "follow-all alone",
      body: (b) => Object.assign(b.live, { status: "connected", linked: [], follow_all: true }),
      want: [
        ["done", null, null, null],
        ["done", "Escribe lo de todos los teléfonos", "Cualquier teléfono de la empresa escribe aquí (Opciones › Teléfonos).", "Vincular uno"],
        ["next", null, null, "Activar (accent)"],
      ],
    },
  ];
  for (const c of stepCases) {
    patch = (b) => { b.autostart = { supported: true, enabled: false }; c.body(b); };
    await inPage(page, (m) => m.refresh());
    await eventually(async () => {
      const got = await steps();
      // null in the wanted table: not what this case is about.
      const masked = got.map((row, i) => row.map((v, j) => (c.want[i][j] === null && j !== 3 ? null : v)));
      assert.deepEqual(masked, c.want, c.what);
      if (c.title) assert.equal(await text(page, "#status-title"), c.title);
    });
  }

  // The texts that name the system follow the report's platform: this agent's, then a Windows agent's.
  const systemTexts = async () => page.evaluate(() => [
    document.querySelector("#login .brand .muted").textContent,
    document.querySelector("label[for=s-autostart]").textContent,
    document.querySelector("#v-about .sec-title").textContent,
    document.querySelector("#step-autostart .step-title").textContent,
    [...document.querySelectorAll("#v-help p")].map((p) => p.textContent).find((t) => t.startsWith("No se escribió")),
  ]);
  const platformCases = [
    {
      platform: null,
      want: ["para Linux", "Iniciar con la sesión", "Velotrand para Linux", "Iniciar con la sesión",
        "No se escribió: la pantalla no aceptó las pulsaciones. El motivo figura junto al escaneo."],
    },
    {
      platform: "windows",
      want: ["para Windows", "Iniciar con Windows", "Velotrand para Windows", "Iniciar con Windows",
        "No se escribió: Windows no dejó escribir. Suele pasar si el programa de destino se abrió como administrador: ábralo normal."],
    },
  ];
  for (const c of platformCases) {
    patch = (b) => {
      b.autostart = { supported: true, enabled: false };
      if (c.platform) b.platform = c.platform;
    };
    await inPage(page, (m) => m.refresh());
    await eventually(async () => assert.deepEqual(await systemTexts(), c.want, c.platform || "as served"));
  }
});

test("a PC goes from no phones to ready to paused to revoked, as the user sees it", async (t) => {
  const w = await setup(t);
  const { page, cloud, dir } = w;
  const { pcId } = await connect(w);
  await eventually(async () => assert.equal(await text(page, "#status-text"), "Conectada · falta vincular un teléfono"));
  assert.equal(await text(page, "#steps-count"), "1 de 3");
  await screenshot(page, "home-no-phones-light");

  await linkPhone(page, cloud, "Lector de Ana");
  await eventually(async () => assert.deepEqual(await header(page), {
    status: "Conectada · escribiendo en esta PC", expl: null, lead: false, hint: true, buttons: ["Cerrar ventana", "Pausar"], steps: "2 de 3",
  }));

  // "Activar" switches start-at-sign-in on and the setup is complete.
  await page.click("#step-autostart-btn");
  await eventually(async () => assert.deepEqual(await header(page), {
    status: "Conectada · escribiendo en esta PC", expl: null, lead: true, hint: false, buttons: ["Cerrar ventana (accent)", "Pausar"], steps: null,
  }));
  const entry = fs.readFileSync(path.join(dir, "xdg-config", "autostart", "velotrand.desktop"), "utf8");
  assert.match(entry, /velotrand-agent/);
  assert.equal(await focusedId(page), "status-title", "the hidden block leaves the focus on the view's heading");
  await openOptions(page);
  assert.equal(await page.isChecked("#s-autostart"), true);
  await page.click("#options-head");
  await screenshot(page, "home-ready-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "home-ready-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // A pause from outside the page (the tray menu) shows at the next poll,
  // while a window filter being typed is left alone.
  await openOptions(page);
  await page.click("#s-filter");
  await page.keyboard.type("Calc");
  await api(page, "POST", "/api/settings", { paused: true });
  await eventually(async () => assert.equal(await text(page, "#status-text"), "En pausa"));
  assert.equal(await text(page, "#pause-btn"), "Reanudar");
  assert.equal(await page.getAttribute("#pause-btn", "aria-label"), "Reanudar la escritura");
  await stateReadHandled(page);
  assert.equal(await page.inputValue("#s-filter"), "Calc");
  assert.equal(await focusedId(page), "s-filter");
  await page.keyboard.type("ulator ");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal((await inPage(page, (m) => m.st.settings)).window_filter, "Calculator"));
  assert.equal(await page.inputValue("#s-filter"), "Calculator", "what was saved, trimmed");
  await page.click("#options-head");
  await screenshot(page, "home-paused-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "home-paused-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // "Reanudar" keeps the focus on the same button, which now pauses.
  await page.focus("#pause-btn");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal(await text(page, "#status-text"), "Conectada · escribe solo en la ventana «Calculator»"));
  assert.equal(await text(page, "#pause-btn"), "Pausar");
  assert.equal(await focusedId(page), "pause-btn");
  const sent = w.apiCalls.filter((c) => c.path === "/api/settings").map((c) => JSON.parse(c.body));
  assert.deepEqual(sent.slice(-2), [{ window_filter: "Calculator" }, { paused: false }], "each change sends only its own key");

  // Revoked in the panel: only "Volver a conectar" stays.
  await cloud.dev("/dev/pcs/revoke", { pc_id: pcId });
  await eventually(async () => assert.deepEqual(await header(page), {
    status: "Acceso revocado en el panel",
    expl: "Ya no escribe en esta PC. Para volver a usarla, conéctela de nuevo con su cuenta.",
    lead: false, hint: false, buttons: ["Volver a conectar (accent)"], steps: null,
  }), 15000);
  await screenshot(page, "home-revoked-light");
  await page.setViewportSize({ width: 683, height: 780 });
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "home-revoked-dark-683");
});

test("a setting that cannot be saved returns to the stored value and says why", async (t) => {
  const w = await setup(t);
  const { page, dir } = w;
  await connect(w);
  await openOptions(page);

  // Stored delays show as the nearest the list offers; a tie shows the smaller.
  for (const [stored, shownValue] of [[30, "25"], [75, "50"], [5, "0"], [1000, "200"], [10, "10"]]) {
    await api(page, "POST", "/api/settings", { key_delay_ms: stored });
    await eventually(async () => assert.equal(await page.inputValue("#s-delay"), shownValue, `stored ${stored}`));
  }
  await api(page, "POST", "/api/settings", { key_delay_ms: 0 });
  await eventually(async () => assert.equal(await page.inputValue("#s-delay"), "0"));

  // The store writes a temporary file beside agent.json: a folder in its
  // place makes every save fail.
  const blocker = path.join(dir, "agent.json.tmp");
  fs.mkdirSync(blocker);
  const message = (sel) => page.locator(".row", { has: page.locator(sel) }).locator(".row-msg");
  const cases = [
    { sel: "#s-suffix", change: () => page.selectOption("#s-suffix", "tab"), stored: "enter" },
    { sel: "#s-delay", change: () => page.selectOption("#s-delay", "100"), stored: "0" },
    { sel: "#s-filter", change: async () => { await page.fill("#s-filter", "Bloc de notas"); await page.press("#s-filter", "Enter"); }, stored: "" },
  ];
  for (const c of cases) {
    await c.change();
    await eventually(async () => assert.match(await message(c.sel).textContent(), /^No se pudo guardar el ajuste en esta PC/, c.sel));
    assert.equal(await page.inputValue(c.sel), c.stored, c.sel + " shows the stored value again");
    assert.equal(await page.getAttribute(c.sel, "aria-disabled"), null, c.sel + " is usable again");
  }
  await page.locator("#s-delay").evaluate((el) => el.scrollIntoView({ block: "center" }));
  await screenshot(page, "home-options-failed-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "home-options-failed-dark");
  await page.emulateMedia({ colorScheme: "light" });
  const settings = await api(page, "GET", "/api/state");
  assert.deepEqual([settings.settings.suffix, settings.settings.key_delay_ms, settings.settings.window_filter], ["enter", 0, ""]);

  // Once saving works again the message goes at the next change.
  fs.rmdirSync(blocker);
  await page.selectOption("#s-suffix", "tab");
  await eventually(async () => assert.equal((await inPage(page, (m) => m.st.settings)).suffix, "tab"));
  assert.equal(await message("#s-suffix").isVisible(), false);
  assert.equal(await page.inputValue("#s-suffix"), "tab");
});

test("follow-all asks before turning on and cancels cleanly; turning it off asks nothing", async (t) => {
  const w = await setup(t);
  const { page, cloud, apiCalls } = w;
  const { pcId } = await connect(w);
  await linkPhone(page, cloud, "Lector de Ana");
  await eventually(async () => assert.equal(await text(page, "#o-phones"), "Lector de Ana"));
  await openOptions(page);
  const follows = () => apiCalls.filter((c) => c.path === "/api/follow").map((c) => JSON.parse(c.body));
  const cloudPc = async () => (await cloud.state()).pcs.find((p) => p.id === pcId);

  await page.click("#s-all");
  await page.locator("#dlg").waitFor();
  assert.equal(await text(page, "#dlg-title"), "¿Escribir lo de todos los teléfonos?");
  assert.equal(await text(page, "#dlg-ok"), "Activar");
  assert.equal(await focusedId(page), "dlg-ok", "not destructive: the action has the focus");
  assert.equal(await page.isChecked("#s-all"), false, "the switch waits for the answer");
  await page.click("#dlg-cancel");
  await page.locator("#dlg").waitFor({ state: "hidden" });
  assert.equal(await focusedId(page), "s-all");
  await stateReadHandled(page);
  assert.equal(await page.isChecked("#s-all"), false);
  assert.deepEqual(follows(), []);

  await page.keyboard.press("Space");
  await page.locator("#dlg").waitFor();
  await page.click("#dlg-ok");
  await page.locator("#dlg").waitFor({ state: "hidden" });
  assert.equal(await page.isChecked("#s-all"), true);
  const phoneId = (await inPage(page, (m) => m.st.live.linked))[0].id;
  assert.deepEqual(follows(), [{ ids: [phoneId], all: true }]);
  await eventually(async () => assert.equal((await cloudPc()).follow_all, true));
  assert.equal(await text(page, "#o-phones"), "Lector de Ana");

  await page.click("#s-all");
  assert.equal(await page.isVisible("#dlg"), false);
  await eventually(async () => assert.deepEqual(follows().at(-1), { ids: [phoneId], all: false }));
  await eventually(async () => assert.equal((await cloudPc()).follow_all, false));
  await eventually(async () => assert.equal(await page.isChecked("#s-all"), false));
  await stateReadHandled(page);
  assert.equal(await page.isChecked("#s-all"), false);

  // In a browser tab (no window of the agent's own) "Cerrar ventana" asks the
  // tab to close itself (the browser decides whether a script may).
  await page.evaluate(() => { window.close = () => { window.closeAsked = true; }; });
  await page.click("#close-window");
  await eventually(async () => assert.equal(await page.evaluate(() => window.closeAsked), true));
  assert.equal(apiCalls.filter((c) => c.path === "/api/close").length, 1);
});

test("the typing test counts down, types, shows the outcome and comes back to its help text", async (t) => {
  const w = await setup(t, { open: false });
  const { page } = w;
  await page.clock.install();
  await page.goto(w.agent.url);
  await connect(w);
  await openOptions(page);
  const msg = () => text(page, "#test-msg");
  const color = () => page.evaluate(() => getComputedStyle(document.getElementById("test-msg")).color);
  const normal = await color();

  // From here the page's clock moves only when the test moves it. The pause is set a
  // second ahead: a busy machine may take more than a few milliseconds between reading
  // the page's time and pausing, and a pause in the past is refused.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  // Watched from before the click: on a slow machine the countdown below may
  // take longer than the agent's own 5 seconds.
  const replied = page.waitForResponse((r) => r.url().endsWith("/api/test"), { timeout: 20000 });
  await page.dblclick("#test-btn");
  assert.equal(await text(page, "#test-btn"), "Probando…");
  assert.equal(await msg(), "Ponga el cursor en el programa de destino… 5");
  const seen = [];
  for (let i = 0; i < 5; i++) {
    await page.clock.runFor(1000);
    seen.push(await msg());
  }
  assert.deepEqual(seen, [4, 3, 2, 1].map((n) => "Ponga el cursor en el programa de destino… " + n).concat("Escribiendo…"));

  // The agent answers after its own 5 seconds; here nothing can be typed
  // into (no display, or no window of ours), and the page shows its sentence.
  const answer = await (await replied).json();
  assert.equal(answer.ok, false);
  await eventually(async () => assert.equal(await msg(), answer.message));
  assert.match(answer.message, /^No se escribió/);
  assert.equal(await color(), "rgb(196, 43, 28)");
  assert.equal(await text(page, "#test-btn"), "Probar");
  assert.equal(w.apiCalls.filter((c) => c.path === "/api/test").length, 1, "a double click makes one test");
  assert.deepEqual(JSON.parse(w.apiCalls.find((c) => c.path === "/api/test").body), { seconds: 5 });

  await page.clock.runFor(9000);
  assert.equal(await msg(), answer.message);
  await page.clock.runFor(1100);
  assert.equal(await msg(), "Escribe un texto de prueba a los 5 s: ponga el cursor en el programa de destino.");
  assert.equal(await color(), normal);

  // The test is in the recent scans, as a test.
  await page.clock.resume();
  await page.click("#recent-head");
  await eventually(async () => assert.equal(await text(page, "#recent-list .recent-src"), "Prueba de escritura"));
  assert.equal(await text(page, "#recent-list .value"), "PRUEBA-VELOTRAND-ÑÁ");
});

test("on a display of its own, the typing test types into the window that has the focus", async (t) => {
  const dir = tempDir(t.name);
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const desk = await startDesk(t, dir, "Caja de prueba");
  if (!desk) return t.skip("no Xvfb or tkinter here");
  const w = await setup(t, { env: { DISPLAY: desk.display } });
  const { page } = w;
  await connect(w);
  await openOptions(page);
  await page.click("#test-btn");
  await eventually(async () => assert.equal(await page.getAttribute("#test-msg", "class"), "row-desc test-desc ok"), 12000);
  assert.equal(await text(page, "#test-msg"), "Se escribió «PRUEBA-VELOTRAND-ÑÁ» + Enter en la ventana activa: revise que llegó completo.");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("test-msg")).color), "rgb(15, 123, 15)");
  await eventually(async () => assert.equal(desk.typed(), "PRUEBA-VELOTRAND-ÑÁ"));
  await page.click("#recent-head");
  await eventually(async () => assert.equal(await text(page, "#recent-list .recent-out"), "Escrito en «Caja de prueba»"));
});
