#include "typer/x11_layout_linux.h"

#include <X11/Xutil.h>

#include <vector>

#include "typer/x11_strokes_linux.h"

namespace velotrand::typer {

namespace {

class x11Layout final : public Layout {
 public:
  x11Layout(Display* display, const std::function<bool(KeyCode)>& skip) {
    int last = 0;
    XDisplayKeycodes(display, &first_, &last);
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(first_), last - first_ + 1, &perCode);
    if (!syms) return;
    for (int code = first_; code <= last; ++code) {
      const KeySym* own = syms + (code - first_) * perCode;
      levels_.push_back(skip(static_cast<KeyCode>(code)) ? std::pair<KeySym, KeySym>{NoSymbol, NoSymbol}
                                                         : shiftLevels(own, perCode));
    }
    XFree(syms);
  }

  std::optional<Chord> Find(char16_t unit) const override {
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
    const KeySym wanted = CharacterKeysym(unit);
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      const auto code = static_cast<std::uint16_t>(first_ + static_cast<int>(i));
      if (levels_[i].first == wanted) return Chord{0, code, 0};
      if (levels_[i].second == wanted) return Chord{0, code, kShift};
    }
    return std::nullopt;
  }

  std::optional<std::u16string> Translate(const Chord& chord) const override {
    const int i = chord.Code - first_;
    if (chord.Code == 0 || i < 0 || i >= static_cast<int>(levels_.size()) || (chord.Modifiers & kAltGr)) {
      return std::nullopt;
    }
    const KeySym keysym = (chord.Modifiers & kShift) ? levels_[i].second : levels_[i].first;
    const char32_t rune = KeysymCharacter(keysym);
    if (rune == 0 || rune > 0xFFFF) return std::nullopt;
    return std::u16string(1, static_cast<char16_t>(rune));
  }

  std::uint16_t CodeOf(std::uint16_t) const override { return 0; }

 private:
  // The keysyms without and with Shift, by the core protocol's rule for a missing second one.
  static std::pair<KeySym, KeySym> shiftLevels(const KeySym* syms, int perCode) {
    const KeySym plain = perCode > 0 ? syms[0] : NoSymbol;
    KeySym shifted = perCode > 1 ? syms[1] : NoSymbol;
    if (shifted == NoSymbol) {
      KeySym lower = NoSymbol, upper = NoSymbol;
      XConvertCase(plain, &lower, &upper);
      shifted = upper;
    }
    return {plain, shifted};
  }

  int first_ = 0;
  std::vector<std::pair<KeySym, KeySym>> levels_;
};

}  // namespace

char32_t KeysymCharacter(KeySym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
  if ((keysym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(keysym & 0x00FFFFFF);
  return 0;
}

std::unique_ptr<Layout> X11Layout(Display* display, const std::function<bool(KeyCode)>& skip) {
  return std::make_unique<x11Layout>(display, skip);
}

}  // namespace velotrand::typer
