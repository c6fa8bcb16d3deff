/*
 * Answers a typing planner's questions about a keyboard from a table that ties each UTF-16 unit to
 * a key, its scan code and its modifiers. Find goes from unit to chord and Translate from chord
 * back to text over the same table, so one can be checked against the other; a chord set with
 * Name, a dead key or Caps Lock can make them differ. SpanishLayout fills the table with a whole
 * keyboard.
 */
#pragma once

// Keyboard layouts for planning tests, built from a table of what each key types.

#include <map>
#include <ostream>
#include <vector>

#include "typer/layout.h"

namespace velotrand::typer {

// GoogleTest finds PrintTo through argument-dependent lookup, so it has to stay in the namespace
// of Key for failed comparisons to show these fields.
inline void PrintTo(const Key& key, std::ostream* out) {
  *out << "{unit " << key.Unit << ", vk " << key.Virtual << ", code " << key.Code << ", mods " << int(key.Modifiers)
       << (key.ViaLayout ? ", layout}" : "}");
}

}  // namespace velotrand::typer

namespace velotrand::testing {

class FakeLayout final : public typer::Layout {
 public:
  // The order of the fields matters: SpanishLayout fills entries by position, and those left out
  // take the defaults.
  struct Entry {
    char16_t unit;
    std::uint16_t virtualKey;
    std::uint16_t scan;
    std::uint8_t modifiers = 0;
    bool dead = false;      // a dead key: pressing it alone types nothing yet
    bool capsLock = false;  // Caps Lock turns Shift round on this key
  };

  explicit FakeLayout(std::vector<Entry> entries, bool capsLockOn = false)
      : entries_(std::move(entries)), capsLockOn_(capsLockOn) {}

  // Find names `chord` for `unit` whatever the key types, as an approximate layout may.
  void Name(char16_t unit, typer::Chord chord) { named_[unit] = chord; }

  int lookups() const { return lookups_; }

  // A chord set with Name wins over the table; otherwise the first entry with the unit does, dead
  // keys included. SpanishLayout has € on both 5 and E, and the 5 is found because it is listed
  // first. Caps Lock plays no part here.
  std::optional<typer::Chord> Find(char16_t unit) const override {
    ++lookups_;
    if (const auto named = named_.find(unit); named != named_.end()) return named->second;
    for (const Entry& e : entries_) {
      if (e.unit == unit) return typer::Chord{e.virtualKey, e.scan, e.modifiers};
    }
    return std::nullopt;
  }

  std::optional<std::u16string> Translate(const typer::Chord& chord) const override {
    ++lookups_;
    std::uint8_t modifiers = chord.Modifiers;
    // With Caps Lock on, the A key alone is looked up as Shift+A and gives "A", while Shift+A
    // loses its Shift and gives "a". Keys without the flag, such as the digits, keep their
    // modifiers.
    if (capsLockOn_ && capsLocked(chord.Virtual)) modifiers ^= typer::kShift;
    for (const Entry& e : entries_) {
      // The modifiers must match exactly: a chord with one too many finds no entry and yields
      // nullopt, just as a dead key does.
      if (e.virtualKey != chord.Virtual || e.scan != chord.Code || e.modifiers != modifiers) continue;
      if (e.dead) return std::nullopt;
      return std::u16string(1, e.unit);
    }
    return std::nullopt;
  }

  std::uint16_t CodeOf(std::uint16_t virtualKey) const override {
    if (virtualKey == typer::kVirtualEnter) return 0x1C;
    if (virtualKey == typer::kVirtualTab) return 0x0F;
    return 0;
  }

 private:
  bool capsLocked(std::uint16_t virtualKey) const {
    for (const Entry& e : entries_) {
      if (e.virtualKey == virtualKey && e.capsLock) return true;
    }
    return false;
  }

  std::vector<Entry> entries_;
  bool capsLockOn_;
  std::map<char16_t, typer::Chord> named_;
  // Counts calls of Find and Translate, but not of CodeOf; mutable because both are const.
  mutable int lookups_ = 0;
};

// The Spanish (Spain) layout of Windows as documented: the letters and digits of QWERTY,
// Ñ and Ç with Caps Lock, AltGr for @ # € [ ] { } | \ ~, and dead keys for ` ^ ´ ¨.
inline FakeLayout SpanishLayout(bool capsLockOn = false) {
  using typer::kAltGr;
  using typer::kShift;
  std::vector<FakeLayout::Entry> e;
  const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
  // Runs in step with `letters`, so both must keep the same order: Q is 0x10, A is 0x1E and Z is
  // 0x2C.
  const std::uint16_t letterScans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                       0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (int i = 0; i < 26; ++i) {
    // Windows gives letter keys the code of the capital letter, so both cases share one virtual
    // key.
    const auto vk = static_cast<std::uint16_t>(static_cast<unsigned char>(letters[i]));
    e.push_back({static_cast<char16_t>(letters[i] - 'A' + 'a'), vk, letterScans[i], 0, false, true});
    e.push_back({static_cast<char16_t>(letters[i]), vk, letterScans[i], kShift, false, true});
  }
  // Indexed by digit, which is why the = of Shift+0 comes first.
  const char16_t shifted[] = u"=!\"·$%&/()";
  for (int d = 0; d <= 9; ++d) {
    const auto vk = static_cast<std::uint16_t>('0' + d);
    // Key 1 has scan code 0x02 and key 9 has 0x0A; 0 lies to the right of 9, hence 0x0B.
    const auto scan = static_cast<std::uint16_t>(d == 0 ? 0x0B : 0x01 + d);
    e.push_back({static_cast<char16_t>(u'0' + d), vk, scan});
    e.push_back({shifted[d], vk, scan, kShift});
  }
  const FakeLayout::Entry rest[] = {
      {u'|', '1', 0x02, kAltGr},
      {u'@', '2', 0x03, kAltGr},
      {u'#', '3', 0x04, kAltGr},
      {u'~', '4', 0x05, kAltGr},
      {u'€', '5', 0x06, kAltGr},
      {u'¬', '6', 0x07, kAltGr},
      {u'€', 'E', 0x12, kAltGr},
      {u'\'', 0xDB, 0x0C},
      {u'?', 0xDB, 0x0C, kShift},
      {u'¡', 0xDD, 0x0D},
      {u'¿', 0xDD, 0x0D, kShift},
      {u'`', 0xBA, 0x1A, 0, true},
      {u'^', 0xBA, 0x1A, kShift, true},
      {u'[', 0xBA, 0x1A, kAltGr},
      {u'+', 0xBB, 0x1B},
      {u'*', 0xBB, 0x1B, kShift},
      {u']', 0xBB, 0x1B, kAltGr},
      {u'ñ', 0xC0, 0x27, 0, false, true},
      {u'Ñ', 0xC0, 0x27, kShift, false, true},
      {u'´', 0xDE, 0x28, 0, true},
      {u'¨', 0xDE, 0x28, kShift, true},
      {u'{', 0xDE, 0x28, kAltGr},
      {u'ç', 0xBF, 0x2B, 0, false, true},
      {u'Ç', 0xBF, 0x2B, kShift, false, true},
      {u'}', 0xBF, 0x2B, kAltGr},
      {u'º', 0xDC, 0x29},
      {u'ª', 0xDC, 0x29, kShift},
      {u'\\', 0xDC, 0x29, kAltGr},
      {u'<', 0xE2, 0x56},
      {u'>', 0xE2, 0x56, kShift},
      {u',', 0xBC, 0x33},
      {u';', 0xBC, 0x33, kShift},
      {u'.', 0xBE, 0x34},
      {u':', 0xBE, 0x34, kShift},
      {u'-', 0xBD, 0x35},
      {u'_', 0xBD, 0x35, kShift},
      {u' ', 0x20, 0x39},
  };
  e.insert(e.end(), std::begin(rest), std::end(rest));
  return FakeLayout(std::move(e), capsLockOn);
}

}  // namespace velotrand::testing
