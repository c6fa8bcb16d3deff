#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velotrand::typer {

inline constexpr std::uint16_t kVirtualTab = 9;
inline constexpr std::uint16_t kVirtualEnter = 13;
// The ] key of a US keyboard (VK_OEM_6): with Ctrl it types the group separator, as
// keyboard scanners send it.
inline constexpr std::uint16_t kVirtualCloseBracket = 0xDD;

inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAltGr = 2;
inline constexpr std::uint8_t kControl = 4;

// One keystroke: a UTF-16 unit typed as a character, or a virtual key when Virtual is not 0,
// or a key of the keyboard layout when Code is not 0.
struct Key {
  std::uint16_t Unit = 0;
  std::uint16_t Virtual = 0;
  std::uint16_t Code = 0;      // the key's place: scan code (Windows) or keycode (X11); 0: none
  std::uint8_t Modifiers = 0;  // kShift, kAltGr and kControl, held around the key
  bool ViaLayout = false;      // may go as the key of the target's layout that types it

  bool operator==(const Key&) const = default;
};

// What the group separator (GS, U+001D) inside a text becomes.
enum class GroupSeparator { kDrop, kText, kKeys };

struct PlanOptions {
  // A tab inside the value becomes the Tab key and CR, LF and CR LF one Enter key each,
  // instead of being dropped with the other control characters.
  bool breaksAsKeys = false;
  // Every key may go as a key of the target's layout (see LayoutKeys); the typer decides.
  bool layoutKeys = false;
  // kText types `separatorText` in its place, kKeys presses Ctrl+].
  GroupSeparator groupSeparator = GroupSeparator::kDrop;
  std::string_view separatorText;
};

// A part of what is typed: a text (UTF-8), or one key (kVirtualTab or kVirtualEnter)
// when Virtual is not 0.
struct Piece {
  std::string Text;
  std::uint16_t Virtual = 0;

  bool operator==(const Piece&) const = default;
};

// The keys for the pieces followed by the suffix key: "enter" and "tab" add
// their key, any other suffix adds nothing. Bad bytes become U+FFFD; control
// characters are dropped (but see PlanOptions). Never fails.
std::vector<Key> Plan(const std::vector<Piece>& pieces, std::string_view suffix, const PlanOptions& options = {});
// The same for one text.
std::vector<Key> Plan(std::string_view value, std::string_view suffix, const PlanOptions& options = {});

// The keys as a person reads them: characters as themselves, Tab as "⇥", Enter as
// "↵" and Ctrl+] as "␝".
std::string KeysText(const std::vector<Key>& keys);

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
