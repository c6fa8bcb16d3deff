/*
 * Rewrites planned keys as keys of a layout and remembers a layout's answers. LayoutKeys takes the
 * chord that Find names only after Translate confirms what it types; when no chord passes, the key
 * stays a character. CachedLayout answers from its maps first and keeps "none" answers too, so it
 * holds good only while the inner layout's answers do not change.
 */
#include "typer/layout.h"

#include <algorithm>

namespace velotrand::typer {

namespace {

bool surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

bool types(const Layout& layout, const Chord& chord, char16_t unit) {
  const auto text = layout.Translate(chord);
  return text && text->size() == 1 && (*text)[0] == unit;
}

// The chord that types `unit` under `layout`, if any.
std::optional<Chord> chordFor(const Layout& layout, char16_t unit) {
  // Half of a surrogate pair is no character by itself, so both halves of U+1F600 stay character
  // keys.
  if (surrogate(unit)) return std::nullopt;
  const auto named = layout.Find(unit);
  if (!named || named->Code == 0) return std::nullopt;
  if (types(layout, *named, unit)) return named;
  Chord inverted = *named;
  // With Caps Lock on, Shift+A may be named for 'A' yet type 'a'; turning only the Shift bit gives
  // the plain key, which types 'A'. AltGr stays as named.
  inverted.Modifiers ^= kShift;
  if (types(layout, inverted, unit)) return inverted;
  return std::nullopt;
}

}  // namespace

std::vector<Key> LayoutKeys(std::span<const Key> keys, const Layout& layout) {
  std::vector<Key> out(keys.begin(), keys.end());
  for (Key& key : out) {
    if (key.Code != 0) continue;
    if (key.Virtual != 0) {
      key.Code = layout.CodeOf(key.Virtual);
    } else if (!key.ViaLayout) {
      continue;
    } else if (const auto chord = chordFor(layout, key.Unit)) {
      key.Virtual = chord->Virtual;
      key.Code = chord->Code;
      key.Modifiers = chord->Modifiers;
    }
  }
  return out;
}

std::optional<Chord> CachedLayout::Find(char16_t unit) const {
  if (const auto known = found_.find(unit); known != found_.end()) return known->second;
  return found_[unit] = inner_->Find(unit);
}

std::optional<std::u16string> CachedLayout::Translate(const Chord& chord) const {
  const auto key = std::tuple(chord.Virtual, chord.Code, chord.Modifiers);
  if (const auto known = typed_.find(key); known != typed_.end()) return known->second;
  return typed_[key] = inner_->Translate(chord);
}

std::uint16_t CachedLayout::CodeOf(std::uint16_t virtualKey) const {
  if (const auto known = codes_.find(virtualKey); known != codes_.end()) return known->second;
  return codes_[virtualKey] = inner_->CodeOf(virtualKey);
}

bool NeedsLayout(std::span<const Key> keys) {
  return std::ranges::any_of(keys, [](const Key& k) { return k.ViaLayout || (k.Virtual != 0 && k.Code == 0); });
}

}  // namespace velotrand::typer
