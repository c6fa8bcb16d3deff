// The whole program started and quit in this process, again and again: every part it
// starts is stopped and every thread joined, so nothing of it is left behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <thread>

#include "app/hand_off.h"
#include "app/startup.h"
#include "base/env.h"
#include "base/file_io.h"
#include "net/http_server.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace velotrand::app {
namespace {

std::size_t entriesOf(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

struct processCount {
  std::size_t threads = entriesOf("/proc/self/task");
  std::size_t descriptors = entriesOf("/proc/self/fd");
  bool operator==(const processCount&) const = default;
};

void PrintTo(const processCount& count, std::ostream* out) {
  *out << count.threads << " threads, " << count.descriptors << " descriptors";
}

int freePort() {
  auto listener = net::Listener::Open("127.0.0.1", 0);
  return listener ? listener->Port() : 0;
}

// The variables that lead the program's files into `home`, and standard error, put back
// when it goes: the program makes agent.log its standard error.
class programSurroundings {
 public:
  explicit programSurroundings(const std::filesystem::path& home) : stderr_(::dup(2)) {
    for (const char* name : kVariables) saved_.push_back(base::GetEnv(name));
    base::SetEnv("HOME", base::PathToUtf8(home));
    base::SetEnv("XDG_CONFIG_HOME", base::PathToUtf8(home / "config"));
    base::SetEnv("XDG_DATA_HOME", base::PathToUtf8(home / "data"));
    base::SetEnv("XDG_RUNTIME_DIR", base::PathToUtf8(home));
    base::SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velotrand-test-bus");
  }
  ~programSurroundings() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) base::SetEnv(kVariables[i], saved_[i]);
    ::dup2(stderr_, 2);
    ::close(stderr_);
  }

 private:
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                               "DBUS_SESSION_BUS_ADDRESS"};
  int stderr_;
  std::vector<std::string> saved_;
};

// Starts the program in the background on a port of its own, asks it to quit as a second
// start with --quit does, and returns its exit code.
int startAndQuit(const std::filesystem::path& data) {
  const int port = freePort();
  int code = -1;
  std::thread program([&] {
    code = Run({"--config", base::PathToUtf8(data / "agent.json"), "--port", std::to_string(port), "--background"});
  });
  EXPECT_TRUE(testing::Eventually([&] {
    const auto info = readUIInfo(data);
    return info && info->port == port && askToQuit("http://127.0.0.1:" + std::to_string(port) + "/", info->key);
  })) << "the program answers on its port";
  program.join();
  return code;
}

TEST(ProgramLifetime, StartsAndQuitsAgainAndAgainLeavingNoThreadOrDescriptor) {
  testing::TempDir home;
  const programSurroundings surroundings(home.path());
  const std::filesystem::path data = home / "Velotrand";
  ASSERT_EQ(startAndQuit(data), 0);  // the first start also makes what lives as long as the process
  const processCount before;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(startAndQuit(data), 0);
    EXPECT_EQ(processCount(), before);
  }
}

}  // namespace
}  // namespace velotrand::app
