// The linking view's texts, computed in Node.
process.env.TZ = "Europe/Madrid";

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { codeText, countdownText, newPhoneText, noPhonesText, unlinkTexts, validSeconds } from "../../src/ui/page/link.js";

describe("the link code", () => {
  test("reads as four characters, a dash and the rest", () => {
    const cases = [["K7Q2M9XA", "K7Q2-M9XA"], ["AB12", "AB12-"], [12345678, "1234-5678"], [undefined, "-"], ["", "-"]];
    for (const [code, want] of cases) assert.equal(codeText(code), want, String(code));
  });

  test("is valid 15 minutes unless the cloud says, never less than one", () => {
    const cases = [[600, 600], ["120", 120], [60, 60], [59, 60], [1, 60], [0, 900], [undefined, 900], ["pronto", 900], [-30, 60]];
    for (const [given, want] of cases) assert.equal(validSeconds(given), want, String(given));
  });

  test("counts down in minutes and seconds beside the clock time when it ends", () => {
    const ends = new Date(2024, 4, 10, 9, 5, 40).getTime();
    const cases = [[899, "en 14:59 (a las 09:05)"], [65, "en 1:05 (a las 09:05)"], [60, "en 1:00 (a las 09:05)"], [6, "en 0:06 (a las 09:05)"]];
    for (const [seconds, want] of cases) assert.equal(countdownText(seconds, ends), want, String(seconds));
  });
});

describe("the linked phones", () => {
  test("an empty list says whether the PC writes anything at all", () => {
    assert.equal(noPhonesText(false), "Aún no hay ningún teléfono vinculado: esta PC no escribe nada.");
    assert.equal(noPhonesText(true),
      "Ningún teléfono vinculado uno por uno, pero esta PC escribe lo de todos los teléfonos de la empresa (Opciones › Teléfonos).");
  });

  test("unlinking says what stays written when every phone is followed, with the name cut to 40 characters", () => {
    const long = "Lector del almacén de la calle Mayor número 25";
    const cut = "Lector del almacén de la calle Mayor nú…";
    assert.deepEqual(unlinkTexts("Lector de Ana", false), {
      title: "¿Desvincular «Lector de Ana»?",
      body: "Lo que escanee dejará de escribirse en esta PC. Para volver a vincularlo, escanee el QR de esta pantalla desde el teléfono.",
      done: "«Lector de Ana» se desvinculó: lo que escanee ya no se escribe en esta PC.",
    });
    assert.deepEqual(unlinkTexts(long, true), {
      title: "¿Desvincular «" + cut + "»?",
      body: "Sale de la lista de esta PC, pero lo que escanee se seguirá escribiendo aquí porque está activado «Escribir lo de todos los teléfonos de la empresa» (Opciones › Teléfonos).",
      done: "«" + cut + "» salió de la lista; esta PC sigue escribiendo lo de todos los teléfonos.",
    });
  });

  test("a phone is announced only when it joins a list known before", () => {
    const ana = { id: "ph_1", name: "Lector de Ana" }, luis = { id: "ph_2", name: "Luis" };
    const cases = [
      [null, [ana], ""],
      [[], [], ""],
      [["ph_1"], [ana], ""],
      [["ph_1", "ph_2"], [ana], ""],
      [[], [ana], "Listo: «Lector de Ana» quedó vinculado y ya escribe en esta PC."],
      [["ph_1"], [ana, luis], "Listo: «Luis» quedó vinculado y ya escribe en esta PC."],
      // A phone renamed in the panel keeps its id: it is not news.
      [["ph_2"], [{ id: "ph_2", name: "Luis (caja 2)" }], ""],
    ];
    for (const [known, phones, want] of cases) assert.equal(newPhoneText(known, phones), want, JSON.stringify([known, phones]));
  });
});
