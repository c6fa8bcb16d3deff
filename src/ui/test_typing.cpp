// POST /api/test: types a test text into the foreground window after a countdown.

#include <chrono>
#include <optional>

#include "cloud/scan.h"
#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"
#include "ui/test_message.h"

namespace velotrand::ui {

namespace {

constexpr char kStandardText[] = "PRUEBA-VELOTRAND-ÑÁ";
// What a template's {tipo} and {cantidad} become in a test typing.
constexpr char kSampleSymbology[] = "EAN_13";
constexpr std::int64_t kSampleQuantity = 3;
constexpr std::int64_t kMaxCountdown = 15;
constexpr std::int64_t kDefaultCountdown = 5;

// Clears the flag on every way out.
class Holding {
 public:
  explicit Holding(std::atomic<bool>& flag) : flag_(flag) {}
  ~Holding() { flag_.store(false); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

Reply Server::test(const Request& request, const base::Context& ctx) {
  std::string text;
  std::optional<std::int64_t> sent;
  if (auto read = decode(request, [&](base::json::ObjectReader& r) { r.Field("text", text).Field("seconds", sent); });
      !read) {
    return fail(read.error());
  }
  if (text.empty()) text = kStandardText;
  // Without a countdown the page gets the usual 5 seconds to reach the window; 0 sent types at once.
  const std::int64_t seconds = sent && *sent >= 0 && *sent <= kMaxCountdown ? *sent : kDefaultCountdown;

  bool idle = false;
  if (!testing_.compare_exchange_strong(idle, true)) {
    return writeJSON(409, base::json::Value{{"error", "Ya hay una prueba en curso: espere a que termine."}});
  }
  Holding holding(testing_);
  // The page went away during the countdown: nothing is typed, and no one reads a reply.
  if (Countdown(ctx, std::chrono::seconds(seconds))) return Reply{};

  cloud::Scan scan;
  scan.Value = text;
  scan.SessionName = agent::kTestSession;
  scan.Symbology = kSampleSymbology;
  scan.Quantity = kSampleQuantity;
  scan.Test = true;
  const agent::Event event = Agent->Handle(scan);
  const bool typed = event.Outcome == agent::kTyped;
  return writeJSON(
      200, base::json::Value{
               {"outcome", event.Outcome}, {"ok", typed}, {"message", testMessage(Store->Settings().Suffix, event)}});
}

}  // namespace velotrand::ui
