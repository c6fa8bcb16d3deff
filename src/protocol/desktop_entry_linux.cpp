/*
 * Reads and edits key files line by line, and quotes arguments for an Exec line. Reader and editor
 * share splitLines, groupName and valueOf, so they agree on what counts as a group or a key.
 * Trimming happens only on the views used for comparing, so the editor writes other lines back
 * with their spaces.
 */
#include "protocol/desktop_entry_linux.h"

#include <vector>

#include "base/utf.h"

namespace velotrand::protocol {

namespace {

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" and "a\nb" both give two.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The group's name when the line is a group header.
std::optional<std::string_view> groupName(std::string_view line) {
  line = base::TrimSpace(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The value when the line sets `key`; comments and other keys give nothing.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view key) {
  line = base::TrimSpace(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || base::TrimSpace(line.substr(0, equals)) != key) return std::nullopt;
  return base::TrimSpace(line.substr(equals + 1));
}

}  // namespace

std::optional<std::string> KeyFileValue(std::string_view text, std::string_view group, std::string_view key) {
  bool inGroup = false;
  bool seenGroup = false;
  for (std::string_view line : splitLines(text)) {
    if (auto name = groupName(line)) {
      // The first header after the wanted group ends the search, so a second group of the same
      // name is not read.
      if (seenGroup) break;
      inGroup = *name == group;
      seenGroup = inGroup;
      continue;
    }
    if (!inGroup) continue;
    if (auto value = valueOf(line, key)) return std::string(*value);
  }
  return std::nullopt;
}

std::string WithKeyFileValue(std::string_view text, std::string_view group, std::string_view key,
                             std::string_view value) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  std::vector<std::string> lines;
  for (std::string_view line : splitLines(text)) lines.emplace_back(line);

  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (groupName(lines[i]) == group) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    if (!lines.empty() && !base::TrimSpace(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(group) + "]");
    lines.push_back(entry);
  } else {
    std::size_t end = header + 1;
    while (end < lines.size() && !groupName(lines[end])) ++end;
    bool replaced = false;
    // The last line of the group that is not blank, so that a missing key lands above the blank
    // lines before the next group: for "[A]", "x=1", "", "[B]" it ends as 1 and the key goes in at
    // 2.
    std::size_t last = header;
    for (std::size_t i = header + 1; i < end;) {
      if (valueOf(lines[i], key)) {
        if (!replaced) {
          lines[i] = entry;
          replaced = true;
        } else {
          // Erasing moves the next line to position i, so `end` shrinks and i stays.
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
          --end;
          continue;
        }
      }
      if (!base::TrimSpace(lines[i]).empty()) last = i;
      ++i;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
  }

  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::string ExecArgument(std::string_view argument) {
  // The quoting rule of the Exec key, then the escapes every string value of a
  // key file takes (so each backslash of the quoted form is written twice).
  std::string quoted = "\"";
  // One backslash in the argument leaves as four: it is doubled here, and both are doubled again
  // below.
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';

  std::string out;
  for (char c : quoted) {
    switch (c) {
      // A launcher takes a single % as the start of a field code such as %u.
      case '%': out += "%%"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace velotrand::protocol
