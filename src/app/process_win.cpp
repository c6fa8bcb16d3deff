/*
 * Takes the arguments from the wide command line, leaving argv unused, and waits for another
 * process through a kernel handle.
 */
#include <windows.h>
#include <shellapi.h>

#include "app/process.h"
#include "base/unique_handle_win.h"
#include "base/wide_win.h"

namespace velotrand::app {

std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  // Index 0 is the program name; a failed split gives no arguments.
  for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(base::Narrow(wide[i]));
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

// A program without a console gets no Ctrl-C; its quit is the tray's.
void holdQuitRequests() {}

bool waitForProcessEnd(std::uint32_t pid, std::chrono::milliseconds limit) {
  const base::UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // Opening fails both for a number no process has and for a process this user may not wait for.
  if (!process) return true;
  // A limit of 0 returns at once with the current state.
  return ::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

}  // namespace velotrand::app
