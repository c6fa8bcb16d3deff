// The typing mode, the breaks inside a value and the pause before the suffix in agent.json.

#include <gtest/gtest.h>

#include "config/store.h"
#include "support/temp_dir.h"

namespace velotrand::config {
namespace {

using testing::ReadText;
using testing::WriteText;

// The three settings under test as one value, so a single comparison covers them and shows that
// setting one leaves the others at their defaults.
struct Typing {
  std::string mode;
  std::string breaks;
  std::int64_t suffixDelayMs;

  bool operator==(const Typing&) const = default;
};

Typing typingOf(const Settings& s) { return {s.TypingMode, s.ValueBreaks, s.SuffixDelayMs}; }

TEST(TypingSettings, LoadWithDefaultsAndAreBroughtIntoRange) {
  // Values outside the rules are corrected, not refused: the delay is held to 0..2000, so 2001
  // loads as 2000 and -1 as 0, and an unknown word or null gives the default. Key names match in
  // any case, but the words do not: "KEYS" is unknown and becomes "auto".
  struct Case {
    const char* text;
    Typing typing;
  } cases[] = {
      {R"({"settings":{"suffix":"tab","key_delay_ms":10}})", {"auto", "drop", 0}},
      {"{}", {"auto", "drop", 0}},
      {R"({"settings":{"typing_mode":"keys","value_breaks":"keys","suffix_delay_ms":300}})", {"keys", "keys", 300}},
      {R"({"settings":{"Typing_Mode":"unicode","SUFFIX_DELAY_MS":2000}})", {"unicode", "drop", 2000}},
      {R"({"settings":{"typing_mode":"KEYS","value_breaks":"enter","suffix_delay_ms":2001}})", {"auto", "drop", 2000}},
      {R"({"settings":{"typing_mode":"","suffix_delay_ms":-1}})", {"auto", "drop", 0}},
      {R"({"settings":{"typing_mode":null,"value_breaks":null,"suffix_delay_ms":null}})", {"auto", "drop", 0}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    WriteText(dir / "agent.json", c.text);
    auto store = Store::Open(dir / "agent.json");
    ASSERT_TRUE(store);
    EXPECT_EQ(typingOf((*store)->Settings()), c.typing) << c.text;
    // A corrected value is not reported to the user: the notice stays empty.
    EXPECT_EQ((*store)->Notice(), "") << c.text;
  }
}

// Unlike a value out of range, a value of the wrong JSON type fails the whole file. The delay must
// be a whole number, so both "300" in quotes and 1.5 are refused.
TEST(TypingSettings, AWrongTypeInTheFileIsADamagedFile) {
  for (const char* text : {R"({"settings":{"typing_mode":1}})", R"({"settings":{"value_breaks":true}})",
                           R"({"settings":{"suffix_delay_ms":"300"}})", R"({"settings":{"suffix_delay_ms":1.5}})"}) {
    EXPECT_FALSE(DecodeFile(text)) << text;
  }
}

TEST(TypingSettings, SurviveASaveAndReopen) {
  testing::TempDir dir;
  {
    // This store ends with the inner scope, so the values checked after it come from a second
    // store opened on the saved file.
    auto store = *Store::Open(dir / "agent.json");
    // The update returns a result whose Error is empty on success, so a false value here means
    // that the save went through.
    ASSERT_FALSE(store
                     ->UpdateSettings([](Settings& s) {
                       s.TypingMode = kTypingKeys;
                       s.ValueBreaks = kBreaksKeys;
                       s.SuffixDelayMs = 150;
                     })
                     .Error);
  }
  auto reopened = *Store::Open(dir / "agent.json");
  EXPECT_EQ(typingOf(reopened->Settings()), (Typing{"keys", "keys", 150}));
}

// A version that knows only the first four settings reads them from a file of this one,
// with the same reader and its rule that unknown keys are ignored.
TEST(TypingSettings, AFileOfThisVersionLoadsInTheOneBefore) {
  File file;
  file.Settings.Suffix = kSuffixTab;
  file.Settings.KeyDelayMs = 25;
  file.Settings.TypingMode = kTypingKeys;
  file.Settings.ValueBreaks = kBreaksKeys;
  file.Settings.SuffixDelayMs = 500;
  // The file is encoded and then read as plain JSON, not through DecodeFile, which knows the newer
  // keys.
  const auto root = base::json::DecodeDocument(EncodeFile(file));
  ASSERT_TRUE(root);
  Settings older;
  // Only four keys are asked for; the three typing keys stay in the object unread, and Result must
  // not count them as an error.
  const auto read = base::json::ObjectReader((*root)["settings"])
                        .Field("suffix", older.Suffix)
                        .Field("key_delay_ms", older.KeyDelayMs)
                        .Field("window_filter", older.WindowFilter)
                        .Field("paused", older.Paused)
                        .Result();
  ASSERT_TRUE(read);
  EXPECT_EQ(older.Suffix, "tab");
  EXPECT_EQ(older.KeyDelayMs, 25);
}

}  // namespace
}  // namespace velotrand::config
