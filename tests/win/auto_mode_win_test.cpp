// "auto" through the whole agent on Windows.

#include <gtest/gtest.h>

#include "agent/agent.h"
#include "support/temp_dir.h"
#include "win/foreign_windows_win.h"
#include "win/key_reader_win.h"
#include "win/test_frame_win.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

// "auto" through the whole agent: keys for a window whose class is in the table of remote
// clients, character events for any other.
TEST(AutoModeWindow, PicksKeysForRemoteClientsOnly) {
  testing::TempDir dir;
  auto store = *config::Store::Open(dir / "agent.json");
  auto agent = Agent::New(store, typer::NewSystemTyper(), testing::ForeignForeground);
  cloud::Scan scan;
  scan.Value = "Ab-1";
  scan.SessionName = "Inventario";
  struct Case {
    const wchar_t* windowClass;
    std::wstring received;
  } cases[] = {
      {L"TscShellContainerClass", L"Ab-1\r"},
      {L"VelotrandKeyReader", L"\r"},
  };
  for (const auto& c : cases) {
    auto& reader = testing::KeyReader::OfClass(c.windowClass);
    reader.Show("Servidor de ventas");
    const Event event = agent->Handle(scan);
    EXPECT_EQ(event.Outcome, kTyped) << event.Detail;
    EXPECT_EQ(reader.TextWhenItIs(c.received), c.received);
  }
  auto& frame = testing::TestFrame::Main();
  frame.Show("Caja 1 · Ventas");
  EXPECT_EQ(agent->Handle(scan).Outcome, kTyped);
  EXPECT_EQ(frame.TextWhenItIs(L"Ab-1\r\n"), L"Ab-1\r\n");
}

}  // namespace
}  // namespace velotrand::agent
