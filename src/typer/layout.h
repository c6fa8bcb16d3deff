#pragma once

// Typing a character as the key that a keyboard layout has for it, as a keyboard would.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "typer/typer.h"

namespace velotrand::typer {

// A key of a layout and the modifiers held with it.
struct Chord {
  std::uint16_t Virtual = 0;  // Windows virtual key; 0 where there is none
  std::uint16_t Code = 0;     // scan code (Windows) or keycode (X11)
  std::uint8_t Modifiers = 0;

  bool operator==(const Chord&) const = default;
};

// The lookups of one keyboard layout, in the state the keyboard is in now (Caps Lock).
class Layout {
 public:
  virtual ~Layout() = default;
  // The key the layout names for `unit`, dead keys included; nullopt when it has none
  // or needs modifiers other than Shift and AltGr.
  virtual std::optional<Chord> Find(char16_t unit) const = 0;
  // What pressing `chord` types, worked out on a key state of its own: the text, or
  // nullopt when it types nothing or is a dead key.
  virtual std::optional<std::u16string> Translate(const Chord& chord) const = 0;
  // The scan code of a virtual key such as Enter; 0 when unknown.
  virtual std::uint16_t CodeOf(std::uint16_t virtualKey) const = 0;
};

// The keys marked ViaLayout as keys of `layout`: a character whose key types exactly it
// (with Shift turned round when Caps Lock inverts it) becomes that key; every other
// character stays a character, so nothing is lost or changed. Virtual keys (Enter, Tab)
// get their scan code whether marked or not: programs that read scan codes see them.
std::vector<Key> LayoutKeys(std::span<const Key> keys, const Layout& layout);

// True when a typer needs the layout for `keys`: one is marked ViaLayout, or is a
// virtual key without its scan code.
bool NeedsLayout(std::span<const Key> keys);

// A layout whose answers are remembered, for layouts that are slow to ask.
class CachedLayout final : public Layout {
 public:
  explicit CachedLayout(std::unique_ptr<Layout> inner) : inner_(std::move(inner)) {}

  std::optional<Chord> Find(char16_t unit) const override;
  std::optional<std::u16string> Translate(const Chord& chord) const override;
  std::uint16_t CodeOf(std::uint16_t virtualKey) const override;

 private:
  std::unique_ptr<Layout> inner_;
  mutable std::map<char16_t, std::optional<Chord>> found_;
  mutable std::map<std::tuple<std::uint16_t, std::uint16_t, std::uint8_t>, std::optional<std::u16string>> typed_;
  mutable std::map<std::uint16_t, std::uint16_t> codes_;
};

}  // namespace velotrand::typer
