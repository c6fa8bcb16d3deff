#include <gtest/gtest.h>

#include "agent/live_connection.h"
#include "base/clock.h"
#include "support/eventually.h"
#include "support/stand_in_cloud.h"
#include "support/temp_dir.h"
#include "support/thread_count.h"

namespace velotrand::agent {
namespace {

using testing::Eventually;
using testing::StandInCloud;

// Ending a live connection, stopped first or dropped while connected, leaves none
// of its threads or sockets behind.
TEST(LiveConnectionEnd, LeavesNoThreadOrSocketBehind) {
  testing::TempDir dir;
  auto store = *config::Store::Open(dir / "agent.json");
  const auto device = StandInCloud::Shared().PairNewDevice("Mostrador");
  ASSERT_TRUE(store->SetPairing(StandInCloud::Shared().BaseURL() + "/", device.paired.DeviceID, "Mostrador", "",
                                device.paired.Token));
  const auto connectAndEnd = [&](bool stopFirst) {
    auto live = LiveConnection::New(store, base::RealClock(), {}, [](std::uint64_t, cloud::Scan) {});
    const auto connected = [&] { return live->View().Status == cloud::kStatusConnected; };
    live->Start();
    ASSERT_TRUE(Eventually(connected));
    live->Start();  // a new generation replaces the stream
    ASSERT_TRUE(Eventually(connected));
    if (stopFirst) live->Stop();
  };
  connectAndEnd(true);  // the parts shared by the whole program start once
  const auto threads = testing::ThreadCount();
  const auto descriptors = testing::OpenDescriptorCount();
  for (const bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stopped, then dropped" : "dropped while connected");
    connectAndEnd(stopFirst);
    if (threads) EXPECT_TRUE(Eventually([&] { return *testing::ThreadCount() <= *threads; }));
    if (descriptors) EXPECT_TRUE(Eventually([&] { return *testing::OpenDescriptorCount() <= *descriptors; }));
  }
}

}  // namespace
}  // namespace velotrand::agent
