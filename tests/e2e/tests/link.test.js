// The phone-linking view against the real agent and the stand-in cloud: the
// QR code and what it carries, a phone linked from the phone simulator,
// unlinking, the code's reuse and renewal, and its countdown.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  api, closeBrowser, connect, eventually, focusedId, inPage, launchBrowser, linkedNames, openOptions, screenshot, setup, shown, text,
} from "../harness.js";

before(launchBrowser);
after(closeBrowser);

const codeRequests = (w) => w.apiCalls.filter((c) => c.path === "/api/link-code").length;
const shownCode = (page) => text(page, "#lk-code");

// Reads the QR image on screen back with zbarimg.
async function readQR(page, dir) {
  const src = await page.getAttribute("#qr-img", "src");
  assert.match(src, /^data:image\/png;base64,/);
  const file = path.join(dir, "qr.png");
  fs.writeFileSync(file, Buffer.from(src.slice(src.indexOf(",") + 1), "base64"));
  return execFileSync("zbarimg", ["--quiet", "--raw", "-Sbinary", file], { stdio: ["ignore", "pipe", "ignore"] }).toString("utf8").replace(/\n$/, "");
}

test("a phone linked with the QR's code is announced, a new code replaces the used one, and unlinking waits for the list", async (t) => {
  const w = await setup(t);
  const { page, cloud, dir } = w;
  const code = await connect(w);
  const pcName = await inPage(page, (m) => m.st.device_name);

  await page.click("#step-link");
  await page.locator("#v-link").waitFor();
  assert.equal(await focusedId(page), "link-title");
  await page.locator("#qr-img").waitFor();
  const first = await shownCode(page);
  assert.match(first, /^[A-Z0-9]{4}-[A-Z0-9]{4}$/);
  assert.equal(await text(page, "#lk-pc"), pcName);
  assert.equal(await text(page, "#lk-org"), code.org_name);
  assert.equal(await text(page, "#phone-list"), "Aún no hay ningún teléfono vinculado: esta PC no escribe nada.");

  // The QR carries the code, this PC's name and the cloud, as the phone app reads them.
  assert.equal(await readQR(page, dir), JSON.stringify({ code: first.replace("-", ""), pc: pcName, url: cloud.url }));
  await screenshot(page, "link-light");

  // The phone simulator links with the whole QR text.
  const qrText = await readQR(page, dir);
  await cloud.dev("/dev/phones/link", { code: qrText, name: "Lector de almacén" });
  await eventually(async () => assert.equal(await text(page, "#toast-text"), "Listo: «Lector de almacén» quedó vinculado y ya escribe en esta PC."));
  assert.equal(await shown(page, "#toast-x"), true);
  await eventually(async () => assert.notEqual(await shownCode(page), first, "the used code is replaced"));
  assert.equal(codeRequests(w), 2);
  assert.equal(await page.getAttribute("#phone-list .btn", "aria-label"), "Desvincular Lector de almacén");
  await screenshot(page, "link-phone-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "link-phone-dark");
  await page.setViewportSize({ width: 683, height: 780 });
  await screenshot(page, "link-phone-dark-683");
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1040, height: 780 });

  // Leaving and coming back within 30 seconds shows the same code.
  const second = await shownCode(page);
  await page.keyboard.press("Escape");
  await page.locator("#v-home").waitFor();
  await page.click("#step-link").catch(() => page.click("#o-link"));
  await page.locator("#v-link").waitFor();
  assert.equal(await shownCode(page), second);
  assert.equal(codeRequests(w), 2, "no new code within 30 seconds");
  assert.match(await text(page, "#lk-exp"), /^en \d+:\d\d \(a las \d\d:\d\d\)$/);

  // Unlinking: the dialog stays busy until the phone has left the live list.
  await page.click("#phone-list .btn");
  await page.locator("#dlg").waitFor();
  assert.equal(await text(page, "#dlg-title"), "¿Desvincular «Lector de almacén»?");
  assert.equal(await text(page, "#dlg-body"), "Lo que escanee dejará de escribirse en esta PC. Para volver a vincularlo, escanee el QR de esta pantalla desde el teléfono.");
  await page.click("#dlg-ok");
  await page.locator("#dlg").waitFor({ state: "hidden", timeout: 8000 });
  assert.deepEqual(await linkedNames(page), [], "the live list no longer has it when the dialog closes");
  assert.equal(await text(page, "#phone-list"), "Aún no hay ningún teléfono vinculado: esta PC no escribe nada.");
  assert.equal(await text(page, "#toast-text"), "«Lector de almacén» se desvinculó: lo que escanee ya no se escribe en esta PC.");
  assert.equal(await focusedId(page), "link-title", "the focus does not fall to nothing");
  const pc = (await cloud.state()).pcs.find((p) => p.id === code.pcId);
  assert.deepEqual(pc.follow, []);

  // "×" hides the announcement at once.
  await page.click("#toast-x");
  assert.equal(await text(page, "#toast-text"), "");
  assert.equal(await shown(page, "#toast-x"), false);
});

test("the code's countdown reads minutes and seconds with the clock time, and the code is renewed 5 seconds before it ends", async (t) => {
  const w = await setup(t, { open: false });
  const { page } = w;
  await page.clock.install();
  await page.goto(w.agent.url);
  await connect(w);
  await page.click("#step-link");
  await page.locator("#qr-img").waitFor();
  const first = await shownCode(page);
  // The stand-in's link codes last 10 minutes.
  const ends = await inPage(page, (m) => m.fmtHM(new Date(m.linkEndsAt)));
  await eventually(async () => assert.match(await text(page, "#lk-exp"), new RegExp(`^en (10:00|9:5\\d) \\(a las ${ends}\\)$`)));

  // A second ahead: a pause in the past, after a slow step, is refused.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  // A PC clock set forward an hour changes neither the countdown nor its end.
  const before = await inPage(page, (m) => Math.round((m.linkDeadline - performance.now()) / 1000));
  await page.clock.setSystemTime(await page.evaluate(() => Date.now() + 3600 * 1000));
  await page.clock.runFor(1000);
  const left = before - 1;
  assert.equal(await text(page, "#lk-exp"), `en ${Math.floor(left / 60)}:${String(left % 60).padStart(2, "0")} (a las ${ends})`);

  await page.clock.runFor((left - 6) * 1000);
  assert.equal(await text(page, "#lk-exp"), `en 0:06 (a las ${ends})`);
  assert.equal(await shownCode(page), first);
  const asked = codeRequests(w);
  await page.clock.runFor(1000);
  await eventually(async () => assert.notEqual(await shownCode(page), first));
  assert.equal(codeRequests(w), asked + 1);
  assert.match(await text(page, "#lk-exp"), /^en (10:00|9:59) \(a las \d\d:\d\d\)$/);

  // A long announcement in a narrow window takes the header's width, uncut,
  // and stays while the pointer rests on it.
  await page.setViewportSize({ width: 520, height: 700 });
  const name = "Teléfono del depósito de la calle Mitre 1234";
  await w.cloud.dev("/dev/phones/link", { code: (await shownCode(page)).replace("-", ""), name });
  // The page is told of the phone at its next poll; the agent learns the new
  // phone's name a moment after the phone itself, so that poll waits for it.
  await eventually(async () => {
    const s = await api(page, "GET", "/api/state");
    assert.ok(((s.live && s.live.linked) || []).some((p) => p.name === name));
  });
  const announced = "Listo: «" + name.slice(0, 39) + "…» quedó vinculado y ya escribe en esta PC.";
  await eventually(async () => {
    await page.clock.runFor(1500);
    assert.equal(await text(page, "#toast-text"), announced);
  });
  assert.match(await page.getAttribute("#just-linked", "class"), /\bwide\b/);
  const fit = await page.locator("#just-linked").evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.left >= 0 && r.right <= innerWidth && el.scrollWidth <= el.clientWidth;
  });
  assert.equal(fit, true);
  await screenshot(page, "link-announcement-520");
  await page.hover("#toast-text");
  await page.clock.runFor(9000);
  assert.equal(await text(page, "#toast-text"), announced, "held while the pointer is on it");
  await page.mouse.move(5, 600);
  await page.clock.runFor(2800);
  assert.equal(await text(page, "#toast-text"), announced);
  await page.clock.runFor(400);
  assert.equal(await text(page, "#toast-text"), "", "gone 3 seconds after the pointer left");
});

test("without a code the box keeps its size, says why and retries by itself; a revoked PC never asks for one", async (t) => {
  const w = await setup(t, { open: false });
  const { page, cloud } = w;
  await page.clock.install();
  await page.goto(w.agent.url);
  const { pcId } = await connect(w);
  await cloud.dev("/dev/faults/rest", { path: "/v1/devices/me/link-codes", pc_id: pcId, status: 503, count: 2 });

  await page.click("#step-link");
  await eventually(async () => assert.equal(await text(page, "#qr-off-text"), "Sin código por ahora. Se vuelve a pedir solo cada 15 s."));
  const error = await text(page, "#link-error");
  assert.notEqual(error, "");
  assert.equal(await shown(page, "#link-retry"), true);
  assert.equal(await shown(page, "#qr-img"), false, "no broken image");
  assert.deepEqual([await text(page, "#lk-code"), await text(page, "#lk-exp")], ["—", "—"]);
  const box = await page.locator(".qr-box").boundingBox();
  assert.deepEqual([box.width, box.height], [230, 230]);
  const listTop = (await page.locator("#phone-list").boundingBox()).y;
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "link-no-code-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // "Reintentar" asks at once (the second injected failure), then the page
  // asks again by itself 15 seconds later, which works.
  const asked = codeRequests(w);
  await page.click("#link-retry");
  await eventually(async () => assert.equal(codeRequests(w), asked + 1));
  await eventually(async () => assert.equal(await text(page, "#link-retry"), "Reintentar"));
  assert.equal(await shown(page, "#qr-img"), false);
  await page.clock.runFor(14000);
  assert.equal(codeRequests(w), asked + 1);
  await page.clock.runFor(1500);
  await page.locator("#qr-img").waitFor();
  assert.equal(codeRequests(w), asked + 2);
  assert.equal(await shown(page, "#link-error"), false);
  assert.equal((await page.locator("#phone-list").boundingBox()).y, listTop, "the list under the card did not move");

  // Leaving the view stops the retries and the countdown.
  await page.keyboard.press("Escape");
  await page.clock.runFor(40000);
  assert.equal(codeRequests(w), asked + 2);

  // Revoked: the red box instead of the card, and no code is asked for.
  await cloud.dev("/dev/pcs/revoke", { pc_id: pcId });
  await page.clock.runFor(3000);
  await eventually(async () => {
    await page.clock.runFor(1500);
    assert.equal(await text(page, "#status-text"), "Acceso revocado en el panel");
  }, 15000);
  await openOptions(page);
  await page.click("#o-link");
  assert.equal(await shown(page, "#link-revoked"), true);
  assert.equal(await shown(page, "#link-box"), false);
  await page.clock.runFor(40000);
  assert.equal(codeRequests(w), asked + 2);
  await screenshot(page, "link-revoked-light");
});
