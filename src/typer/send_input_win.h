#pragma once

// The Windows typer: keys become SendInput records. Windows only.

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "typer/layout.h"
#include "typer/typer.h"

namespace velotrand::typer {

// SendInput reads the records of a 64-bit process in this layout.
static_assert(sizeof(void*) == 8, "the layout below is the 64-bit one");
static_assert(sizeof(INPUT) == 40);
static_assert(offsetof(INPUT, type) == 0);
static_assert(offsetof(INPUT, ki) + offsetof(KEYBDINPUT, wVk) == 8);
static_assert(offsetof(INPUT, ki) + offsetof(KEYBDINPUT, wScan) == 10);
static_assert(offsetof(INPUT, ki) + offsetof(KEYBDINPUT, dwFlags) == 12);
static_assert(offsetof(INPUT, ki) + offsetof(KEYBDINPUT, time) == 16);
static_assert(offsetof(INPUT, ki) + offsetof(KEYBDINPUT, dwExtraInfo) == 24);

// The press and the release of one key, inside the presses and releases of its modifiers.
// A virtual key carries its scan code when it has one. Every byte of the records is written.
std::vector<INPUT> KeyRecords(const Key& key);

// The press and release records of every key, in order.
std::vector<INPUT> Records(std::span<const Key> keys);

// Hands records to the system in one call and returns how many it accepted; a shortfall
// leaves its reason in the thread's last error.
using Inject = std::function<std::uint32_t(std::span<const INPUT> records)>;

// SendInput.
std::uint32_t SystemInject(std::span<const INPUT> records);

// The layout that keys marked ViaLayout are planned on, asked for at each Send.
using LayoutSource = std::function<std::shared_ptr<const Layout>()>;

// The foreground window's layout with Caps Lock as it is now; its answers are kept for the
// next values typed with the same layout and Caps Lock.
LayoutSource SystemLayouts();

class sendInputTyper final : public Typer {
 public:
  explicit sendInputTyper(Inject inject = SystemInject, LayoutSource layouts = SystemLayouts())
      : inject_(std::move(inject)), layouts_(std::move(layouts)) {}

  std::expected<void, base::Error> Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                        const Check& check) override;

 private:
  std::expected<void, base::Error> send(std::span<const INPUT> records) const;

  Inject inject_;
  LayoutSource layouts_;
};

}  // namespace velotrand::typer
