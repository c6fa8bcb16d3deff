#include "typer/x11_layout_linux.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <span>
#include <vector>

#include "typer/x11_strokes_linux.h"

namespace velotrand::typer {

namespace {

// The keysyms of one keycode by level: plain, Shift, AltGr, AltGr with Shift.
using Levels = std::array<KeySym, 4>;

class x11Layout final : public Layout {
 public:
  x11Layout(Display* display, const X11KeyboardMap& keyboard, const std::function<bool(KeyCode)>& skip)
      : altGr_(XKeysymToKeycode(display, XK_ISO_Level3_Shift) != 0), first_(keyboard.first()) {
    for (int code = keyboard.first(); code < keyboard.end(); ++code) {
      levels_.push_back(skip(static_cast<KeyCode>(code)) ? Levels{} : levelsOf(keyboard.Syms(code)));
    }
  }

  // A key without AltGr anywhere on the keyboard first, then one with it.
  std::optional<Chord> Find(char16_t unit) const override {
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
    for (const std::size_t level : {0u, 1u, 2u, 3u}) {
      if (level >= 2 && !altGr_) break;
      for (std::size_t i = 0; i < levels_.size(); ++i) {
        if (KeysymCharacter(levels_[i][level]) != unit) continue;
        return Chord{0, static_cast<std::uint16_t>(first_ + static_cast<int>(i)), modifiersOf(level)};
      }
    }
    return std::nullopt;
  }

  std::optional<std::u16string> Translate(const Chord& chord) const override {
    const int i = chord.Code - first_;
    if (chord.Code == 0 || i < 0 || i >= static_cast<int>(levels_.size())) return std::nullopt;
    if ((chord.Modifiers & kAltGr) && !altGr_) return std::nullopt;
    const std::size_t level = ((chord.Modifiers & kAltGr) ? 2 : 0) + ((chord.Modifiers & kShift) ? 1 : 0);
    const char32_t rune = KeysymCharacter(levels_[i][level]);
    if (rune == 0 || rune > 0xFFFF) return std::nullopt;
    return std::u16string(1, static_cast<char16_t>(rune));
  }

  std::uint16_t CodeOf(std::uint16_t) const override { return 0; }

 private:
  static std::uint8_t modifiersOf(std::size_t level) {
    return static_cast<std::uint8_t>((level & 1 ? kShift : 0) | (level & 2 ? kAltGr : 0));
  }

  // The core protocol's list for a keycode holds the first group's plain and Shift
  // keysyms, then the second group's, then the first group's AltGr levels. A missing
  // Shift keysym is the plain one's upper case.
  static Levels levelsOf(std::span<const KeySym> syms) {
    const auto at = [&](std::size_t index) { return index < syms.size() ? syms[index] : NoSymbol; };
    Levels levels{at(0), at(1), at(4), at(5)};
    if (levels[1] == NoSymbol) {
      KeySym lower = NoSymbol, upper = NoSymbol;
      XConvertCase(levels[0], &lower, &upper);
      levels[1] = upper;
    }
    return levels;
  }

  bool altGr_;
  int first_ = 0;
  std::vector<Levels> levels_;
};

}  // namespace

char32_t KeysymCharacter(KeySym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
  if (keysym == XK_EuroSign) return U'€';  // the legacy keysym that European keymaps use
  if ((keysym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(keysym & 0x00FFFFFF);
  return 0;
}

std::unique_ptr<Layout> X11Layout(Display* display, const X11KeyboardMap& keyboard,
                                  const std::function<bool(KeyCode)>& skip) {
  return std::make_unique<x11Layout>(display, keyboard, skip);
}

}  // namespace velotrand::typer
