#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "window/integrity.h"
#include "window/remote_clients.h"

namespace velotrand::window {
namespace {

TEST(RemoteClients, MatchWholeClassesOrProgramsWithoutRegardToCase) {
  struct Case {
    const char* windowClass;
    const char* program;
    bool remote;
  } cases[] = {
      {"TscShellContainerClass", "", true},
      {"tscshellcontainerclass", "", true},
      {"RAIL_WINDOW", "", true},
      {"Transparent Windows Client", "", true},
      {"VMUIFrame", "", true},
      {"xfreerdp", "", true},
      {"org.remmina.Remmina", "", true},
      {"Vncviewer", "", true},
      {"Virt-viewer", "", true},
      {"VirtualBox Machine", "", true},
      {"Wfica", "", true},
      {"Edit", "", false},
      {"Notepad", "notepad.exe", false},
      {"", "", false},
      {"TscShellContainerClass2", "", false},
      {"Remmina ", "", false},
      {"WindowsForms10.Window.8.app.0.141b42a_r6_ad1", "vmconnect.exe", true},
      {"Qt5QWindowIcon", "VirtualBoxVM.exe", true},
      {"gdkWindowToplevel", "REMOTE-VIEWER.EXE", true},
      {"Qt5QWindowIcon", "VirtualBox.exe", false},
      {"gdkWindowToplevel", "remote-viewer", false},
      {"Edit", "vmconnect.exe.bak", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoteClient(c.windowClass, c.program), c.remote) << c.windowClass << " of " << c.program;
  }
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower;
}

TEST(RemoteClients, EveryEntryIsListedOnceAndNamesItsClient) {
  std::set<std::string> seen;
  for (const auto& entry : RemoteClientClasses()) {
    EXPECT_TRUE(seen.insert(lowerCase(entry.Class)).second) << entry.Class;
    EXPECT_FALSE(entry.Client.empty()) << entry.Class;
  }
  for (const auto& entry : RemoteClientPrograms()) {
    EXPECT_TRUE(seen.insert(lowerCase(entry.Program)).second) << entry.Program;
    EXPECT_TRUE(lowerCase(entry.Program).ends_with(".exe")) << entry.Program;
    EXPECT_FALSE(entry.Client.empty()) << entry.Program;
  }
}

TEST(ElevatedTarget, IsAWindowAboveTheAgentOrOneThatRefusesToBeRead) {
  constexpr std::uint32_t self = 10;
  constexpr std::uint32_t medium = 0x2000, high = 0x3000, low = 0x1000, system = 0x4000;
  struct Case {
    const char* name;
    std::expected<std::uint32_t, IntegrityUnknown> own, target;
    bool above;
  } cases[] = {
      {"same level", medium, medium, false},
      {"administrator window", medium, high, true},
      {"system window", medium, system, true},
      {"low-level window", medium, low, false},
      {"agent run as administrator", high, high, false},
      {"token refused", medium, std::unexpected(IntegrityUnknown::Denied), true},
      {"process gone", medium, std::unexpected(IntegrityUnknown::Other), false},
      {"own level unknown", std::unexpected(IntegrityUnknown::Other), high, false},
  };
  for (const auto& c : cases) {
    const IntegrityReader read = [&](std::uint32_t pid) { return pid == self ? c.own : c.target; };
    EXPECT_EQ(AboveOwnLevel(read, 20, self), c.above) << c.name;
  }
  const IntegrityReader never = [](std::uint32_t) -> std::expected<std::uint32_t, IntegrityUnknown> {
    ADD_FAILURE() << "no window, or the agent's own: nothing to read";
    return 0;
  };
  EXPECT_FALSE(AboveOwnLevel(never, 0, self));
  EXPECT_FALSE(AboveOwnLevel(never, self, self));
}

}  // namespace
}  // namespace velotrand::window
