// Starts what the browser tests drive: the stand-in cloud behind a small
// recording proxy, the real agent in a fresh data folder, and one shared
// Chromium with a fresh context per test.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, "../..");
export const BUILD = path.resolve(ROOT, process.env.VELOTRAND_E2E_BUILD || "build/e2e");
export const ARTIFACTS = path.join(ROOT, "build", "e2e-artifacts");
const AGENT = path.join(BUILD, "src/app/velotrand-agent");
const DEVCLOUD = path.join(BUILD, "tools/devcloud/velotrand-devcloud");
const CHROMIUM = process.env.VELOTRAND_E2E_CHROMIUM || "/usr/bin/chromium";

// The agent's built-in default cloud, read from the build's cache: the proxy
// stands at that address so that the page's first values and connect links
// reach the stand-in.
function defaultCloud() {
  const cache = fs.readFileSync(path.join(BUILD, "CMakeCache.txt"), "utf8");
  const m = /^VELOTRAND_DEFAULT_CLOUD:STRING=(.*)$/m.exec(cache);
  if (!m) throw new Error("VELOTRAND_DEFAULT_CLOUD missing from " + BUILD);
  const url = new URL(m[1].trim());
  if (url.protocol !== "http:" || url.hostname !== "127.0.0.1" || !url.port) {
    throw new Error("the e2e build needs a default cloud at http://127.0.0.1:PORT, not " + m[1]);
  }
  return { url: m[1].trim().replace(/\/+$/, ""), port: Number(url.port) };
}
export const CLOUD = defaultCloud();

// Local RFC 3339 text, as the agent writes it.
export function rfc3339(d) {
  const p = (n) => String(n).padStart(2, "0");
  const off = -d.getTimezoneOffset();
  const zone = off === 0 ? "Z" : (off > 0 ? "+" : "-") + p(Math.floor(Math.abs(off) / 60)) + ":" + p(Math.abs(off) % 60);
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}${zone}`;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Retries an assertion until it holds or the time is up; the last failure is thrown.
export async function eventually(check, timeout = 8000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > end) throw e;
      await sleep(50);
    }
  }
}

export async function waitFor(what, check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}

// Resolves once the page has handed on a state read that it began after the
// call: the page reads the state one request at a time, so the request after
// that one starts only when it is done.
export async function stateReadHandled(page) {
  const isState = (r) => new URL(r.url()).pathname === "/api/state";
  await page.waitForRequest(isState);
  await page.waitForRequest(isState);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await once(child, "exit").catch(() => {});
  clearTimeout(timer);
}

export function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), "velotrand-e2e-" + name.replace(/[^a-z0-9]+/gi, "-").slice(0, 40) + "-"));
}

// The stand-in cloud on a free port, reached through a proxy on the default
// cloud's port that records every request (method, path, JSON body) and can
// be taken down and brought back.
export async function startCloud(dir) {
  const portFile = path.join(dir, "devcloud.port");
  const log = fs.openSync(path.join(dir, "devcloud.log"), "a");
  const child = spawn(DEVCLOUD, ["--listen", "127.0.0.1:0", "--port-file", portFile], {
    stdio: ["ignore", "ignore", log],
  });
  fs.closeSync(log);
  const port = await waitFor("the stand-in cloud", () => {
    if (child.exitCode !== null) throw new Error("the stand-in cloud exited with " + child.exitCode);
    const text = fs.existsSync(portFile) ? fs.readFileSync(portFile, "utf8").trim() : "";
    return text ? Number(text) : 0;
  });
  const backend = "http://127.0.0.1:" + port;

  const requests = [];
  const sockets = new Set();
  const proxy = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const raw = Buffer.concat(chunks);
      let body = null;
      try { body = raw.length ? JSON.parse(raw.toString("utf8")) : null; } catch { body = raw.toString("utf8"); }
      requests.push({ method: req.method, path: req.url, body });
      const out = http.request(backend + req.url, { method: req.method, headers: req.headers }, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
      out.on("error", () => res.destroy());
      out.end(raw);
    });
  });
  // The live stream: the handshake goes through as it came, then bytes both ways.
  proxy.on("upgrade", (req, socket, head) => {
    requests.push({ method: req.method, path: req.url, body: null });
    const up = net.connect(port, "127.0.0.1", () => {
      let text = `${req.method} ${req.url} HTTP/1.1\r\n`;
      for (let i = 0; i < req.rawHeaders.length; i += 2) text += `${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}\r\n`;
      up.write(text + "\r\n");
      if (head.length) up.write(head);
      socket.pipe(up).pipe(socket);
    });
    sockets.add(up);
    up.on("close", () => { sockets.delete(up); socket.destroy(); });
    up.on("error", () => socket.destroy());
    socket.on("error", () => up.destroy());
  });
  proxy.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  proxy.keepAliveTimeout = 1000;

  let listening = false;
  async function up() {
    if (listening) return;
    proxy.listen(CLOUD.port, "127.0.0.1");
    await once(proxy, "listening");
    listening = true;
  }
  async function down() {
    if (!listening) return;
    listening = false;
    const closed = new Promise((r) => proxy.close(r));
    for (const s of sockets) s.destroy();
    await closed;
  }
  await up();

  async function dev(pathname, body = {}) {
    const res = await fetch(backend + pathname, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const data = await res.json();
    if (!res.ok) throw new Error(`${pathname}: ${res.status} ${JSON.stringify(data)}`);
    return data;
  }

  return {
    url: CLOUD.url,
    backend,
    requests,
    up,
    down,
    dev,
    // A connection code of a new organisation: { code, display, org_name, ... }.
    newCode: (extra = {}) => dev("/dev/connection-codes", { new_org: true, ...extra }),
    async state() {
      return (await fetch(backend + "/dev/state")).json();
    },
    async stop() {
      await down();
      await stopProcess(child);
    },
  };
}

// The real agent with its data in `dir`, on a free local port (or `port`).
// Its start-at-sign-in entry, URL-scheme registration and sealing key go to
// folders inside `dir`, never to the user's own. `env` adds variables (DISPLAY).
export async function startAgent(dir, { port, args = [], env = {} } = {}) {
  port = port || (await freePort());
  const uiFile = path.join(dir, "ui.json");
  const before = fs.existsSync(uiFile) ? fs.statSync(uiFile).mtimeMs : 0;
  const child = spawn(AGENT, ["--config", path.join(dir, "agent.json"), "--port", String(port), "--background", ...args], {
    stdio: "ignore",
    env: agentEnv(dir, env),
  });
  const info = await waitFor("the agent's ui.json", () => {
    if (child.exitCode !== null) throw new Error("the agent exited with " + child.exitCode + "; see " + path.join(dir, "agent.log"));
    if (!fs.existsSync(uiFile) || fs.statSync(uiFile).mtimeMs === before) return null;
    try {
      const data = JSON.parse(fs.readFileSync(uiFile, "utf8"));
      return data.port === port && data.key ? data : null;
    } catch {
      return null;
    }
  });
  // ui.json is written once the port is open; the first answer proves it serves.
  await waitFor("the agent's page", async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/favicon.ico`)).status === 204;
    } catch {
      return false;
    }
  });
  return {
    port,
    key: info.key,
    dir,
    url: `http://127.0.0.1:${port}/?k=${info.key}`,
    stop: () => stopProcess(child),
  };
}

function agentEnv(dir, extra) {
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(dir, "xdg-config"), XDG_DATA_HOME: path.join(dir, "xdg-data"), ...extra };
  return env;
}

// A second start of the program with the same data folder and port; it hands
// its arguments to the running agent and exits.
export async function runSecondStart(agent, args) {
  const child = spawn(AGENT, ["--config", path.join(agent.dir, "agent.json"), "--port", String(agent.port), "--background", ...args], {
    stdio: "ignore",
    env: agentEnv(agent.dir, {}),
  });
  const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
  const [code] = await once(child, "exit");
  clearTimeout(timer);
  return code;
}

let browser = null;
// Playwright starts Chromium with a fresh profile folder of its own each time.
export async function launchBrowser() {
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return browser;
}
export async function closeBrowser() {
  if (browser) await browser.close();
  browser = null;
}

// One test's world: a fresh data folder, the stand-in, the agent, and a page
// in a fresh browser context. Everything is stopped when the test ends.
// `prepare(dir)` runs before the agent starts (to seed its data folder).
export async function setup(t, { width = 1040, height = 780, colorScheme = "light", open = true, prepare, permissions, env } = {}) {
  const dir = tempDir(t.name);
  if (prepare) await prepare(dir);
  const cloud = await startCloud(dir);
  let agent;
  try {
    agent = await startAgent(dir, { env });
  } catch (e) {
    await cloud.stop();
    throw e;
  }
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, locale: "es-ES", permissions });
  context.setDefaultTimeout(10000);
  const page = await context.newPage();
  const apiCalls = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith("/api/")) apiCalls.push({ method: r.method(), path: u.pathname, body: r.postData() });
  });
  // A script error in the page fails the test that met it.
  const scriptErrors = [];
  context.on("weberror", (e) => scriptErrors.push(e.error().message));
  // So does anything the page's Content-Security-Policy blocked.
  const policyViolations = [];
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      console.error("policy violation: " + e.effectiveDirective + " " + (e.blockedURI || "inline") + " " + e.sourceFile + ":" + e.lineNumber);
    });
  });
  context.on("console", (m) => {
    if (m.type() === "error" && /policy violation|Content Security Policy/.test(m.text())) policyViolations.push(m.text());
  });
  const world = { dir, cloud, agent, context, page, apiCalls, policyViolations };
  t.after(async () => {
    await context.close().catch(() => {});
    await world.agent.stop();
    await cloud.stop();
    if (!process.env.VELOTRAND_E2E_KEEP) fs.rmSync(dir, { recursive: true, force: true });
    if (scriptErrors.length) throw new Error("script errors in the page: " + scriptErrors.join("; "));
    if (policyViolations.length) throw new Error("blocked by the page's policy: " + policyViolations.join("; "));
  });
  if (open) await page.goto(agent.url);
  return world;
}

export async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + ".png") });
}

// ---- Helpers shared by the connected screen's tests ----

export const text = (page, sel) => page.locator(sel).first().textContent();
export const shown = (page, sel) => page.locator(sel).first().isVisible();
export const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

// Connects the PC from the welcome screen with a code of a new organisation;
// returns the code and the PC's id in the stand-in.
export async function connect(w) {
  const code = await w.cloud.newCode();
  await w.page.locator("#login").waitFor();
  await w.page.fill("#code", code.display);
  await w.page.click("#do-pair");
  await w.page.locator("#v-home").waitFor();
  const pc = (await w.cloud.state()).pcs.find((p) => p.org_id === code.org_id);
  return { ...code, pcId: pc.id };
}

export async function openOptions(page) {
  if ((await page.getAttribute("#options-head", "aria-expanded")) !== "true") await page.click("#options-head");
}

// A request to the local API from outside the page's own code, as the tray
// menu or another window would make it: the page learns of it by polling.
export function api(page, method, path, body) {
  return page.evaluate(async ([method, path, body]) => {
    const token = document.querySelector('meta[name="agent-token"]').content;
    const res = await fetch(path, {
      method,
      headers: { "X-Agent-Token": token, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  }, [method, path, body]);
}

// Links a phone in the stand-in with a fresh link code of this PC.
export async function linkPhone(page, cloud, name) {
  const { code } = await api(page, "POST", "/api/link-code");
  return cloud.dev("/dev/phones/link", { code, name });
}

// The phone ids the agent reports as followed.
export const linkedNames = (page) => inPage(page, ({ st }) => ((st.live && st.live.linked) || []).map((p) => p.name));

// Runs `fn(m)` in the page, where `m` holds the exports of the page's own
// modules (the state, the API client, the linking view and the formats) as
// they stand when the call starts.
export async function inPage(page, fn, arg) {
  const modules = await page.evaluateHandle(async () => {
    const main = document.querySelector('script[type="module"]').src;
    const names = ["state.js", "api.js", "link.js", "format.js"];
    const loaded = await Promise.all(names.map((name) => import(new URL(name, main).href)));
    return Object.assign({}, ...loaded);
  });
  try {
    return await modules.evaluate(fn, arg);
  } finally {
    await modules.dispose();
  }
}

// A display of its own for the test (Xvfb), with a small window whose text
// field has the keyboard focus; `typed()` is what reached the field when Enter
// was pressed, "" before. Null when Xvfb or Python's tkinter is missing.
export async function startDesk(t, dir, title) {
  if (!fs.existsSync("/usr/bin/Xvfb")) return null;
  const number = 90 + Math.floor(Math.random() * 800);
  const display = ":" + number;
  const xvfb = spawn("/usr/bin/Xvfb", [display, "-screen", "0", "800x600x24", "-nolisten", "tcp"], { stdio: "ignore" });
  t.after(() => stopProcess(xvfb));
  const socket = "/tmp/.X11-unix/X" + number;
  await waitFor("Xvfb", () => {
    if (xvfb.exitCode !== null) throw new Error("Xvfb exited with " + xvfb.exitCode);
    return fs.existsSync(socket);
  });
  const out = path.join(dir, "typed.txt");
  const script = [
    "import sys, tkinter as tk",
    "out, title = sys.argv[1], sys.argv[2]",
    "root = tk.Tk()",
    "root.title(title)",
    "field = tk.Entry(root, width=40)",
    "field.pack()",
    "def enter(event):",
    "    open(out, 'w', encoding='utf-8').write(field.get())",
    "field.bind('<Return>', enter)",
    "def ready():",
    "    root.focus_force()",
    "    field.focus_set()",
    "    open(out + '.ready', 'w').write('1')",
    "root.after(300, ready)",
    "root.mainloop()",
  ].join("\n");
  const win = spawn("python3", ["-c", script, out, title], { stdio: "ignore", env: { ...process.env, DISPLAY: display } });
  t.after(() => stopProcess(win));
  try {
    await waitFor("the test window", () => {
      if (win.exitCode !== null) throw new Error("the test window exited with " + win.exitCode);
      return fs.existsSync(out + ".ready");
    });
  } catch (e) {
    return null;
  }
  return { display, typed: () => (fs.existsSync(out) ? fs.readFileSync(out, "utf8") : "") };
}
