/*
 * Turns text and single keys into the flat list of keystrokes a typer sends, and such a list back
 * into readable text. Pieces are planned in order, then the suffix, then one pass marks the keys
 * for the layout. Text is decoded rune by rune, so breaks and separators are settled before a
 * character is split into UTF-16 units.
 */
#include "base/utf.h"
#include "typer/typer.h"

namespace velotrand::typer {

namespace {

constexpr char32_t kGroupSeparator = 0x1D;

bool control(char32_t rune) { return rune < 0x20 || rune == 0x7F; }

void appendCharacter(std::vector<Key>& keys, char32_t rune) {
  std::u16string units;
  base::AppendUtf16(units, rune);
  // A rune above U+FFFF gives two keys in a row: U+1F600 becomes 0xD83D, then 0xDE00.
  for (char16_t unit : units) keys.push_back({static_cast<std::uint16_t>(unit), 0});
}

void appendText(std::vector<Key>& keys, std::string_view text, const PlanOptions& options) {
  while (!text.empty()) {
    const auto [rune, size] = base::DecodeRune(text);
    text.remove_prefix(size);
    if (options.breaksAsKeys && rune == U'\t') {
      keys.push_back({0, kVirtualTab});
    } else if (options.breaksAsKeys && (rune == U'\r' || rune == U'\n')) {
      // The LF of a CR LF is taken here, so the pair gives one Enter. A CR ending one piece and an
      // LF starting the next give two.
      if (rune == U'\r' && text.starts_with('\n')) text.remove_prefix(1);
      keys.push_back({0, kVirtualEnter});
    } else if (rune == kGroupSeparator && options.groupSeparator == GroupSeparator::kKeys) {
      keys.push_back({0, kVirtualCloseBracket, 0, kControl});
    } else if (rune == kGroupSeparator && options.groupSeparator == GroupSeparator::kText) {
      for (const char32_t replacement : base::DecodeUtf8(options.separatorText)) {
        // A separator inside the replacement is itself a control character, so it is dropped, not
        // replaced again.
        if (!control(replacement)) appendCharacter(keys, replacement);
      }
    }
    // The runes handled above are all control characters, so none is typed a second time here.
    if (!control(rune)) appendCharacter(keys, rune);
  }
}

}  // namespace

std::vector<Key> Plan(const std::vector<Piece>& pieces, std::string_view suffix, const PlanOptions& options) {
  std::vector<Key> keys;
  for (const Piece& piece : pieces) {
    if (piece.Virtual != 0) {
      keys.push_back({0, piece.Virtual});
    } else {
      appendText(keys, piece.Text, options);
    }
  }
  if (suffix == "tab") keys.push_back({0, kVirtualTab});
  if (suffix == "enter") keys.push_back({0, kVirtualEnter});
  if (options.layoutKeys) {
    for (Key& key : keys) key.ViaLayout = true;
  }
  return keys;
}

std::vector<Key> Plan(std::string_view value, std::string_view suffix, const PlanOptions& options) {
  return Plan(std::vector<Piece>{{std::string(value)}}, suffix, options);
}

std::string KeysText(const std::vector<Key>& keys) {
  // Surrogate halves sit in neighbouring keys, so the units are joined before the conversion to
  // UTF-8.
  std::u16string units;
  for (const Key& key : keys) {
    if (key.Virtual == kVirtualTab) {
      units += u'\u21E5';
    } else if (key.Virtual == kVirtualEnter) {
      units += u'\u21B5';
    } else if (key.Virtual == kVirtualCloseBracket && (key.Modifiers & kControl)) {
      units += u'\u241D';
    } else if (key.Virtual == 0) {
      units += static_cast<char16_t>(key.Unit);
    }
  }
  return base::Utf16ToUtf8(units);
}

}  // namespace velotrand::typer
