// What the options show of the stored settings, computed in Node.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { archiveDesc, nearestDelay, phonesText, shownSettings, testWaitText, typedMonths } from "../../src/ui/page/options.js";

describe("the stored settings in the options' controls", () => {
  test("an agent that stores nothing shows the defaults", () => {
    assert.deepEqual(shownSettings({}), {
      "s-suffix": "enter", "s-delay": "0", "s-filter": "", "s-mode": "auto", "s-breaks": "drop", "s-suffix-delay": "0",
      "s-template": "{valor}", "s-gs": "drop", "s-gs-text": "{GS}", "s-repeat": "0", "s-sound": "off", "s-archive": "13",
    });
  });

  test("stored values show as they are, delays as the nearest the list offers", () => {
    assert.deepEqual(shownSettings({
      suffix: "tab", key_delay_ms: 30, window_filter: "Excel", typing_mode: "keys", value_breaks: "keep", suffix_delay_ms: 300,
      template: "REF-{valor}{tab}", group_separator: "text", group_separator_text: "", repeat_ms: 1000, sound: "errors",
      archive_months: 0,
    }), {
      "s-suffix": "tab", "s-delay": "25", "s-filter": "Excel", "s-mode": "keys", "s-breaks": "keep", "s-suffix-delay": "250",
      "s-template": "REF-{valor}{tab}", "s-gs": "text", "s-gs-text": "", "s-repeat": "1000", "s-sound": "errors", "s-archive": "0",
    });
  });

  test("a delay shows as the nearest offered; a tie goes to the smaller", () => {
    const keys = [[0, 0], [5, 0], [10, 10], [30, 25], [75, 50], [150, 100], [1000, 200], [-5, 0], ["50", 50], ["x", 0], [undefined, 0]];
    for (const [ms, want] of keys) assert.equal(nearestDelay(ms), want, "key delay " + ms);
    const suffix = [[50, 0], [51, 100], [175, 100], [176, 250], [375, 250], [750, 500], [1500, 1000], [99999, 2000]];
    for (const [ms, want] of suffix) assert.equal(Number(shownSettings({ suffix_delay_ms: ms })["s-suffix-delay"]), want, "suffix delay " + ms);
    const repeat = [[0, 0], [200, 0], [300, 500], [750, 500], [1499, 1000], [3000, 2000], [3600, 5000], [7500, 5000], [60000, 10000]];
    for (const [ms, want] of repeat) assert.equal(Number(shownSettings({ repeat_ms: ms })["s-repeat"]), want, "repeats " + ms);
  });
});

test("the phones line names the linked phones, or says why there are none", () => {
  const cases = [
    [{ status: "connected", linked: [{ id: "a", name: "Ana" }, { id: "b", name: "Luis" }] }, "Ana, Luis"],
    [{ status: "offline", linked: [{ id: "a", name: "Ana" }] }, "Ana"],
    [{ status: "connected", linked: [] }, "Ninguno todavía."],
    [{ status: "connected" }, "Ninguno todavía."],
    [{ status: "offline" }, "Se verán en cuanto vuelva la conexión."],
    [{ status: "connecting", linked: [] }, "Se verán en cuanto vuelva la conexión."],
  ];
  for (const [live, want] of cases) assert.equal(phonesText(live), want, JSON.stringify(live));
});

test("the typing test counts the seconds down, then says it types", () => {
  const lines = [5, 4, 3, 2, 1, 0].map(testWaitText);
  assert.deepEqual(lines, [
    "Ponga el cursor en el programa de destino… 5",
    "Ponga el cursor en el programa de destino… 4",
    "Ponga el cursor en el programa de destino… 3",
    "Ponga el cursor en el programa de destino… 2",
    "Ponga el cursor en el programa de destino… 1",
    "Escribiendo…",
  ]);
});

describe("the months of history kept", () => {
  test("the field's description follows the number stored", () => {
    const cases = [
      [13, "Se guardan en esta PC los escaneos de los últimos 13 meses; 0: solo los últimos 1000. Se guarda con Enter o al salir del campo."],
      [1, "Se guardan en esta PC los escaneos del último mes; 0: solo los últimos 1000. Se guarda con Enter o al salir del campo."],
      [0, "Se guardan en esta PC solo los últimos 1000 escaneos. Con un número de meses, de 1 a 60, también los anteriores."],
    ];
    for (const [months, want] of cases) assert.equal(archiveDesc(months), want, String(months));
  });

  test("an emptied field saves nothing, never 0; any number goes to the agent, which judges it", () => {
    const cases = [["", null], ["  ", null], ["abc", null], ["0", 0], [" 24 ", 24], ["61", 61], ["-1", -1], ["2.5", 2.5]];
    for (const [text, want] of cases) assert.equal(typedMonths(text), want, JSON.stringify(text));
  });
});
