#include "base/hostname.h"

#include <windows.h>

#include "base/wide_win.h"

namespace velotrand::base {

std::string Hostname() {
  wchar_t name[256];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size) || size == 0) return "PC";
  return base::Narrow(std::wstring_view(name, size));
}

}  // namespace velotrand::base
