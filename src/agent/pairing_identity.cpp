// The PC's name and organisation, refreshed from the cloud now and then.

#include <chrono>

#include "agent/pairing_service.h"
#include "base/log.h"
#include "base/time_limit.h"

namespace velotrand::agent {

namespace {

// Also the shortest gap MaybeSyncIdentity leaves between two refreshes, counted from the start of
// the last one.
constexpr auto kIdentityEvery = std::chrono::seconds(30);

}  // namespace

std::int64_t PairingService::nowNanoseconds() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now().time_since_epoch()).count();
}

std::string PairingService::SyncIdentity(const base::Context& ctx, const PairedClient& paired) {
  // Set before the request, so a failed one also holds off the next background refresh for the
  // full interval.
  identityAt_.store(nowNanoseconds());
  auto me = paired.Client.GetMe(ctx);
  if (!me) return paired.Pairing.DeviceName;
  // A failed save is only logged; the caller still gets the cloud's name.
  if (auto update = store_->UpdateIdentity(paired.Pairing.DeviceID, me->Name, me->OrgName); !update) {
    base::Logf("No se pudo guardar en esta PC su nombre nuevo de la nube: %v", update.error());
  }
  return me->Name.empty() ? paired.Pairing.DeviceName : me->Name;
}

void PairingService::MaybeSyncIdentity(const PairedClient& paired) {
  std::int64_t last = identityAt_.load();
  const std::int64_t now = nowNanoseconds();
  // With last at 100 s, a call at 129 s returns here and one at 130 s goes on.
  if (last != 0 && now - last < std::chrono::nanoseconds(kIdentityEvery).count()) return;
  // Callers that read the same last race here: the first writes now, the others no longer find
  // last and give up.
  if (!identityAt_.compare_exchange_strong(last, now)) return;
  // paired is captured by copy, since the caller's object may be gone when the task runs.
  background_.Post([this, paired] {
    base::TimeLimit limit(base::Context(), limits_.identity);
    SyncIdentity(limit.Context(), paired);
  });
}

PairingService::~PairingService() { background_.Stop(); }

}  // namespace velotrand::agent
