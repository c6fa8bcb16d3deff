/*
 * Counts the process's threads from a system snapshot; descriptors are not counted here.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "base/unique_handle_win.h"
#include "support/thread_count.h"

namespace velotrand::testing {

std::optional<std::size_t> ThreadCount() {
  const base::UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return std::nullopt;
  const DWORD self = ::GetCurrentProcessId();
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  std::size_t count = 0;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot covers the whole system whatever process id is passed, so the owner is
    // compared here.
    if (entry.th32OwnerProcessID == self) ++count;
  }
  return count;
}

// Wine's handle count is not one the tests can rely on.
std::optional<std::size_t> OpenDescriptorCount() { return std::nullopt; }

}  // namespace velotrand::testing
