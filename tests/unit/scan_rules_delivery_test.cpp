// Delivery with the scan rules: the template, the repeat filter, the sound on the
// PC and what the history keeps of each scan.

#include <gtest/gtest.h>

#include <mutex>

#include "agent/agent.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

const window::Foreground kStock{0x100, 4242, 0, "Inventario - Hoja de conteo"};

cloud::Scan scanOf(std::string value, std::string phone = "tel-1", std::optional<std::int64_t> quantity = {}) {
  cloud::Scan scan;
  scan.Value = std::move(value);
  scan.DeviceID = std::move(phone);
  scan.SessionName = "Caja 1";
  scan.Quantity = quantity;
  return scan;
}

// The cues asked for, in order.
class fakePlayer final : public sound::Player {
 public:
  void Play(sound::Cue cue) override {
    std::lock_guard lock(mu_);
    cues_.push_back(cue);
  }
  std::vector<sound::Cue> Cues() {
    std::lock_guard lock(mu_);
    return std::exchange(cues_, {});
  }

 private:
  std::mutex mu_;
  std::vector<sound::Cue> cues_;
};

class ScanRules : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    desktop.Focus(kStock);
    agent = Agent::New(store, desktop.Typer(), desktop.Probe(), clock, {}, false, player);
  }
  void settings(const std::function<void(config::Settings&)>& change) {
    ASSERT_FALSE(store->UpdateSettings(change).Error);
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeDesktop desktop;
  std::shared_ptr<fakePlayer> player = std::make_shared<fakePlayer>();
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
};

TEST_F(ScanRules, TheDefaultsTypeTheValueAsBeforeAndKeepWhatThePhoneSent) {
  cloud::Scan scan = scanOf("7501031311309", "tel-1", 3);
  scan.Symbology = "EAN_13";
  const Event event = agent->Handle(scan);
  EXPECT_EQ(event.Outcome, kTyped);
  EXPECT_EQ(desktop.Values(), std::vector<std::string>{"7501031311309⏎"}) << "a quantity of 3 is typed once";
  EXPECT_EQ(event.Typed, "") << "nothing beyond the value was typed";
  EXPECT_EQ(event.Quantity, 3);
  EXPECT_EQ(event.Symbology, "EAN_13");
  EXPECT_EQ(player->Cues(), std::vector<sound::Cue>{}) << "no sound unless asked for";
}

TEST_F(ScanRules, ACodeAndQuantityTemplateFillsTwoFieldsAndTheHistorySaysWhatWasTyped) {
  settings([](config::Settings& s) {
    s.Template = "{valor}{tab}{cantidad}";
    s.GroupSeparator = config::kSeparatorText;
  });
  const Event event =
      agent->Handle(scanOf("0101\x1d"
                           "10L7",
                           "tel-1", 12));
  EXPECT_EQ(desktop.Values(), std::vector<std::string>{"0101{GS}10L7⇥12⏎"});
  EXPECT_EQ(event.Value,
            "0101\x1d"
            "10L7")
      << "the stored value keeps the real separator";
  EXPECT_EQ(event.Typed, "0101{GS}10L7⇥12");
  EXPECT_EQ(agent->Events().front().Typed, "0101{GS}10L7⇥12");
}

TEST_F(ScanRules, ARepeatFromTheSamePhoneWithinTheWindowIsHeldWithItsSentence) {
  settings([](config::Settings& s) { s.RepeatMs = 1000; });
  struct Step {
    const char* what;
    std::chrono::milliseconds after;
    cloud::Scan scan;
    const char* outcome;
    const char* detail;
  } steps[] = {
      {"first", 0ms, scanOf("A1"), kTyped, ""},
      {"the same, 400 ms later", 400ms, scanOf("A1"), kHeld,
       "No se escribió: el mismo código llegó de este teléfono hace 0,4 s (filtro de repetidos de Opciones › "
       "Escritura)."},
      {"from another phone", 0ms, scanOf("A1", "tel-2"), kTyped, ""},
      {"another value", 100ms, scanOf("B2"), kTyped, ""},
      {"the first value again after the other", 100ms, scanOf("A1"), kTyped, ""},
      {"the same after the window", 1000ms, scanOf("A1"), kTyped, ""},
  };
  for (const auto& step : steps) {
    clock.Advance(step.after);
    const Event event = agent->Handle(step.scan);
    EXPECT_EQ(event.Outcome, step.outcome) << step.what;
    EXPECT_EQ(event.Detail, step.detail) << step.what;
  }
  EXPECT_EQ(desktop.Values().size(), 5u);
}

TEST_F(ScanRules, ATestTypingNeverCountsAsARepeatAndAHeldScanCanBeScannedAgain) {
  settings([](config::Settings& s) { s.RepeatMs = 5000; });
  cloud::Scan test = scanOf("PRUEBA");
  test.Test = true;
  EXPECT_EQ(agent->Handle(test).Outcome, kTyped);
  EXPECT_EQ(agent->Handle(test).Outcome, kTyped);

  desktop.Focus({});
  EXPECT_EQ(agent->Handle(scanOf("A1")).Outcome, kHeld) << "no window";
  desktop.Focus(kStock);
  EXPECT_EQ(agent->Handle(scanOf("A1")).Outcome, kTyped) << "what was not typed is no repeat";
}

TEST_F(ScanRules, TheSoundFollowsTheOutcomeAndTheSetting) {
  using sound::Cue;
  const auto play = [&](const char* sound, bool window, bool paused) {
    settings([&](config::Settings& s) {
      s.Sound = sound;
      s.Paused = paused;
    });
    desktop.Focus(window ? kStock : window::Foreground{});
    agent->Handle(scanOf("A1"));
    return player->Cues();
  };
  struct Case {
    const char* sound;
    bool window;
    bool paused;
    std::vector<Cue> cues;
  } cases[] = {
      {"off", false, false, {}},
      {"off", true, false, {}},
      {"errors", true, false, {}},
      {"errors", false, false, {Cue::kNotTyped}},
      {"errors", true, true, {Cue::kNotTyped}},
      {"all", true, false, {Cue::kTyped}},
      {"all", false, false, {Cue::kNotTyped}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(play(c.sound, c.window, c.paused), c.cues) << c.sound << " window " << c.window << " paused " << c.paused;
  }
  settings([](config::Settings& s) { s.Sound = config::kSoundErrors; });
  desktop.Focus(kStock);
  desktop.FailWith("la pantalla se cerró");
  EXPECT_EQ(agent->Handle(scanOf("B2")).Outcome, kFailed);
  EXPECT_EQ(player->Cues(), std::vector<Cue>{Cue::kNotTyped}) << "a failure sounds too";
}

// A version that knows only the fields before these reads a history line of this one,
// with its reader's rule that unknown keys are ignored.
TEST_F(ScanRules, AHistoryLineWithTheNewKeysLoadsInTheVersionBefore) {
  Event event;
  event.At = clock.Now();
  event.Value = "A1";
  event.Outcome = kTyped;
  event.Typed = "A1⇥3";
  event.Quantity = 3;
  event.Symbology = "EAN_13";
  const std::string line = EncodeEventLine(event);
  EXPECT_NE(line.find(R"("typed":"A1⇥3","quantity":3,"symbology":"EAN_13")"), std::string::npos) << line;
  const auto root = base::json::DecodeDocument(line);
  ASSERT_TRUE(root);
  std::string value, outcome;
  ASSERT_TRUE(base::json::ObjectReader(*root).Field("value", value).Field("outcome", outcome).Result());
  EXPECT_EQ(value, "A1");
  EXPECT_EQ(DecodeEventLine(line), event) << "and this version reads all of it back";

  Event plain = event;
  plain.Typed.clear();
  plain.Quantity.reset();
  plain.Symbology.clear();
  EXPECT_EQ(EncodeEventLine(plain).find("quantity"), std::string::npos) << "absent keys stay out";
  Event zero = plain;
  zero.Quantity = 0;
  EXPECT_EQ(DecodeEventLine(EncodeEventLine(zero))->Quantity, 0) << "a quantity of 0 is kept, not dropped";
}

}  // namespace
}  // namespace velotrand::agent
