#include <gtest/gtest.h>

#include "typer/typer.h"

namespace velotrand::typer {
namespace {

Key unit(char16_t u) { return {static_cast<std::uint16_t>(u), 0}; }
const Key kTab{0, kVirtualTab};
const Key kEnter{0, kVirtualEnter};

// A value and suffix, and the keys they must plan to.
struct PlanCase {
  const char* name;
  std::string value;
  std::string suffix;
  std::vector<Key> keys;
};

TEST(Plan, TurnsValueAndSuffixIntoKeys) {
  const PlanCase cases[] = {
      {"letters then Enter", "AB", "enter", {unit(u'A'), unit(u'B'), kEnter}},
      {"letters then Tab", "AB", "tab", {unit(u'A'), unit(u'B'), kTab}},
      {"no suffix", "AB", "none", {unit(u'A'), unit(u'B')}},
      {"empty value types only Enter", "", "enter", {kEnter}},
      {"empty value without suffix is nothing", "", "none", {}},
      {"tab, CR and LF inside are dropped", "a\tb\r\nc", "none", {unit(u'a'), unit(u'b'), unit(u'c')}},
      {"a break at the end is dropped before the suffix",
       "a\tb\r\nc\n",
       "enter",
       {unit(u'a'), unit(u'b'), unit(u'c'), kEnter}},
      {"other controls and DEL dropped, C1 kept",
       "\x01x\x1f\x7fy\xc2\x85",
       "none",
       {unit(u'x'), unit(u'y'), unit(u'\u0085')}},
      {"accents are one unit each", "éÑ", "none", {unit(u'é'), unit(u'Ñ')}},
      {"emoji is a surrogate pair", "😀", "enter", {unit(0xD83D), unit(0xDE00), kEnter}},
      {"Enter with a capital adds nothing", "A", "Enter", {unit(u'A')}},
      {"TAB in capitals adds nothing", "A", "TAB", {unit(u'A')}},
      {"bad bytes become U+FFFD",
       "a\xff\xe2\x82"
       "b",
       "none",
       {unit(u'a'), unit(0xFFFD), unit(0xFFFD), unit(0xFFFD), unit(u'b')}},
  };
  for (const auto& c : cases) EXPECT_EQ(Plan(c.value, c.suffix), c.keys) << c.name;
}

TEST(PlanBreaks, TabsAndLineBreaksBecomeKeysWhenAsked) {
  const PlanCase cases[] = {
      {"tab", "a\tb", "none", {unit(u'a'), kTab, unit(u'b')}},
      {"CR, LF and CR LF are one Enter each",
       "1\r2\n3\r\n4",
       "none",
       {unit(u'1'), kEnter, unit(u'2'), kEnter, unit(u'3'), kEnter, unit(u'4')}},
      {"LF CR is two", "1\n\r2", "none", {unit(u'1'), kEnter, kEnter, unit(u'2')}},
      {"blank lines are kept", "1\r\n\r\n2", "none", {unit(u'1'), kEnter, kEnter, unit(u'2')}},
      {"a break at the end comes before the suffix", "x\r\n", "tab", {unit(u'x'), kEnter, kTab}},
      {"other controls are still dropped",
       "\x01"
       "a\x1b\x7f\tb\x0b",
       "none",
       {unit(u'a'), kTab, unit(u'b')}},
      {"a multi-field code",
       "Juan\tPérez\t42\r\n",
       "enter",
       {unit(u'J'), unit(u'u'), unit(u'a'), unit(u'n'), kTab, unit(u'P'), unit(u'é'), unit(u'r'), unit(u'e'),
        unit(u'z'), kTab, unit(u'4'), unit(u'2'), kEnter, kEnter}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plan(c.value, c.suffix, {.breaksAsKeys = true}), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace velotrand::typer
