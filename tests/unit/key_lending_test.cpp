// The rule for lending spare keycodes to characters: a program that handles its key presses
// late still reads every character, because a keycode is bound anew only once it has been
// quiet; and keycodes are bound anew only when a value needs more characters than the pool.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "typer/key_lending.h"

namespace velotrand::typer {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuiet = 500ms;

// A keyboard mapping that remembers each binding with its time, and the key presses with
// the time they reached the display. Sleeping moves the clock.
class fakeKeyboard final : public SpareKeyboard {
 public:
  explicit fakeKeyboard(testing::FakeClock& clock) : clock_(clock) {}

  void Bind(Keycode code, Keysym keysym) override {
    bindings_[code].push_back({clock_.Now(), keysym});
    ++binds;
  }
  std::expected<void, base::Error> Flush() override {
    for (Keycode code : unsent_) sent_.push_back({clock_.Now(), code});
    unsent_.clear();
    return {};
  }
  void Sleep(std::chrono::milliseconds length) override {
    clock_.Advance(length);
    slept += length;
  }

  void Press(Keycode code) { unsent_.push_back(code); }

  // What a program reads that handles each press `lag` after it reached the display,
  // translating it through the mapping as it is at that moment.
  std::vector<Keysym> ReadLate(std::chrono::milliseconds lag) const {
    std::vector<Keysym> read;
    for (const auto& [at, code] : sent_) read.push_back(boundAt(code, at + lag));
    return read;
  }

  Keysym boundAt(Keycode code, base::TimePoint when) const {
    Keysym keysym = kNoKeysym;
    if (const auto found = bindings_.find(code); found != bindings_.end()) {
      for (const auto& [at, bound] : found->second) {
        if (at <= when) keysym = bound;
      }
    }
    return keysym;
  }

  int binds = 0;
  std::chrono::milliseconds slept{0};

 private:
  struct binding {
    base::TimePoint at;
    Keysym keysym;
  };
  struct press {
    base::TimePoint at;
    Keycode code;
  };
  testing::FakeClock& clock_;
  std::map<Keycode, std::vector<binding>> bindings_;
  std::vector<Keycode> unsent_;
  std::vector<press> sent_;
};

std::vector<Keysym> keysymsOf(const std::u32string& text) { return {text.begin(), text.end()}; }

// A lending on `pool` keycodes from 200 on, typed into as the typer does.
class KeyLendingRule : public ::testing::Test {
 protected:
  void pool(std::size_t size) { poolSize = size; }

  // Takes stock as the typer does before each value: the keycodes of the pool that type nothing.
  void open() {
    std::vector<Keycode> empty;
    for (std::size_t i = 0; i < poolSize; ++i) {
      const auto code = static_cast<Keycode>(200 + i);
      if (keyboard.boundAt(code, clock.Now()) == kNoKeysym) empty.push_back(code);
    }
    lending.Open(
        empty, [&](Keycode code, Keysym keysym) { return keyboard.boundAt(code, clock.Now()) == keysym; }, 0);
  }

  // Types `text`: the keycode of each character pressed in turn, then flushed.
  void type(const std::u32string& text) {
    open();
    const auto characters = keysymsOf(text);
    lending.Begin(characters);
    for (std::size_t i = 0; i < characters.size(); ++i) {
      const auto code = lending.Take(i, keyboard);
      ASSERT_TRUE(code) << code.error().Message();
      keyboard.Press(*code);
    }
    ASSERT_TRUE(lending.Flush(keyboard));
  }

  std::size_t poolSize = 0;
  testing::FakeClock clock;
  fakeKeyboard keyboard{clock};
  KeyLending lending{clock, kQuiet};
};

struct ruleCase {
  const char* name;
  std::size_t pool;
  std::vector<std::u32string> values;
  int binds;  // the fewest bindings the values need
};

void PrintTo(const ruleCase& c, std::ostream* out) { *out << c.name; }

class KeyLendingValues : public KeyLendingRule, public ::testing::WithParamInterface<ruleCase> {};

TEST_P(KeyLendingValues, ALateReaderReadsEveryValueExactlyWithTheFewestBindings) {
  pool(GetParam().pool);
  std::u32string all;
  for (const auto& value : GetParam().values) {
    type(value);
    all += value;
  }
  for (const auto lag : {0ms, 50ms, kQuiet - 1ms}) {
    EXPECT_EQ(keyboard.ReadLate(lag), keysymsOf(all)) << "read " << lag.count() << " ms late";
  }
  EXPECT_EQ(keyboard.binds, GetParam().binds);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KeyLendingValues,
    ::testing::Values(ruleCase{"a value within the pool", 8, {U"αβγαβγ"}, 3},
                      ruleCase{"more characters than the pool", 3, {U"αβγδεαβγδε"}, 7},
                      ruleCase{"the same characters again keep their keycodes", 4, {U"ñü€", U"€üñ"}, 3},
                      ruleCase{"consecutive values with other characters", 2, {U"αβ", U"γδ", U"αγ", U"εα"}, 6},
                      ruleCase{"one keycode for many characters", 1, {U"αβαβ", U"β"}, 4}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(KeyLendingRule, BindsAnewOnlyOnceTheKeycodeHasBeenQuiet) {
  pool(2);
  type(U"αβ");
  EXPECT_EQ(keyboard.slept, 0ms) << "empty keycodes are bound at once";
  clock.Advance(200ms);
  type(U"γ");
  EXPECT_EQ(keyboard.slept, kQuiet - 200ms) << "waits out the rest of the quiet time of the oldest press";
  clock.Advance(kQuiet);
  type(U"δε");
  EXPECT_EQ(keyboard.slept, kQuiet - 200ms) << "both keycodes have been quiet long enough";
}

TEST_F(KeyLendingRule, KeepsTheCharactersTheValueStillNeeds) {
  pool(2);
  type(U"αβ");
  clock.Advance(kQuiet);
  // γ takes β's keycode, not α's, though α was pressed before β: the value needs α again.
  type(U"αγα");
  EXPECT_EQ(keyboard.binds, 3);
  EXPECT_EQ(keyboard.ReadLate(0ms), keysymsOf(U"αβαγα"));
}

TEST_F(KeyLendingRule, GivesTheKeycodesBackOnceQuiet) {
  pool(3);
  type(U"αβ");
  clock.Advance(100ms);
  lending.RestoreAll(keyboard);
  EXPECT_EQ(keyboard.slept, kQuiet - 100ms);
  for (Keycode code : {200, 201, 202}) EXPECT_EQ(keyboard.boundAt(code, clock.Now()), kNoKeysym) << int(code);
  EXPECT_FALSE(lending.Lent(200));
}

TEST_F(KeyLendingRule, ABindingSomeoneElseChangedIsNotTrusted) {
  pool(2);
  type(U"αβ");
  keyboard.Bind(200, U'x');  // another program took the keycode lent to α
  clock.Advance(kQuiet);
  open();
  EXPECT_FALSE(lending.Lent(200));
  EXPECT_TRUE(lending.Lent(201));
  EXPECT_EQ(lending.size(), 1u) << "only the keycode that still types β is left: 200 is no longer empty";
}

TEST_F(KeyLendingRule, AClockSetBackWaitsNoLongerThanTheQuietTime) {
  pool(1);
  type(U"α");
  clock.Advance(-std::chrono::hours(2));
  type(U"β");
  EXPECT_EQ(keyboard.slept, kQuiet);
}

TEST_F(KeyLendingRule, AnEmptyPoolIsAnErrorNotACrash) {
  open();
  lending.Begin(keysymsOf(U"α"));
  const auto code = lending.Take(0, keyboard);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().Message(), "No quedan teclas libres en la pantalla para escribir el valor.");
}

}  // namespace
}  // namespace velotrand::typer
