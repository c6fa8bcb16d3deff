#include <gtest/gtest.h>

#include <future>

#include "agent/agent.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "win/foreign_windows_win.h"
#include "win/test_frame_win.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

// The whole road of a value on Windows: the agent, the real SendInput typer
// and the real foreground probe, typing into a window of this test.
class DeliveryWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    agent = Agent::New(store, typer::NewSystemTyper(), testing::ForeignForeground);
  }
  cloud::Scan scanOf(std::string value) {
    cloud::Scan scan;
    scan.Value = std::move(value);
    scan.SessionName = "Inventario";
    return scan;
  }

  testing::TempDir dir;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
};

TEST_F(DeliveryWindows, TypesIntoTheFocusedWindowAndNamesIt) {
  auto& target = testing::TestFrame::Main();
  target.Show("Pedidos - Hoja 1");
  const Event event = agent->Handle(scanOf("ÑANDÚ-42"));
  EXPECT_EQ(event.Outcome, kTyped) << event.Detail;
  EXPECT_EQ(event.Window, "Pedidos - Hoja 1");
  EXPECT_EQ(target.TextWhenItIs(L"ÑANDÚ-42\r\n"), L"ÑANDÚ-42\r\n");
}

TEST_F(DeliveryWindows, MovingTheFocusCutsADelayedTyping) {
  ASSERT_FALSE(store->UpdateSettings([](config::Settings& s) { s.KeyDelayMs = 100; }).Error);
  auto& target = testing::TestFrame::Main();
  auto& other = testing::TestFrame::Dialog();
  target.Show("Pedidos - Hoja 1");
  auto typing = std::async(std::launch::async, [&] { return agent->Handle(scanOf("ABCDEFGHIJ")); });
  EXPECT_TRUE(testing::Eventually([&] { return !target.Text().empty(); })) << "the typing began";
  other.Show("Otra ventana");
  // Reading the title of a window asks the thread that owns it: keep this
  // thread answering until the typing ends.
  while (typing.wait_for(5ms) != std::future_status::ready) other.Text();
  const Event event = typing.get();

  EXPECT_EQ(event.Outcome, kFailed);
  EXPECT_EQ(event.Detail,
            "La ventana activa cambió a «Otra ventana» mientras se escribía: se cortó sin enviar el Enter.");
  const std::wstring typed = target.Text();
  EXPECT_FALSE(typed.empty());
  EXPECT_TRUE(std::wstring(L"ABCDEFGHIJ").starts_with(typed)) << "no Enter and nothing after the cut";
  EXPECT_LT(typed.size(), 10u);
  EXPECT_EQ(other.Text(), L"");
}

}  // namespace
}  // namespace velotrand::agent
