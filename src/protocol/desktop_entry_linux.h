#pragma once

// Reading and editing key files in the freedesktop.org format (desktop entries,
// mimeapps.list), and quoting for the Exec key of a desktop entry.

#include <optional>
#include <string>
#include <string_view>

namespace velotrand::protocol {

// The value of `key` in the first group named `group`, as written in the file
// (escapes left as they are), or nothing when the group or key is missing.
std::optional<std::string> KeyFileValue(std::string_view text, std::string_view group, std::string_view key);

// `text` with `key` in `group` set to `value`. The key's first line in the
// group is replaced where it stands and its later duplicates there dropped;
// a missing key is added after the group's last line, a missing group at the
// end of the text. Every other line stays as it was.
std::string WithKeyFileValue(std::string_view text, std::string_view group, std::string_view key,
                             std::string_view value);

// One argument of an Exec value, always in double quotes and escaped so that
// a launcher passes it on byte for byte, spaces, quotes, backslashes and
// percent signs included.
std::string ExecArgument(std::string_view argument);

}  // namespace velotrand::protocol
