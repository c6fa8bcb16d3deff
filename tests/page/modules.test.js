// How the page's modules fit together, read from their files: what each
// imports, what CMake builds into the program, and what importing one does.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, describe, test } from "node:test";

const PAGE = new URL("../../src/ui/page/", import.meta.url);
const read = (name) => readFileSync(new URL(name, PAGE), "utf8");
const html = read("index.html");
const scripts = readdirSync(PAGE).filter((f) => f.endsWith(".js")).sort();

// index.html's scripts: the one module the page starts from, and the classic
// scripts that run as they load.
const entry = /<script type="module" src="\/p\/\{\{Key\}\}\/([^"]+)">/.exec(html)[1];
const classic = [...html.matchAll(/<script src="\/p\/\{\{Key\}\}\/([^"]+)">/g)].map((m) => m[1]);
const modules = scripts.filter((f) => !classic.includes(f));

// Each module's imports: the page's own files, by name.
function importsOf(name) {
  const found = [];
  for (const m of read(name).matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s+"([^"]+)"|^\s*import\s+"([^"]+)"/gm)) {
    found.push(m[1] || m[2]);
  }
  return found;
}
const graph = new Map(modules.map((name) => [name, importsOf(name)]));

// A chain of imports that comes back to where it started, or null.
function findCycle() {
  const state = new Map();  // name -> "open" while on the path, "done" after
  const path = [];
  function visit(name) {
    if (state.get(name) === "done") return null;
    if (state.get(name) === "open") return path.slice(path.indexOf(name)).concat(name);
    state.set(name, "open");
    path.push(name);
    for (const dep of graph.get(name) || []) {
      const cycle = visit(dep.slice(2));
      if (cycle) return cycle;
    }
    path.pop();
    state.set(name, "done");
    return null;
  }
  for (const name of graph.keys()) {
    const cycle = visit(name);
    if (cycle) return cycle;
  }
  return null;
}

describe("the page's modules", () => {
  test("index.html starts from main.js; theme.js is its only classic script", () => {
    assert.equal(entry, "main.js");
    assert.deepEqual(classic, ["theme.js"]);
  });

  test("every import names a file of the page, relatively", () => {
    for (const [name, deps] of graph) {
      for (const dep of deps) {
        assert.match(dep, /^\.\/[a-z]+\.js$/, name + " imports " + dep);
        assert.ok(modules.includes(dep.slice(2)), name + " imports " + dep + ", which is not a module of the page");
      }
    }
  });

  test("imports go one way: no module reaches itself again", () => {
    const cycle = findCycle();
    assert.equal(cycle && cycle.join(" → "), null);
  });

  test("the navigation imports no view", () => {
    assert.deepEqual(graph.get("nav.js"), ["./dom.js", "./state.js"]);
  });

  test("every module is reached from main.js", () => {
    const reached = new Set();
    const walk = (name) => {
      if (reached.has(name)) return;
      reached.add(name);
      for (const dep of graph.get(name)) walk(dep.slice(2));
    };
    walk(entry);
    assert.deepEqual(modules.filter((name) => !reached.has(name)), []);
  });

  test("CMake builds every file of the page into the program, and only those", () => {
    const cmake = readFileSync(new URL("../../src/ui/CMakeLists.txt", import.meta.url), "utf8");
    const listed = /set\(page_files\s+([^)]*)\)/.exec(cmake)[1].split(/\s+/).filter(Boolean).sort();
    const files = readdirSync(PAGE).sort();
    assert.deepEqual(listed, files);
  });
});

describe("importing a module touches neither the page nor the network", () => {
  // Node has no document, window or localStorage: a module that reads one as
  // it loads fails to load. Requests and timers are recorded.
  const started = [];
  const saved = { fetch: globalThis.fetch, setTimeout: globalThis.setTimeout, setInterval: globalThis.setInterval };
  globalThis.fetch = (...args) => { started.push(["fetch", String(args[0])]); return new Promise(() => {}); };
  globalThis.setTimeout = (...args) => { started.push(["setTimeout"]); return saved.setTimeout(...args); };
  globalThis.setInterval = (...args) => { started.push(["setInterval"]); return saved.setInterval(...args); };
  after(() => Object.assign(globalThis, saved));

  for (const name of modules.filter((m) => m !== entry)) {
    test(name, async () => {
      started.length = 0;
      await import(new URL(name, PAGE).href);
      assert.deepEqual(started, []);
    });
  }
});
