// Text that the JSON grammar allows but that is not whole Unicode (an escaped
// surrogate without its partner) reaches every reader of the agent: none of
// them may refuse the rest of the message, line or file for it.

#include <gtest/gtest.h>

#include "agent/agent.h"
#include "cloud/records.h"
#include "config/store.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

const window::Foreground kSheet{0x100, 4242, 0, "Inventario.xlsx"};

TEST(OddInput, AScanWithALoneSurrogateIsTypedWithAReplacementCharacter) {
  testing::TempDir dir;
  auto store = *config::Store::Open(dir / "agent.json");
  testing::FakeDesktop desktop;
  desktop.Focus(kSheet);
  auto agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe());

  auto message = cloud::DecodeStreamMessage(R"({"type":"scan","id":"s1","device_id":"p1","value":"A\ud800B"})");
  ASSERT_TRUE(message) << message.error().Message();
  const agent::Event event = agent->Handle(message->Scan);
  EXPECT_EQ(event.Outcome, agent::kTyped) << event.Detail;
  EXPECT_EQ(desktop.Typed(), "A\uFFFDB⏎");
}

TEST(OddInput, HistoryLinesAndSettingsWithLoneSurrogatesLoad) {
  auto event = agent::DecodeEventLine(
      R"({"at":"2026-01-02T03:00:00Z","value":"x\udc00","session":"Inventario","outcome":"typed"})");
  ASSERT_TRUE(event) << event.error().Message();
  EXPECT_EQ(event->Value, "x\uFFFD");

  testing::TempDir dir;
  testing::WriteText(dir / "agent.json", R"({"settings":{"suffix":"enter"},"last_device_name":"Caja \ud83d"})");
  auto store = config::Store::Open(dir / "agent.json");
  ASSERT_TRUE(store) << store.error().Message();
  EXPECT_EQ((*store)->LastDeviceName(), "Caja \uFFFD");
}

}  // namespace
}  // namespace velotrand
