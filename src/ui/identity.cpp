// The PC's name and organisation, refreshed from the cloud now and then.

#include <chrono>
#include <thread>

#include "base/log.h"
#include "ui/server.h"
#include "ui/time_limit.h"

namespace velotrand::ui {

namespace {

// The least time between two background refreshes.
constexpr auto kIdentityEvery = std::chrono::seconds(30);

}  // namespace

std::int64_t Server::nowNanoseconds() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock->Now().time_since_epoch()).count();
}

// Stamps the time before asking, so a failed request also counts as an attempt and
// maybeSyncIdentity waits the full interval. Without an answer, or with an empty name in it, the
// stored name is returned.
std::string Server::syncIdentity(const base::Context& ctx, const cloud::Client& cloud, const config::Pairing& pairing) {
  identityAt.store(nowNanoseconds());
  auto me = cloud.GetMe(ctx);
  if (!me) return pairing.DeviceName;
  // A failed save is only logged; the caller still gets the new name.
  if (auto update = Store->UpdateIdentity(pairing.DeviceID, me->Name, me->OrgName); update.Error) {
    base::Logf("No se pudo guardar en esta PC su nombre nuevo de la nube: %v", *update.Error);
  }
  return me->Name.empty() ? pairing.DeviceName : me->Name;
}

void Server::maybeSyncIdentity(const cloud::Client& cloud, const config::Pairing& pairing) {
  std::int64_t last = identityAt.load();
  const std::int64_t now = nowNanoseconds();
  if (last != 0 && now - last < std::chrono::nanoseconds(kIdentityEvery).count()) return;
  // When several callers have read the same last time, one exchange succeeds, so one refresh
  // starts.
  if (!identityAt.compare_exchange_strong(last, now)) return;
  // cloud and pairing are captured by copy because the task can outlive the caller's references.
  startBackground([this, cloud, pairing] {
    TimeLimit limit(base::Context(), Limits.identity);
    syncIdentity(limit.Context(), cloud, pairing);
  });
}

void Server::startBackground(std::function<void()> task) {
  {
    // Counted before the thread starts, so the destructor cannot miss a task about to run.
    std::lock_guard lock(backgroundMu);
    ++backgroundTasks;
  }
  std::thread([this, task = std::move(task)] {
    task();
    // Notifying under the lock keeps the destructor from destroying backgroundDone during the
    // call.
    std::lock_guard lock(backgroundMu);
    if (--backgroundTasks == 0) backgroundDone.notify_all();
  }).detach();
}

// Detached tasks use this object, so destruction waits until their count is 0.
Server::~Server() {
  std::unique_lock lock(backgroundMu);
  backgroundDone.wait(lock, [this] { return backgroundTasks == 0; });
}

}  // namespace velotrand::ui
