// POST /api/settings with the typing mode, the breaks inside a value and the suffix pause.

#include "support/local_api.h"

namespace velotrand::testing {
namespace {

using base::json::Value;

// Keeps just the three typing fields, so a comparison ignores the other settings.
Value typingOf(const Value& settings) {
  return {{"typing_mode", settings["typing_mode"]},
          {"value_breaks", settings["value_breaks"]},
          {"suffix_delay_ms", settings["suffix_delay_ms"]}};
}

using TypingSettingsApi = LocalApi;

// The cases run in order against one store, so an expectation includes what earlier bodies saved:
// the "keys" of the second case still stands in the fourth, whose body holds the pause alone. The
// empty first body shows the defaults. 99999 is brought down to 2000 and -5 up to 0, member names
// match whatever their letter case, and null leaves the saved value as it was. Moving a case
// changes what later ones must expect.
TEST_F(TypingSettingsApi, SavesClampsAndReports) {
  struct Case {
    const char* body;
    Value typing;
  } cases[] = {
      {"{}", {{"typing_mode", "auto"}, {"value_breaks", "drop"}, {"suffix_delay_ms", 0}}},
      {R"({"typing_mode":"keys"})", {{"typing_mode", "keys"}, {"value_breaks", "drop"}, {"suffix_delay_ms", 0}}},
      {R"({"value_breaks":"keys","suffix_delay_ms":250})",
       {{"typing_mode", "keys"}, {"value_breaks", "keys"}, {"suffix_delay_ms", 250}}},
      {R"({"suffix_delay_ms":99999})", {{"typing_mode", "keys"}, {"value_breaks", "keys"}, {"suffix_delay_ms", 2000}}},
      {R"({"SUFFIX_DELAY_MS":-5,"Typing_Mode":"unicode"})",
       {{"typing_mode", "unicode"}, {"value_breaks", "keys"}, {"suffix_delay_ms", 0}}},
      {R"({"typing_mode":null,"value_breaks":"drop"})",
       {{"typing_mode", "unicode"}, {"value_breaks", "drop"}, {"suffix_delay_ms", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply = Post("/api/settings", c.body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(typingOf(reply.json), c.typing);
    EXPECT_EQ(typingOf(State()["settings"]), c.typing) << "the state report carries them";
  }
  // The last body sent null for the mode, so this is the value saved one case earlier.
  EXPECT_EQ(store->Settings().TypingMode, "unicode");
}

TEST_F(TypingSettingsApi, AWrongValueIsRefusedWithItsSentenceAndNothingIsSaved) {
  ASSERT_EQ(Post("/api/settings", R"({"typing_mode":"keys","suffix_delay_ms":100})").status, 200);
  // The mode and pause just saved differ from the defaults, "auto" and 0, so a fall back to the
  // defaults would show as a change too.
  const config::Settings before = store->Settings();
  const std::string mode = "El modo de escritura debe ser «auto», «unicode» o «keys». No se guardó nada.";
  const std::string breaks =
      "Los saltos de línea y tabulaciones del código deben ser «drop» (quitarlos) o «keys» (escribirlos como "
      "teclas). No se guardó nada.";
  const std::string delay =
      "La pausa antes de Enter o Tab debe ser un número entero de milisegundos, de 0 a 2000. No se guardó nada.";
  struct Case {
    const char* body;
    const std::string& error;
  } cases[] = {
      {R"({"typing_mode":"teclas"})", mode},
      {R"({"typing_mode":"KEYS"})", mode},
      {R"({"typing_mode":1})", mode},
      {R"({"typing_mode":["keys"]})", mode},
      {R"({"value_breaks":"enter"})", breaks},
      {R"({"value_breaks":false})", breaks},
      {R"({"suffix_delay_ms":"300"})", delay},
      {R"({"suffix_delay_ms":1.5})", delay},
      {R"({"suffix_delay_ms":true})", delay},
      {R"({"suffix_delay_ms":1e30})", delay},
      {R"({"paused":true,"suffix":"tab","typing_mode":"unicode","value_breaks":"si"})", breaks},
  };
  // Values are matched exactly, so "KEYS" is refused although member names ignore case, and 1e30
  // is refused where 99999 is clamped. The last body puts valid fields beside its one wrong value,
  // and those must not be saved either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply = Post("/api/settings", c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.Error(), c.error);
    EXPECT_EQ(store->Settings(), before) << "nothing of the request is saved";
  }
}

TEST_F(TypingSettingsApi, TheTypingTestUsesTheChosenMode) {
  desktop.Focus({0x300, 77, 0, "Servidor - Conexión a Escritorio remoto", "TscShellContainerClass"});
  struct Case {
    const char* body;
    bool viaLayout;
  } cases[] = {
      {R"({"typing_mode":"keys"})", true},
      {R"({"typing_mode":"unicode"})", false},
      {R"({"typing_mode":"auto"})", true},
  };
  // The "unicode" case in the middle turns the flag false, so the true expected of "auto" for this
  // Remote Desktop window cannot be left over from "keys".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Post("/api/settings", c.body).status, 200);
    const ApiReply reply = Post("/api/test", R"({"seconds":0,"text":"Ab-1"})");
    EXPECT_EQ(reply.json["outcome"], "typed") << reply.body;
    EXPECT_EQ(desktop.LastSendViaLayout(), c.viaLayout);
  }
}

}  // namespace
}  // namespace velotrand::testing
