#include "base/utf.h"
#include "typer/typer.h"

namespace velotrand::typer {

namespace {

bool control(char32_t rune) { return rune < 0x20 || rune == 0x7F; }

}  // namespace

std::vector<Key> Plan(std::string_view value, std::string_view suffix, const PlanOptions& options) {
  std::vector<Key> keys;
  keys.reserve(value.size() + 1);
  std::u16string units;
  while (!value.empty()) {
    const auto [rune, size] = base::DecodeRune(value);
    value.remove_prefix(size);
    if (options.breaksAsKeys && rune == U'\t') {
      keys.push_back({0, kVirtualTab});
    } else if (options.breaksAsKeys && (rune == U'\r' || rune == U'\n')) {
      if (rune == U'\r' && value.starts_with('\n')) value.remove_prefix(1);
      keys.push_back({0, kVirtualEnter});
    }
    if (control(rune)) continue;
    units.clear();
    base::AppendUtf16(units, rune);
    for (char16_t unit : units) keys.push_back({static_cast<std::uint16_t>(unit), 0});
  }
  if (suffix == "tab") keys.push_back({0, kVirtualTab});
  if (suffix == "enter") keys.push_back({0, kVirtualEnter});
  if (options.layoutKeys) {
    for (Key& key : keys) key.ViaLayout = true;
  }
  return keys;
}

}  // namespace velotrand::typer
