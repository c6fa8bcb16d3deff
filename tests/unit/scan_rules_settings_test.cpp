// The scan rules in agent.json: defaults, limits, and a file of this version in the one before.

#include <gtest/gtest.h>

#include "config/store.h"
#include "support/temp_dir.h"

namespace velotrand::config {
namespace {

using testing::WriteText;

// The scan rules of Settings in one comparable value, so a case can state all five and get a
// single pass or fail. The cases and rulesOf fill it by position, and the first three members are
// all strings: a swapped pair would still compile, so keep the order the same in all places.
struct Rules {
  std::string tmpl;
  std::string separator;
  std::string separatorText;
  std::int64_t repeatMs;
  std::string sound;

  bool operator==(const Rules&) const = default;
};

Rules rulesOf(const Settings& s) { return {s.Template, s.GroupSeparator, s.GroupSeparatorText, s.RepeatMs, s.Sound}; }

// Limits work field by field, and a value outside them does not make the file a damaged one:
// Notice stays empty. A repeat_ms of 20000 becomes 10000 and -4 becomes 0, while a template of 201
// characters, an unknown sound or an 11-character separator text gives way to the default. "KEYS"
// is refused as well, so these names count with their case. A null reads like a key that is
// absent.
TEST(ScanRulesSettings, LoadWithDefaultsAndAreBroughtWithinTheirLimits) {
  const Rules defaults{"{valor}", "drop", "{GS}", 0, "off"};
  struct Case {
    std::string text;
    Rules rules;
  } cases[] = {
      {R"({"settings":{"suffix":"tab","typing_mode":"keys"}})", defaults},
      {R"({"settings":{"template":"{valor}{tab}{cantidad}","group_separator":"keys","group_separator_text":"<>",)"
       R"("repeat_ms":1500,"sound":"all"}})",
       {"{valor}{tab}{cantidad}", "keys", "<>", 1500, "all"}},
      {R"({"settings":{"template":"","group_separator":"KEYS","group_separator_text":"once letras","repeat_ms":-4,)"
       R"("sound":"loud"}})",
       defaults},
      {R"({"settings":{"template":")" + std::string(201, 'x') + R"(","repeat_ms":20000}})",
       {"{valor}", "drop", "{GS}", 10000, "off"}},
      {R"({"settings":{"template":null,"group_separator":null,"repeat_ms":null,"sound":null}})", defaults},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    WriteText(dir / "agent.json", c.text);
    auto store = Store::Open(dir / "agent.json");
    ASSERT_TRUE(store);
    EXPECT_EQ(rulesOf((*store)->Settings()), c.rules) << c.text;
    EXPECT_EQ((*store)->Notice(), "") << c.text;
  }
}

// Out of range is corrected, but a wrong JSON type fails the whole decoding, even where the text
// would convert, as with "500".
TEST(ScanRulesSettings, AWrongTypeInTheFileIsADamagedFile) {
  for (const char* text :
       {R"({"settings":{"template":1}})", R"({"settings":{"repeat_ms":"500"}})", R"({"settings":{"sound":false}})"}) {
    EXPECT_FALSE(DecodeFile(text)) << text;
  }
}

// The version before reads the settings it knows, with its rule that unknown keys are ignored.
TEST(ScanRulesSettings, AFileOfThisVersionLoadsInTheOneBefore) {
  File file;
  file.Settings.Suffix = kSuffixTab;
  file.Settings.SuffixDelayMs = 250;
  // From here on come settings the older reader below does not name. They get values other than
  // their defaults, so the written file really has something to ignore.
  file.Settings.Template = "{valor}{tab}{cantidad}";
  file.Settings.GroupSeparator = kSeparatorKeys;
  file.Settings.RepeatMs = 700;
  file.Settings.Sound = kSoundAll;
  file.Settings.ArchiveMonths = 0;
  const auto root = base::json::DecodeDocument(EncodeFile(file));
  ASSERT_TRUE(root);
  Settings older;
  // This list of keys stands for the older version's reader. Adding a newer key here would take
  // away what the test proves.
  const auto read = base::json::ObjectReader((*root)["settings"])
                        .Field("suffix", older.Suffix)
                        .Field("key_delay_ms", older.KeyDelayMs)
                        .Field("window_filter", older.WindowFilter)
                        .Field("paused", older.Paused)
                        .Field("typing_mode", older.TypingMode)
                        .Field("value_breaks", older.ValueBreaks)
                        .Field("suffix_delay_ms", older.SuffixDelayMs)
                        .Result();
  ASSERT_TRUE(read);
  EXPECT_EQ(older.Suffix, "tab");
  EXPECT_EQ(older.SuffixDelayMs, 250);
}

}  // namespace
}  // namespace velotrand::config
