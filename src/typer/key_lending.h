#pragma once

// Spare keycodes lent to the characters that a keyboard's own keys cannot type, and the rule
// for when a lent keycode may be bound to another character.
//
// A program translates a key press through the keyboard mapping it holds when it handles
// the event, which may be well after the press reached the display: toolkits refresh their
// mapping as soon as the display announces a change, before they handle the presses queued
// in front of it. So a keycode keeps its character across values for as long as the pool
// lasts, and is bound to another one only after `quiet` has passed since its last press
// reached the display: typing gets slower, never wrong. The keycode bound anew is the one
// whose character the value needs latest (or never again), the least recently pressed first.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <tuple>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace velotrand::typer {

using Keycode = std::uint8_t;
using Keysym = std::uint32_t;
inline constexpr Keysym kNoKeysym = 0;

inline constexpr std::chrono::milliseconds kLentKeyQuiet{1000};

// The keyboard whose spare keycodes are lent, as the lending uses it.
class SpareKeyboard {
 public:
  virtual ~SpareKeyboard() = default;
  // Makes `code` type `keysym` on its levels; kNoKeysym leaves it empty again.
  virtual void Bind(Keycode code, Keysym keysym) = 0;
  // Returns once the display has every press and binding sent so far.
  virtual std::expected<void, base::Error> Flush() = 0;
  virtual void Sleep(std::chrono::milliseconds length) = 0;
};

// Keeps which spare keycode is lent to which character, across values, and when each was
// last pressed. Not thread-safe: its typer holds the keyboard's lock around every call.
class KeyLending {
 public:
  KeyLending(const base::Clock& clock, std::chrono::milliseconds quiet) : clock_(clock), quiet_(quiet) {}

  // Takes stock before a value: a keycode lent before stays lent while `holds(code, keysym)`
  // says the keyboard still types its character with it; the `empty` keycodes (without
  // keysyms) fill the pool up to `limit` keycodes (0: no limit).
  void Open(std::span<const Keycode> empty, const std::function<bool(Keycode, Keysym)>& holds, std::size_t limit);

  // How many characters can hold a keycode at the same time.
  std::size_t size() const { return slots_.size(); }
  bool Lent(Keycode code) const;

  // Starts a value whose characters that need a lent keycode are `characters`, in order.
  void Begin(std::span<const Keysym> characters);

  // The keycode that types characters[i] (of Begin), asked for in order. Binds a keycode
  // anew when the character holds none, waiting first until that keycode has been quiet.
  std::expected<Keycode, base::Error> Take(std::size_t i, SpareKeyboard& keyboard);

  // Flushes the presses made so far and notes the time they reached the display.
  std::expected<void, base::Error> Flush(SpareKeyboard& keyboard);

  // Leaves every lent keycode empty again, once its last press has been quiet.
  void RestoreAll(SpareKeyboard& keyboard);

 private:
  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

  struct slot {
    Keycode code = 0;
    Keysym keysym = kNoKeysym;
    base::TimePoint sentAt{};       // when its last press reached the display
    bool unsent = false;            // pressed since the last flush
    std::size_t nextNeed = kNever;  // where the current value needs its character next
  };

  slot& evictable();
  std::expected<void, base::Error> waitUntilQuiet(const slot& s, SpareKeyboard& keyboard);

  const base::Clock& clock_;
  const std::chrono::milliseconds quiet_;
  std::vector<slot> slots_;
  std::vector<Keysym> characters_;
  std::vector<std::size_t> nextUse_;  // for each character, where the same one comes next
};

}  // namespace velotrand::typer
