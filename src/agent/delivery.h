#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "agent/bounded_queue.h"
#include "agent/event.h"
#include "agent/event_log.h"
#include "agent/live_connection.h"
#include "base/clock.h"
#include "cloud/scan.h"
#include "config/store.h"
#include "sound/player.h"
#include "typer/typer.h"
#include "window/foreground.h"

namespace velotrand::agent {

inline constexpr std::size_t kQueueCapacity = 500;
inline constexpr auto kMaxQueueWait = std::chrono::seconds(60);

// The detail of a scan held for want of a foreground window; nothing when
// there is one. In a Wayland session only X11 windows are seen, so it says so.
std::optional<std::string_view> NoWindowDetail(const window::Foreground& foreground, bool waylandSession);

// Scan delivery: queues scans, decides whether and where to type them, types
// them, and records every outcome in the event log. `typing_` is held for a
// whole Handle call, so two values never interleave.
class Delivery {
 public:
  // Starts the worker at once. `clock`, `log` and `live` must outlive it; `sound` may be null.
  Delivery(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer, window::Probe foreground,
           const base::Clock& clock, EventLog& log, LiveConnection& live, bool waylandSession,
           std::shared_ptr<sound::Player> sound = nullptr);
  // Refuses new scans and waits for the worker to finish the one it types.
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Types one scan now (outside the queue) and returns the recorded event.
  Event Handle(const cloud::Scan& scan);
  // Queues a scan of the live connection of generation `generation`; never waits.
  void enqueue(std::uint64_t generation, cloud::Scan scan);
  // How many queued scans the worker has not taken yet.
  std::size_t Waiting() { return queue_.Size(); }
  // How long no scan has been queued or typed; zero while one is.
  std::chrono::milliseconds IdleFor() const;

 private:
  // Counts a scan typed outside the queue while Handle runs.
  class activity {
   public:
    explicit activity(Delivery& d) : d_(d) { ++d_.inFlight_; }
    ~activity() { d_.finished(); }
    activity(const activity&) = delete;
    activity& operator=(const activity&) = delete;

   private:
    Delivery& d_;
  };
  void finished();

  struct queued {
    cloud::Scan scan;
    base::TimePoint at;
    std::uint64_t generation;
  };
  struct Decision {
    std::string outcome;
    std::string detail;
  };
  // The last value typed for a phone, for the repeat filter.
  struct lastTyped {
    std::string value;
    base::TimePoint at;
  };

  void work();
  void survive(const cloud::Scan& scan, const std::exception_ptr& thrown);
  void deliver(const queued& item);
  std::expected<void, base::Error> type(const std::vector<typer::Piece>& pieces, const config::Settings& settings,
                                        const window::Foreground& foreground);
  std::optional<std::string> repeated(const cloud::Scan& scan, const config::Settings& settings,
                                      base::TimePoint now) const;
  void sound(const config::Settings& settings, const std::string& outcome) const;
  bool pause(std::chrono::milliseconds length);
  static typer::PlanOptions planOptions(const config::Settings& settings, const window::Foreground& foreground);
  Event newEvent(const cloud::Scan& scan);
  Event record(Event event, std::string outcome, std::string detail);
  std::optional<Decision> decide(const config::Settings& settings, const window::Foreground& foreground) const;
  typer::Check checkFocus(std::uintptr_t handle) const;

  const std::shared_ptr<config::Store> store_;
  const std::shared_ptr<typer::Typer> typer_;
  const window::Probe foreground_;
  const bool wayland_;
  const base::Clock& clock_;
  EventLog& log_;
  LiveConnection& live_;
  const std::shared_ptr<sound::Player> sound_;
  std::unordered_map<std::string, lastTyped> lastTyped_;  // by phone; guarded by typing_
  BoundedQueue<queued> queue_{kQueueCapacity};
  std::mutex typing_;
  std::atomic<int> inFlight_{0};            // scans queued or being typed
  std::atomic<std::int64_t> lastFinished_;  // clock time of the last outcome, in nanoseconds since 1970
  std::mutex stopMu_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace velotrand::agent
