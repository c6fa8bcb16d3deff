// The local API client in Node: replies read into objects or sentences, and
// the polling of the state against a stand-in for the agent.
import assert from "node:assert/strict";
import { describe, mock, test } from "node:test";
import { call, failureText, getData, replyData, startPolling } from "../../src/ui/page/api.js";

describe("a reply", () => {
  test("a 2xx JSON object is the reply; any other body is an empty one", () => {
    const cases = [
      ['{"paired":true}', { paired: true }],
      ["", {}],
      ["<html>", {}],
      ["null", {}],
      ["[1,2]", {}],
      ['"texto"', {}],
    ];
    for (const [body, want] of cases) {
      for (const status of [200, 204, 299]) assert.deepEqual(replyData(status, body), want, status + " " + body);
    }
  });

  test("a failure says the server's sentence, else a general one with the status", () => {
    const cases = [
      [400, '{"error":"Escriba el código de conexión del panel."}', "Escriba el código de conexión del panel."],
      [500, '{"error":""}', "Velotrand no pudo hacerlo (error 500)."],
      [502, '{"error":42}', "Velotrand no pudo hacerlo (error 502)."],
      [404, "Not Found", "Velotrand no pudo hacerlo (error 404)."],
      [409, '["error"]', "Velotrand no pudo hacerlo (error 409)."],
      [304, "", "Velotrand no pudo hacerlo (error 304)."],
      [199, "{}", "Velotrand no pudo hacerlo (error 199)."],
    ];
    for (const [status, body, want] of cases) assert.throws(() => replyData(status, body), { message: want }, status + " " + body);
  });
});

test("the history's queries may answer a failure as plain text: the page says that sentence", () => {
  const cases = [
    [400, "La fecha «desde» no es válida: use AAAA-MM-DD.\n", "text/plain; charset=utf-8", "La fecha «desde» no es válida: use AAAA-MM-DD."],
    [400, '{"error":"Elija un resultado válido."}', "application/json", "Elija un resultado válido."],
    [400, '{"error":"Elija un resultado válido."}', "text/plain", "Elija un resultado válido."],
    [400, "   ", "text/plain", "Velotrand no pudo hacerlo (error 400)."],
    [500, "<html>fallo</html>", "text/html", "Velotrand no pudo hacerlo (error 500)."],
    [404, "Not Found", "", "Velotrand no pudo hacerlo (error 404)."],
  ];
  for (const [status, body, type, want] of cases) assert.equal(failureText(status, body, type), want, body);
});

// The agent as the page meets it: each request is recorded and answered by
// the next entry of `answers` (a Response, or an Error for a failed fetch).
function standIn() {
  const requests = [], answers = [];
  globalThis.document = { querySelector: (sel) => (sel === 'meta[name="agent-token"]' ? { content: "tok-1" } : null) };
  globalThis.location = { reload: () => requests.push("reload") };
  globalThis.fetch = async (path, init) => {
    requests.push({ method: init.method, path, token: init.headers["X-Agent-Token"], tag: init.headers["If-None-Match"] || "" });
    const next = answers.shift();
    if (next instanceof Error) throw next;
    return next;
  };
  return { requests, answers };
}
const json = (status, body, tag) =>
  new Response(status === 304 ? null : JSON.stringify(body), { status, headers: tag ? { ETag: tag } : {} });
const settle = () => new Promise((r) => setImmediate(r));

test("the state is read at once and every 1.5 s; an unchanged state is handed on only when the day changed", async () => {
  const { requests, answers } = standIn();
  mock.timers.enable({ apis: ["setInterval", "Date"], now: new Date(2024, 4, 10, 23, 59, 57).getTime() });
  try {
    const applied = [], failedFirst = [], failed = [];
    const tick = async () => { mock.timers.tick(1500); for (let i = 0; i < 5; i++) await settle(); };

    answers.push(json(200, { n: 1 }, '"e1"'));
    startPolling((s) => applied.push(s), (e) => failedFirst.push(e.message), (e) => failed.push(e.message));
    for (let i = 0; i < 5; i++) await settle();
    assert.deepEqual(requests, [{ method: "GET", path: "/api/state", token: "tok-1", tag: "" }]);
    assert.deepEqual(applied, [{ n: 1 }]);

    // The same state: the agent answers 304 to the tag, and nothing is handed on.
    answers.push(json(304));
    await tick();
    assert.deepEqual(requests.at(-1), { method: "GET", path: "/api/state", token: "tok-1", tag: '"e1"' });
    assert.equal(applied.length, 1);

    // A new day: «Hoy» became «Ayer», so the last state is handed on again.
    answers.push(json(304));
    await tick();
    assert.deepEqual(applied, [{ n: 1 }, { n: 1 }]);

    answers.push(json(200, { n: 2 }, '"e2"'));
    await tick();
    assert.deepEqual(applied.at(-1), { n: 2 });

    // A failed poll is reported; the next read is a whole one and is handed on.
    answers.push(new TypeError("fetch failed"));
    await tick();
    assert.deepEqual(failed, ["Velotrand no responde en esta PC. Si sigue así, ábralo otra vez desde su acceso directo."]);
    answers.push(json(200, { n: 2 }, '"e2"'));
    await tick();
    assert.equal(requests.at(-1).tag, "");
    assert.deepEqual(applied.at(-1), { n: 2 });
    assert.equal(applied.length, 4);
    assert.deepEqual(failedFirst, []);
  } finally {
    mock.timers.reset();
  }
});

test("a refused token reloads the page, which carries the current one", async () => {
  const { requests, answers } = standIn();
  answers.push(json(403, { error: "token" }));
  await assert.rejects(call("POST", "/api/settings", { paused: true }), { message: "Recargando…" });
  assert.equal(requests.at(-1), "reload");
});

test("a query of the history sends the token and throws the agent's plain sentence", async () => {
  const { requests, answers } = standIn();
  answers.push(new Response('{"events":[],"next":null}', { status: 200 }));
  assert.deepEqual(await getData("/api/history?from=2024-05-15"), { events: [], next: null });
  answers.push(new Response("El límite va de 1 a 1000.", { status: 400, headers: { "Content-Type": "text/plain; charset=utf-8" } }));
  await assert.rejects(getData("/api/history?limit=0"), { message: "El límite va de 1 a 1000." });
  assert.deepEqual(requests.map((r) => [r.method, r.path, r.token]), [
    ["GET", "/api/history?from=2024-05-15", "tok-1"],
    ["GET", "/api/history?limit=0", "tok-1"],
  ]);
});
