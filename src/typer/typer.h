#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velotrand::typer {

inline constexpr std::uint16_t kVirtualTab = 9;
inline constexpr std::uint16_t kVirtualEnter = 13;

inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAltGr = 2;

// One keystroke: a UTF-16 unit typed as a character, or a virtual key when Virtual is not 0,
// or a key of the keyboard layout when Code is not 0.
struct Key {
  std::uint16_t Unit = 0;
  std::uint16_t Virtual = 0;
  std::uint16_t Code = 0;      // the key's place: scan code (Windows) or keycode (X11); 0: none
  std::uint8_t Modifiers = 0;  // kShift and kAltGr, held around the key
  bool ViaLayout = false;      // may go as the key of the target's layout that types it

  bool operator==(const Key&) const = default;
};

struct PlanOptions {
  // A tab inside the value becomes the Tab key and CR, LF and CR LF one Enter key each,
  // instead of being dropped with the other control characters.
  bool breaksAsKeys = false;
  // Every key may go as a key of the target's layout (see LayoutKeys); the typer decides.
  bool layoutKeys = false;
};

// The keys for `value` (UTF-8) followed by the suffix key: "enter" and "tab"
// add their key, any other suffix adds nothing. Bad bytes become U+FFFD;
// control characters are dropped (but see PlanOptions). Never fails.
std::vector<Key> Plan(std::string_view value, std::string_view suffix, const PlanOptions& options = {});

// Runs before each key when typing with a delay; an error stops typing.
using Check = std::function<std::expected<void, base::Error>()>;

class Typer {
 public:
  virtual ~Typer() = default;
  // Types `keys` into the window that has the focus. With a delay of 0 all
  // keys go in one uninterrupted sequence and `check` is not called; with a
  // positive delay `check` runs before each key and the delay follows each key.
  virtual std::expected<void, base::Error> Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                                const Check& check) = 0;
};

// The system's typer: SendInput on Windows, XTest on the X display on Linux.
std::unique_ptr<Typer> NewSystemTyper();

}  // namespace velotrand::typer
