#include "base/utf.h"
#include "typer/typer.h"

namespace velotrand::typer {

std::vector<Key> Plan(std::string_view value, std::string_view suffix) {
  std::vector<Key> keys;
  keys.reserve(value.size() + 1);
  std::u16string units;
  while (!value.empty()) {
    const auto [rune, size] = base::DecodeRune(value);
    value.remove_prefix(size);
    if (rune < 0x20 || rune == 0x7F) continue;
    units.clear();
    base::AppendUtf16(units, rune);
    for (char16_t unit : units) keys.push_back({static_cast<std::uint16_t>(unit), 0});
  }
  if (suffix == "tab") keys.push_back({0, kVirtualTab});
  if (suffix == "enter") keys.push_back({0, kVirtualEnter});
  return keys;
}

}  // namespace velotrand::typer
