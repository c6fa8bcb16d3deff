/*
 * Reads a process's integrity level from its access token: open the process, open its token, fetch
 * the label, take the number at the end of its SID. Each failed system call is turned into an
 * IntegrityUnknown at once, while the thread's last error still belongs to it.
 */
#include <windows.h>

#include <vector>

#include "base/unique_handle_win.h"
#include "window/integrity.h"

namespace velotrand::window {

namespace {

IntegrityUnknown why() {
  return ::GetLastError() == ERROR_ACCESS_DENIED ? IntegrityUnknown::Denied : IntegrityUnknown::Other;
}

std::expected<std::uint32_t, IntegrityUnknown> levelOf(std::uint32_t pid) {
  const base::UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::unexpected(why());
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) return std::unexpected(why());
  const base::UniqueKernelHandle token(rawToken);
  // This first call has no buffer and fails by design; it only reports the size needed.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size < sizeof(TOKEN_MANDATORY_LABEL)) return std::unexpected(why());
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) {
    return std::unexpected(why());
  }
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  const PSID sid = label->Label.Sid;
  if (!::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0) return std::unexpected(IntegrityUnknown::Other);
  // The level is the SID's last sub-authority: with a count of 1, index 0.
  return static_cast<std::uint32_t>(*::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1U));
}

}  // namespace

IntegrityReader SystemIntegrity() { return levelOf; }

}  // namespace velotrand::window
