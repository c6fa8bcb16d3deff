/*
 * Turns planned keys into X strokes in one pass over the list. A key with a keycode keeps it, a
 * virtual key becomes one of the few strokes known here, and the rest is decoded from UTF-16 into
 * characters to type through lent keycodes. The first virtual key without a stroke ends the
 * conversion with an error.
 */
#include "typer/x11_strokes_linux.h"

#include <X11/keysym.h>

#include "base/format.h"
#include "base/utf.h"

namespace velotrand::typer {

namespace {

bool highSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool lowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::expected<Stroke, base::Error> virtualStroke(std::uint16_t code) {
  if (code == kVirtualTab) return Stroke{XK_Tab, false};
  if (code == kVirtualEnter) return Stroke{XK_Return, false};
  // Marked as a character so that it gets a lent keycode, with Ctrl set whatever modifiers the key
  // carries.
  if (code == kVirtualCloseBracket) return Stroke{.keysym = XK_bracketright, .character = true, .control = true};
  return std::unexpected(base::Error(base::Fmt("La tecla virtual %d no se puede escribir en esta pantalla.", code)));
}

// The character that starts at keys[i], and how many keys it takes.
std::pair<char32_t, std::size_t> characterAt(std::span<const Key> keys, std::size_t i) {
  const std::uint16_t unit = keys[i].Unit;
  // The next key must be plain text too: one with a virtual code does not complete a pair.
  if (highSurrogate(unit) && i + 1 < keys.size() && keys[i + 1].Virtual == 0 && lowSurrogate(keys[i + 1].Unit)) {
    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return {static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (keys[i + 1].Unit - 0xDC00)), 2};
  }
  if (highSurrogate(unit) || lowSurrogate(unit)) return {base::kReplacementChar, 1};
  return {unit, 1};
}

}  // namespace

KeySym CharacterKeysym(char32_t rune) {
  // The ranges left out, below 0x20 and 0x7F to 0x9F, are control characters and take the offset
  // form, as does U+20AC, which gives 0x010020AC.
  if ((rune >= 0x20 && rune <= 0x7E) || (rune >= 0xA0 && rune <= 0xFF)) return rune;
  return 0x01000000 + rune;
}

std::expected<std::vector<Stroke>, base::Error> Strokes(std::span<const Key> keys) {
  std::vector<Stroke> strokes;
  strokes.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size();) {
    // A key with both a keycode and a virtual code is handled as virtual, and its keycode is not
    // used.
    if (keys[i].Code != 0 && keys[i].Virtual == 0) {
      strokes.push_back({CharacterKeysym(keys[i].Unit), false, static_cast<KeyCode>(keys[i].Code),
                         (keys[i].Modifiers & kShift) != 0, (keys[i].Modifiers & kAltGr) != 0});
      ++i;
      continue;
    }
    if (keys[i].Virtual != 0) {
      auto stroke = virtualStroke(keys[i].Virtual);
      if (!stroke) return std::unexpected(stroke.error());
      stroke->control = stroke->control || (keys[i].Modifiers & kControl) != 0;
      strokes.push_back(*stroke);
      ++i;
      continue;
    }
    const auto [rune, size] = characterAt(keys, i);
    strokes.push_back({CharacterKeysym(rune), true});
    i += size;
  }
  return strokes;
}

}  // namespace velotrand::typer
