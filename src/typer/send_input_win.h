#pragma once

// The Windows typer: keys become SendInput records. Windows only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "typer/typer.h"

namespace velotrand::typer {

inline constexpr std::uint32_t kInputKeyboard = 1;
inline constexpr std::uint32_t kKeyEventKeyUp = 2;
inline constexpr std::uint32_t kKeyEventUnicode = 4;

// The keyboard part of the system's input record.
struct keybdInput {
  std::uint16_t wVk = 0;
  std::uint16_t wScan = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t time = 0;
  std::uint32_t padding = 0;
  std::uint64_t dwExtraInfo = 0;
};

// The system's input record of a 64-bit process, keyboard variant; the tail pads it to
// the size of its largest (mouse) variant. Every byte is written.
struct input {
  std::uint32_t inputType = kInputKeyboard;
  std::uint32_t padding = 0;
  keybdInput ki;
  std::uint64_t tail = 0;
};

static_assert(std::is_standard_layout_v<input>);
static_assert(sizeof(input) == 40);
static_assert(offsetof(input, inputType) == 0);
static_assert(offsetof(input, ki) + offsetof(keybdInput, wVk) == 8);
static_assert(offsetof(input, ki) + offsetof(keybdInput, wScan) == 10);
static_assert(offsetof(input, ki) + offsetof(keybdInput, dwFlags) == 12);
static_assert(offsetof(input, ki) + offsetof(keybdInput, time) == 16);
static_assert(offsetof(input, ki) + offsetof(keybdInput, dwExtraInfo) == 24);
static_assert(offsetof(input, tail) == 32);

// The press and the release of one key.
std::array<input, 2> KeyRecords(Key key);

// The press and release records of every key, in order.
std::vector<input> Records(std::span<const Key> keys);

// Hands records to the system in one call and returns how many it accepted; a shortfall
// leaves its reason in the thread's last error.
using Inject = std::function<std::uint32_t(std::span<const input> records)>;

// SendInput of user32.dll.
std::uint32_t SystemInject(std::span<const input> records);

class sendInputTyper final : public Typer {
 public:
  explicit sendInputTyper(Inject inject = SystemInject) : inject_(std::move(inject)) {}

  std::expected<void, base::Error> Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                        const Check& check) override;

 private:
  std::expected<void, base::Error> send(std::span<const input> records) const;

  Inject inject_;
};

}  // namespace velotrand::typer
