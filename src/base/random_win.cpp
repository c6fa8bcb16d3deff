/*
 * Fills the buffer with one BCryptGenRandom call; the null algorithm handle is valid only together
 * with the system-preferred flag, and a negative NTSTATUS means failure.
 */
#include <windows.h>
#include <bcrypt.h>

#include "base/random.h"
#include "base/system_error.h"

namespace velotrand::base {

std::expected<void, Error> RandomBytes(std::span<std::byte> out) {
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                            static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return std::unexpected(Error("BCryptGenRandom failed with status " + std::to_string(status)));
  return {};
}

}  // namespace velotrand::base
