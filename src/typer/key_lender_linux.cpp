/*
 * Types characters by binding them to keycodes that have no keysyms. For each value Open rebuilds
 * the pool from the live keyboard mapping, Lend binds the characters, and CodeFor then finds the
 * keycode for each stroke; RestoreAll empties the bindings at the end. lent_ outlives a value and
 * is kept in order of use, so repeated characters need no new binding and the oldest ones give way
 * first.
 */
#include "typer/key_lender_linux.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "base/format.h"
#include "base/x_display_linux.h"

namespace velotrand::typer {

namespace {

// The keyboard mapping: `perCode` keysyms for each keycode from `first` on.
class keyboardMap {
 public:
  explicit keyboardMap(Display* display) {
    int last = 0;
    XDisplayKeycodes(display, &first_, &last);
    syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(first_), last - first_ + 1, &perCode_);
    // Without a mapping the count is 0, so the range is empty and types is false for every code.
    count_ = syms_ ? last - first_ + 1 : 0;
  }
  ~keyboardMap() {
    if (syms_) XFree(syms_);
  }
  keyboardMap(const keyboardMap&) = delete;
  keyboardMap& operator=(const keyboardMap&) = delete;

  int first() const { return first_; }
  int end() const { return first_ + count_; }

  // True when every level of `code` is `keysym` or empty, and the first is `keysym`.
  bool types(int code, KeySym keysym) const {
    if (code < first_ || code >= end()) return false;
    // Each keycode has a row of perCode_ keysyms: with first_ 8 and 7 per code, code 10 starts at
    // index 14.
    const KeySym* syms = syms_ + (code - first_) * perCode_;
    if (syms[0] != keysym) return false;
    return std::all_of(syms, syms + perCode_, [&](KeySym s) { return s == keysym || s == NoSymbol; });
  }

 private:
  int first_ = 0;
  int count_ = 0;
  int perCode_ = 0;
  KeySym* syms_ = nullptr;
};

// Keeps the order of first appearance: a, b, a gives a, b. Strokes not marked as characters are
// left out.
std::vector<KeySym> distinctCharacters(std::span<const Stroke> strokes) {
  std::vector<KeySym> keysyms;
  for (const Stroke& stroke : strokes) {
    if (stroke.character && std::ranges::find(keysyms, stroke.keysym) == keysyms.end()) {
      keysyms.push_back(stroke.keysym);
    }
  }
  return keysyms;
}

}  // namespace

void keyLender::Open(Display* display) {
  display_ = display;
  const keyboardMap keyboard(display);
  // A keycode that something else has remapped is forgotten, not reset, so the other mapping
  // survives.
  std::erase_if(lent_, [&](const lending& l) { return !keyboard.types(l.code, l.keysym); });
  pool_.clear();
  for (const lending& l : lent_) pool_.push_back(l.code);
  // Lent keycodes enter the pool first and are not empty, so none is added twice. With a limit of
  // 4 and 3 lent, one empty keycode joins them.
  for (int code = keyboard.first(); code < keyboard.end() && (limit_ == 0 || pool_.size() < limit_); ++code) {
    if (keyboard.types(code, NoSymbol)) pool_.push_back(static_cast<KeyCode>(code));
  }
}

std::expected<void, base::Error> keyLender::Lend(std::span<const Stroke> strokes) {
  const std::vector<KeySym> needed = distinctCharacters(strokes);
  // Checked before anything is bound; freeCode relies on it to find a keycode.
  if (needed.size() > pool_.size()) {
    return std::unexpected(base::Error("No quedan teclas libres en la pantalla para escribir el valor."));
  }
  for (KeySym keysym : needed) {
    lending use{0, keysym};
    if (const auto held = std::ranges::find(lent_, keysym, &lending::keysym); held != lent_.end()) {
      use.code = held->code;
      // Taken out and appended again below, which makes it the most recently used.
      lent_.erase(held);
    } else {
      use.code = freeCode(needed);
      map(use.code, keysym);
    }
    lent_.push_back(use);
  }
  // Waits for the server to handle the requests, so that their errors have arrived when TakeXError
  // looks.
  XSync(display_, False);
  if (const int error = base::TakeXError()) {
    return std::unexpected(base::Error(base::Fmt("La pantalla no aceptó el cambio de teclas (error X %d).", error)));
  }
  return {};
}

bool keyLender::Lent(KeyCode code) const { return std::ranges::find(lent_, code, &lending::code) != lent_.end(); }

KeyCode keyLender::CodeFor(const Stroke& stroke) const {
  if (stroke.code != 0) return stroke.code;
  if (!stroke.character) return XKeysymToKeycode(display_, stroke.keysym);
  const auto held = std::ranges::find(lent_, stroke.keysym, &lending::keysym);
  // Yields 0 for a character that Lend has not given a keycode.
  return held != lent_.end() ? held->code : 0;
}

void keyLender::RestoreAll(Display* display) {
  // Sets display_ for map and drops keycodes remapped elsewhere, so those are not emptied.
  Open(display);
  for (const lending& l : lent_) map(l.code, NoSymbol);
  lent_.clear();
  XSync(display, False);
  base::TakeXError();
}

// An empty keycode of the pool, else the least recently used one that `needed` does not hold.
KeyCode keyLender::freeCode(std::span<const KeySym> needed) {
  for (KeyCode code : pool_) {
    if (std::ranges::find(lent_, code, &lending::code) == lent_.end()) return code;
  }
  // Always finds one: the pool is fully lent, the needed characters fit in it, and one of them has
  // no keycode yet. With a, b, c lent and b, d needed, a goes.
  const auto old = std::ranges::find_if(
      lent_, [&](const lending& l) { return std::ranges::find(needed, l.keysym) == needed.end(); });
  const KeyCode code = old->code;
  lent_.erase(old);
  return code;
}

void keyLender::map(KeyCode code, KeySym keysym) {
  // The same keysym on both levels makes Shift irrelevant; NoSymbol on both empties the keycode.
  KeySym levels[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, code, 2, levels, 1);
}

}  // namespace velotrand::typer
