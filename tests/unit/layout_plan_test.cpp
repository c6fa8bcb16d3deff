// Planning keys mode against fake layouts: what goes as a key, with which modifiers, and
// what falls back to a character.

#include <gtest/gtest.h>

#include "support/fake_layout.h"
#include "typer/layout.h"

namespace velotrand::typer {
namespace {

using testing::SpanishLayout;

// Builds the expected key for a character the layout can type: its UTF-16 unit, virtual key, scan
// code and modifiers. The final true marks it as planned for the layout, as planOn asks for.
Key layoutKey(char16_t unit, std::uint16_t vk, std::uint16_t scan, std::uint8_t modifiers = 0) {
  return {static_cast<std::uint16_t>(unit), vk, scan, modifiers, true};
}
// The fallback form: virtual key and scan code are 0, so only the unit says what to type, yet the
// mark for the layout stays set.
Key character(char16_t unit) { return {static_cast<std::uint16_t>(unit), 0, 0, 0, true}; }
const Key kEnter{0, kVirtualEnter, 0x1C, 0, true};
const Key kTab{0, kVirtualTab, 0x0F, 0, true};

// Plans the value with layoutKeys on and then resolves it against the layout, the two steps the
// tests below need together.
std::vector<Key> planOn(const Layout& layout, std::string_view value, std::string_view suffix = "none") {
  return LayoutKeys(Plan(value, suffix, {.layoutKeys = true}), layout);
}

TEST(LayoutPlan, SpanishLayoutTypesWithShiftAndAltGrAndFallsBackForDeadKeys) {
  struct Case {
    const char* name;
    // Split into UTF-16 units when planned, so 😀 gives two keys, 0xD83D and 0xDE00, both sent as
    // characters.
    std::string value;
    // With Caps Lock on, letters swap their Shift: A loses it, b and ñ gain it, Ç loses it. The
    // semicolon keeps its Shift and the digit and hyphen stay plain, because Caps Lock doesn't act
    // on those keys.
    bool capsLock;
    std::vector<Key> keys;
  } cases[] = {
      {"the test value",
       "Ab-1@ñ;Ç",
       false,
       {layoutKey(u'A', 'A', 0x1E, kShift), layoutKey(u'b', 'B', 0x30), layoutKey(u'-', 0xBD, 0x35),
        layoutKey(u'1', '1', 0x02), layoutKey(u'@', '2', 0x03, kAltGr), layoutKey(u'ñ', 0xC0, 0x27),
        layoutKey(u';', 0xBC, 0x33, kShift), layoutKey(u'Ç', 0xBF, 0x2B, kShift), kEnter}},
      {"Caps Lock turns Shift round only where it acts",
       "Ab-1@ñ;Ç",
       true,
       {layoutKey(u'A', 'A', 0x1E), layoutKey(u'b', 'B', 0x30, kShift), layoutKey(u'-', 0xBD, 0x35),
        layoutKey(u'1', '1', 0x02), layoutKey(u'@', '2', 0x03, kAltGr), layoutKey(u'ñ', 0xC0, 0x27, kShift),
        layoutKey(u';', 0xBC, 0x33, kShift), layoutKey(u'Ç', 0xBF, 0x2B), kEnter}},
      {"dead keys and composed letters go as characters",
       "´^`¨áü",
       false,
       {character(u'´'), character(u'^'), character(u'`'), character(u'¨'), character(u'á'), character(u'ü'), kEnter}},
      {"AltGr symbols",
       "#€[}\\",
       false,
       {layoutKey(u'#', '3', 0x04, kAltGr), layoutKey(u'€', '5', 0x06, kAltGr), layoutKey(u'[', 0xBA, 0x1A, kAltGr),
        layoutKey(u'}', 0xBF, 0x2B, kAltGr), layoutKey(u'\\', 0xDC, 0x29, kAltGr), kEnter}},
      {"what the layout lacks, and surrogate pairs",
       "ß😀",
       false,
       {character(u'ß'), character(0xD83D), character(0xDE00), kEnter}},
  };
  // The suffix "enter" is what puts kEnter at the end of each expected list.
  for (const auto& c : cases) {
    EXPECT_EQ(planOn(SpanishLayout(c.capsLock), c.value, "enter"), c.keys) << c.name;
  }
}

// An approximate layout (as Wine's can be) names the N key for ñ and Shift+2 for @: the
// round trip catches both and nothing is changed.
TEST(LayoutPlan, AKeyThatDoesNotTypeTheCharacterIsNotUsed) {
  auto layout = SpanishLayout();
  layout.Name(u'ñ', {'N', 0x31, 0});
  layout.Name(u'@', {'2', 0x03, kShift});
  // The named keys really type n and the double quote, which is why ñ and @ fall back to
  // characters while those two still go as keys.
  EXPECT_EQ(planOn(layout, "ñ@n\""), (std::vector<Key>{character(u'ñ'), character(u'@'), layoutKey(u'n', 'N', 0x31),
                                                       layoutKey(u'"', '2', 0x03, kShift)}));
}

TEST(LayoutPlan, BreaksAndSuffixesGetTheirScanCodes) {
  // The pair \r\n counts as one break and gives a single Enter; the last Tab is the suffix, not
  // part of the value.
  const auto keys = LayoutKeys(Plan("a\tb\r\n", "tab", {.breaksAsKeys = true, .layoutKeys = true}), SpanishLayout());
  EXPECT_EQ(keys, (std::vector<Key>{layoutKey(u'a', 'A', 0x1E), kTab, layoutKey(u'b', 'B', 0x30), kEnter, kTab}));
}

TEST(LayoutPlan, OnlyKeysMarkedForTheLayoutAreTouchedButEnterAndTabAlwaysGetTheirScanCodes) {
  const auto keys = Plan("Ab", "none");
  // Without layoutKeys the letters carry no mark, and with no Enter or Tab in the plan the list
  // comes back unchanged.
  EXPECT_EQ(LayoutKeys(keys, SpanishLayout()), keys);
  const Key a{u'a', 0, 0, 0, false};
  const Key enter{0, kVirtualEnter, 0x1C, 0, false};
  const Key tab{0, kVirtualTab, 0x0F, 0, false};
  EXPECT_EQ(LayoutKeys(Plan("a\tb", "enter", {.breaksAsKeys = true}), SpanishLayout(false)),
            (std::vector<Key>{a, tab, {u'b', 0, 0, 0, false}, enter}));
  // The letter alone needs no layout here; the Tab of the suffix does, for its scan code.
  EXPECT_TRUE(NeedsLayout(Plan("a", "tab")));
  EXPECT_FALSE(NeedsLayout(Plan("a", "none")));
}

TEST(LayoutPlan, ACachedLayoutAsksOncePerCharacter) {
  auto inner = std::make_unique<testing::FakeLayout>(SpanishLayout());
  // Taken before the move below: the pointer changes owner but the layout stays where it is, so
  // its lookups can still be counted while cached lives.
  const testing::FakeLayout& counted = *inner;
  const CachedLayout cached(std::move(inner));
  const auto first = planOn(cached, "ABAB-ñ");
  const int lookups = counted.lookups();
  // The second value is the first without its leading A, so its keys must equal the first list
  // from its second entry on.
  EXPECT_EQ(planOn(cached, "BAB-ñ"), std::vector<Key>(first.begin() + 1, first.end()));
  EXPECT_EQ(counted.lookups(), lookups) << "the second value is answered from the cache";
}

}  // namespace
}  // namespace velotrand::typer
