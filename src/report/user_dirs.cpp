/*
 * Finds one folder in the text of a user-dirs.dirs file: UserDir walks the lines, unquote frees
 * the value from its quotes and folderOf turns it into a path or rejects it. The work is on
 * strings alone, so a folder in the result need not exist.
 */
#include "report/user_dirs.h"

#include "base/utf.h"

namespace velotrand::report {

namespace {

// The text between the quotes of `"..."`, backslash escapes undone; nothing when unquoted.
std::optional<std::string> unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::optional<std::string> folderOf(const std::string& value, std::string_view home) {
  constexpr std::string_view kHome = "$HOME";
  std::string folder;
  // The name must end here or be followed by a slash, so "$HOMEX/a" is not taken for a path under
  // home.
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    folder = std::string(home) + value.substr(kHome.size());
  } else if (value.starts_with('/')) {
    folder = value;
  } else {
    return std::nullopt;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string_view bareHome = home;
  while (bareHome.size() > 1 && bareHome.back() == '/') bareHome.remove_suffix(1);
  if (folder == bareHome) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> UserDir(std::string_view text, std::string_view key, std::string_view home) {
  // A later quoted value that folderOf rejects clears an earlier find, while an unquoted one
  // leaves it standing.
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = base::TrimSpace(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || !line.starts_with(key)) continue;
    line = base::TrimSpace(line.substr(key.size()));
    // Drops longer keys that merely begin with the one asked for.
    if (!line.starts_with('=')) continue;
    // As the shell that sources the file would, the last assignment wins.
    if (auto value = unquote(base::TrimSpace(line.substr(1)))) found = folderOf(*value, home);
  }
  return found;
}

}  // namespace velotrand::report
