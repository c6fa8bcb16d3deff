// POST /api/settings with the scan rules, and the typing test with a template.

#include "support/local_api.h"

namespace velotrand::testing {
namespace {

using base::json::Value;

// Picks out the five scan rules, so that a comparison ignores whatever else the settings hold.
Value rulesOf(const Value& settings) {
  return {{"template", settings["template"]},
          {"group_separator", settings["group_separator"]},
          {"group_separator_text", settings["group_separator_text"]},
          {"repeat_ms", settings["repeat_ms"]},
          {"sound", settings["sound"]}};
}

// Builds an expected value with the same keys in the same order as rulesOf, so the two can be
// compared whole.
Value rules(const char* tmpl, const char* separator, const char* text, int repeat, const char* sound) {
  return {{"template", tmpl},
          {"group_separator", separator},
          {"group_separator_text", text},
          {"repeat_ms", repeat},
          {"sound", sound}};
}

using ScanRulesApi = LocalApi;

// The cases build on each other, because nothing resets the store between them. A key missing from
// a request keeps its saved value: the third body sends only the separator and its text, yet the
// template from the second is still expected.
TEST_F(ScanRulesApi, SavesEachRuleAndReportsIt) {
  struct Case {
    const char* body;
    // The full set of rules after this request, not just the ones it sent. A repeat time out of
    // range is pulled to the nearest bound: 99999 is saved as 10000 and -1 as 0. An empty
    // separator text is a valid choice and is kept.
    Value saved;
  } cases[] = {
      {"{}", rules("{valor}", "drop", "{GS}", 0, "off")},
      {R"({"template":"{valor}{tab}{cantidad}{enter}"})",
       rules("{valor}{tab}{cantidad}{enter}", "drop", "{GS}", 0, "off")},
      {R"({"group_separator":"text","group_separator_text":"<GS>"})",
       rules("{valor}{tab}{cantidad}{enter}", "text", "<GS>", 0, "off")},
      {R"({"repeat_ms":800,"sound":"errors"})", rules("{valor}{tab}{cantidad}{enter}", "text", "<GS>", 800, "errors")},
      {R"({"repeat_ms":99999,"sound":"all","group_separator":"keys"})",
       rules("{valor}{tab}{cantidad}{enter}", "keys", "<GS>", 10000, "all")},
      {R"({"repeat_ms":-1,"group_separator_text":"","template":"REF-{valor}"})",
       rules("REF-{valor}", "keys", "", 0, "all")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply = Post("/api/settings", c.body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(rulesOf(reply.json), c.saved);
    // A second read through the state report shows that the reply did not merely echo the request.
    EXPECT_EQ(rulesOf(State()["settings"]), c.saved) << "the state report carries them";
  }
}

TEST_F(ScanRulesApi, AWrongValueIsRefusedWithItsSentenceAndNothingIsSaved) {
  // Saves rules that differ from the defaults first, so a refusal that reset the settings would be
  // noticed as well as one that saved part of a request.
  ASSERT_EQ(Post("/api/settings", R"({"template":"{valor}{enter}","sound":"errors"})").status, 200);
  const config::Settings before = store->Settings();
  const std::string unknown =
      "La plantilla tiene un campo desconocido: «{precio}». Use {valor}, {cantidad}, {tipo}, {telefono}, {sesion}, "
      "{fecha}, {hora}, {tab} o {enter}; para una llave escriba {{ o }}. No se guardó nada.";
  const std::string noValue = "La plantilla debe incluir {valor}. No se guardó nada.";
  const std::string notText = "La plantilla debe ser un texto con {valor}. No se guardó nada.";
  const std::string separator =
      "El separador de grupos (GS) debe ser «drop» (quitarlo), «text» (escribir un texto) o «keys» (Ctrl+]). "
      "No se guardó nada.";
  const std::string separatorText =
      "El texto en lugar del separador de grupos admite hasta 10 caracteres, sin caracteres de control. "
      "No se guardó nada.";
  // Only a wrong type or a fraction gets this sentence; whole numbers out of range are clamped
  // instead, as the test above shows.
  const std::string repeat =
      "El filtro de repetidos debe ser un número entero de milisegundos, de 0 (apagado) a 10000. No se guardó nada.";
  const std::string sound = "El sonido debe ser «off», «errors» o «all». No se guardó nada.";
  struct Case {
    const char* body;
    // Refers to the strings above, which outlive the array.
    const std::string& error;
  } cases[] = {
      {R"({"template":"{valor}{precio}"})", unknown},
      {R"({"template":"{cantidad}","sound":"all"})", noValue},
      {R"({"template":""})", noValue},
      {R"({"template":7})", notText},
      {R"({"group_separator":"TEXT"})", separator},
      {R"({"group_separator":null,"group_separator_text":"demasiado largo"})", separatorText},
      {R"({"group_separator_text":"a\u0009b"})", separatorText},
      {R"({"repeat_ms":"500"})", repeat},
      {R"({"repeat_ms":0.5})", repeat},
      {R"({"sound":"siempre"})", sound},
      {R"({"paused":true,"template":"{valor}","sound":1})", sound},
  };
  // Several bodies pair a good value with a bad one, such as a valid pause and template next to a
  // numeric sound, to show that a request is saved whole or not at all. The separator name is
  // case-sensitive, so "TEXT" fails. A null separator draws no complaint of its own: that body is
  // refused for its text, 15 characters where 10 are allowed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply = Post("/api/settings", c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.Error(), c.error);
    // Compares the complete settings, so a change outside the scan rules would show too.
    EXPECT_EQ(store->Settings(), before) << "nothing of the request is saved";
  }
}

TEST_F(ScanRulesApi, TheTypingTestTypesThroughTheTemplateAndSaysWhatWasTyped) {
  // Gives the fake desktop an active window for the text to go to.
  desktop.Focus({0x300, 77, 0, "Inventario"});
  ASSERT_EQ(Post("/api/settings", R"({"template":"{valor}{tab}{cantidad}"})").status, 200);
  const ApiReply reply = Post("/api/test", R"({"seconds":0})");
  EXPECT_EQ(reply.json["outcome"], "typed") << reply.body;
  // The template becomes the sample value, a tab and the quantity 3. It has no {enter}, yet Enter
  // still ends the typing, and the message below names it apart from the quoted text.
  EXPECT_EQ(desktop.Typed(), "PRUEBA-VELOTRAND-ÑÁ⇥3⏎");
  EXPECT_EQ(reply.json["message"],
            "Se escribió «PRUEBA-VELOTRAND-ÑÁ⇥3» + Enter en la ventana activa: revise que llegó completo.");
}

}  // namespace
}  // namespace velotrand::testing
