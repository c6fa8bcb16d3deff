#include <windows.h>

#include "report/system_description.h"

namespace velotrand::report {

namespace {

// ntdll's RtlGetVersion tells the true version, which GetVersionEx hides from
// programs without a manifest that names it.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
// Exported by Wine's ntdll alone.
using WineVersionFunction = const char*(CDECL*)();

}  // namespace

std::string SystemDescription() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return "Windows";
  std::string out = "Windows";
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const auto getVersion =
      reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (getVersion != nullptr && getVersion(&info) == 0) {
    out += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " (compilación " +
           std::to_string(info.dwBuildNumber) + ")";
  }
  const auto wineVersion =
      reinterpret_cast<WineVersionFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
  if (wineVersion != nullptr) out += std::string(", Wine ") + wineVersion();
  return out;
}

}  // namespace velotrand::report
