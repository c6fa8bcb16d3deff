#include <gtest/gtest.h>

#include <future>

#include "cloud/client.h"
#include "cloud/errors.h"
#include "support/recorder.h"
#include "support/stand_in_cloud.h"

namespace velotrand::cloud {
namespace {

using namespace std::chrono_literals;
using testing::StandInCloud;

// Runs a stream on its own task and records what it reports.
class LiveStream : public ::testing::Test {
 protected:
  void SetUp() override {
    device = cloud().PairNewDevice("Mostrador");
    client = Client::ForDevice(cloud().BaseURL(), device.paired.Token);
    timing.firstBackoff = 20ms;
    timing.maxBackoff = 50ms;
    // Each wait is recorded and then really slept, with the stream's context passed on, so
    // cancelling can still interrupt it.
    timing.sleep = [this](const base::Context& ctx, std::chrono::milliseconds d) {
      waits.Add(d);
      return base::SleepFor(ctx, d);
    };
  }
  // The stream is ended first: its handlers and its sleep use members of this fixture, so the task
  // must be finished before they are destroyed.
  void TearDown() override {
    stop();
    cloud().Dev("POST", "/dev/faults/clear");
  }
  static StandInCloud& cloud() { return StandInCloud::Shared(); }

  void start() {
    // The cancel function is kept in the fixture so that stop() can reach it later, while the task
    // holds its own copy of the context.
    auto [ctx, cancel] = base::WithCancel(base::Context());
    stopSwitch = cancel;
    StreamHandlers handlers{
        [this](const Scan& scan) { scans.Add(scan.Value); },
        [this](const std::string& status, const std::optional<base::Error>& err) {
          // Recorded as the status alone, or as status, colon and message when there is an error,
          // so one string shows both.
          statuses.Add(status + (err ? ": " + err->Message() : ""));
        },
        [this](const std::vector<std::string>& ids, bool all) {
          // One followed phone is recorded as 1; two phones with the flag set would be 2+all.
          follows.Add(std::to_string(ids.size()) + (all ? "+all" : ""));
        },
    };
    ended = std::async(std::launch::async, [this, ctx, handlers] { return client.Stream(ctx, handlers, timing); });
  }
  // Cancels the stream, waits for its task and returns the error it ended with. A future gives its
  // result once, so after an earlier stop() or a direct ended.get() this returns nothing, which
  // lets TearDown call it in every case.
  std::optional<base::Error> stop() {
    if (stopSwitch) stopSwitch();
    if (!ended.valid()) return std::nullopt;
    return ended.get();
  }
  // Counts from the start of the recording, not from the last call, so a later round must ask for
  // a higher number. Matching the beginning keeps connected apart from disconnected.
  bool statusReaches(const std::string& prefix, std::size_t times = 1) {
    return statuses.WaitFor([&](const std::vector<std::string>& items) {
      return std::count_if(items.begin(), items.end(), [&](const auto& s) { return s.starts_with(prefix); }) >=
             static_cast<long>(times);
    });
  }
  void streamFault(base::json::Value rule) {
    // Ties the fault to this test's device on the shared cloud.
    rule["pc_id"] = device.paired.DeviceID;
    cloud().Dev("POST", "/dev/faults/stream", rule);
  }

  StandInCloud::Device device;
  Client client;
  StreamTiming timing;
  base::CancelFunc stopSwitch;
  std::future<base::Error> ended;
  testing::Recorder<std::string> statuses, scans, follows;
  testing::Recorder<std::chrono::milliseconds> waits;
};

TEST_F(LiveStream, ReadyThenFollowedScansInOrder) {
  // The phone is linked before the stream starts, so the first report of followed phones already
  // counts one.
  const std::string phone = cloud().LinkPhone(device, "Zebra");
  start();
  ASSERT_TRUE(statusReaches("connected"));
  ASSERT_TRUE(follows.WaitForCount(1));
  EXPECT_EQ(statuses.Items(), (std::vector<std::string>{"connecting", "connected"}));
  EXPECT_EQ(follows.Items()[0], "1");
  for (const char* value : {"uno", "dos", "tres"}) cloud().Scan(phone, value);
  ASSERT_TRUE(scans.WaitForCount(3));
  EXPECT_EQ(scans.Items(), (std::vector<std::string>{"uno", "dos", "tres"}));

  const auto err = stop();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(base::ErrCanceled()));
  EXPECT_EQ(statuses.Items().back(), "connected") << "cancelling reports nothing";
}

TEST_F(LiveStream, RevocationWhileConnectedEndsTheStreamForGood) {
  start();
  ASSERT_TRUE(statusReaches("connected"));
  cloud().Dev("POST", "/dev/pcs/revoke", {{"pc_id", device.paired.DeviceID}});
  // Nothing cancels here: the call returns because the revocation itself ends the stream.
  const auto err = ended.get();
  EXPECT_TRUE(err.Is(ErrRevoked()));
  EXPECT_EQ(statuses.Items().back(), "revoked: dispositivo revocado");

  // The next stream is refused at the handshake with 403: revoked again, no retry.
  statuses.Clear();
  start();
  EXPECT_TRUE(ended.get().Is(ErrRevoked()));
  EXPECT_EQ(statuses.Items(), (std::vector<std::string>{"connecting", "revoked: dispositivo revocado"}));
}

TEST_F(LiveStream, ConnectionFaultsDisconnectAndRetry) {
  struct Case {
    std::string name;
    base::json::Value rule;
  } cases[] = {
      {"normal close", {{"action", "close"}, {"code", 1000}}},
      {"going away", {{"action", "close"}, {"code", 1001}}},
      {"oversized message", {{"action", "oversized"}}},
      {"broken message", {{"action", "broken"}}},
  };
  start();
  ASSERT_TRUE(statusReaches("connected"));
  // One connection is already up, so the first fault waits for disconnection 1 and connection 2,
  // the second for 2 and 3, and so on.
  std::size_t round = 1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.rule["count"] = 1;
    streamFault(c.rule);
    ++round;
    ASSERT_TRUE(statusReaches("disconnected", round - 1));
    ASSERT_TRUE(statusReaches("connected", round)) << "a new attempt follows";
  }
  // Four faults give four waits of 20 ms. If the back-off weren't reset, the second wait would be
  // 40 ms.
  EXPECT_EQ(waits.Items(), std::vector<std::chrono::milliseconds>(std::size(cases), 20ms))
      << "each connection reached ready, so each wait starts again at the first back-off";
}

TEST_F(LiveStream, SilenceEndsTheConnection) {
  // The read limit must be set before the start; it is what turns a connection gone quiet into a
  // disconnection.
  timing.readLimit = 300ms;
  start();
  ASSERT_TRUE(statusReaches("connected"));
  streamFault({{"action", "silence"}, {"count", 1}});
  ASSERT_TRUE(statusReaches("disconnected"));
  ASSERT_TRUE(statusReaches("connected", 2));
}

TEST_F(LiveStream, BackOffDoublesUpToItsCapAndCancelsAtOnce) {
  timing.firstBackoff = 10ms;
  timing.maxBackoff = 60ms;
  // The refusal has to outlast six attempts, so this rule carries a count of 0 where the single
  // faults carry 1.
  streamFault({{"action", "refuse"}, {"status", 500}, {"count", 0}});
  start();
  ASSERT_TRUE(waits.WaitForCount(6));
  const auto first = waits.Items();
  // Doubling gives 10, 20 and 40; the next would be 80 and is cut to 60. Just the first six are
  // compared, because the stream is still running and may have added more.
  EXPECT_EQ(std::vector(first.begin(), first.begin() + 6),
            (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms, 60ms, 60ms, 60ms}));
  // The stream may be waiting or already in a new attempt at this moment, so either status is
  // right.
  EXPECT_TRUE(statuses.Items().back().starts_with("disconnected") || statuses.Items().back() == "connecting");
  const auto err = stop();
  EXPECT_TRUE(err && err->Is(base::ErrCanceled()));
}

TEST_F(LiveStream, AHandshakeRefusedWith401TellsTheUserToReconnectAndKeepsTrying) {
  streamFault({{"action", "refuse"}, {"status", 401}, {"count", 0}});
  start();
  const std::string refused = std::string("disconnected: ") + kRevokedSentence;
  // Waiting for the second refusal proves a retry. A 403 at the handshake ends the stream as
  // revoked, while a 401 must not.
  ASSERT_TRUE(statusReaches(refused, 2)) << "the stream tries again after a 401";
  const auto reported = statuses.Items();
  EXPECT_TRUE(std::none_of(reported.begin(), reported.end(), [](const auto& s) { return s.starts_with("revoked"); }));
  const auto err = stop();
  EXPECT_TRUE(err && err->Is(base::ErrCanceled()));
}

TEST_F(LiveStream, CancellingDuringALongBackOffReturnsAtOnce) {
  timing.firstBackoff = 1h;
  streamFault({{"action", "refuse"}, {"status", 401}, {"count", 0}});
  start();
  ASSERT_TRUE(statusReaches("disconnected"));
  const auto err = stop();
  EXPECT_TRUE(err && err->Is(base::ErrCanceled()));
  // The two statuses are connecting and disconnected; a third would have come after the
  // cancellation.
  EXPECT_EQ(statuses.Items().size(), 2u) << "nothing is reported after the cancellation";
}

}  // namespace
}  // namespace velotrand::cloud
