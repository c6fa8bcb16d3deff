/*
 * Builds one quoted UTF-16 command line, starts the process from it and closes both returned
 * handles at once, which leaves the child running. No child is tracked, so the two reaping
 * functions have nothing to count or stop.
 */
#include <windows.h>

#include "base/spawn.h"
#include "base/system_error.h"
#include "base/unique_handle_win.h"
#include "base/wide_win.h"

namespace velotrand::base {

std::expected<void, Error> StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::wstring> words{Widen(program)};
  for (const std::string& arg : args) words.push_back(Widen(arg));
  // CreateProcessW may write to its command line, so it gets a mutable local string.
  std::wstring line = QuoteCommandLine(words);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No application name: CreateProcessW looks the first word up on the search path.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return std::unexpected(SystemError("CreateProcess " + program, static_cast<int>(::GetLastError())));
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  return {};
}

namespace detail {

std::size_t UnreapedPrograms() { return 0; }

void StopReapingPrograms() {}

}  // namespace detail

}  // namespace velotrand::base
