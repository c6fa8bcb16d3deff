/*
 * Joins two independent sources into one line: the distribution's name from /etc/os-release and
 * the kernel's fields from uname. A source that cannot be read is simply left out, and with
 * neither the result is "Linux", so the caller never gets an empty string.
 */
#include <sys/utsname.h>

#include "base/file_io.h"
#include "base/utf.h"
#include "report/system_description.h"

namespace velotrand::report {

namespace {

// PRETTY_NAME of /etc/os-release, such as "Debian GNU/Linux 12 (bookworm)"; empty when missing.
std::string distribution() {
  auto text = base::ReadFile("/etc/os-release");
  if (!text) return "";
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = base::TrimSpace(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // A lone quote is both front and back of its line, so the size check keeps it from being
    // stripped as a pair.
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
      line = line.substr(1, line.size() - 2);
    }
    return std::string(line);
  }
  return "";
}

}  // namespace

std::string SystemDescription() {
  std::string out = distribution();
  utsname names{};
  if (::uname(&names) == 0) {
    if (!out.empty()) out += ", ";
    out += std::string(names.sysname) + " " + names.release + " " + names.version + " " + names.machine;
  }
  return out.empty() ? "Linux" : out;
}

}  // namespace velotrand::report
