/*
 * Decides whether one process runs at a higher integrity level than another, with levels from the
 * injected reader.
 */
#include "window/integrity.h"

namespace velotrand::window {

bool AboveOwnLevel(const IntegrityReader& read, std::uint32_t targetPID, std::uint32_t selfPID) {
  if (targetPID == 0 || targetPID == selfPID) return false;
  const auto own = read(selfPID);
  if (!own) return false;
  const auto target = read(targetPID);
  // Only a refusal counts as above; a target that has gone does not.
  if (!target) return target.error() == IntegrityUnknown::Denied;
  return *target > *own;
}

}  // namespace velotrand::window
