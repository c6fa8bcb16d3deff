/*
 * Sends keys to Windows as input records, all in one call or key by key with a check and a pause.
 * Send resolves the keys on the foreground layout once, before the first record goes, so a layout
 * switched during a delayed value is not followed. A refused check or a shortfall ends the value,
 * and the keys sent before it stay typed.
 */
#include "typer/send_input_win.h"

#include <map>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/system_error.h"
#include "typer/windows_layout_win.h"

namespace velotrand::typer {

std::uint32_t SystemInject(std::span<const INPUT> records) {
  return ::SendInput(static_cast<UINT>(records.size()), const_cast<INPUT*>(records.data()), sizeof(INPUT));
}

LayoutSource SystemLayouts() {
  struct cache {
    std::mutex mu;
    std::map<std::pair<HKL, bool>, std::shared_ptr<const Layout>> layouts;
  };
  auto kept = std::make_shared<cache>();
  return [kept]() -> std::shared_ptr<const Layout> {
    // Caps Lock is part of the key because it changes what a chord types, so one layout can have
    // two entries.
    const std::pair key(ForegroundLayout(), CapsLockOn());
    const std::lock_guard lock(kept->mu);
    auto& layout = kept->layouts[key];
    if (!layout) layout = std::make_shared<CachedLayout>(WindowsLayout(key.first, key.second));
    return layout;
  };
}

std::expected<void, base::Error> sendInputTyper::Send(const std::vector<Key>& planned, std::chrono::milliseconds delay,
                                                      const Check& check) {
  if (planned.empty()) return {};
  const std::vector<Key> keys = NeedsLayout(planned) && layouts_ ? LayoutKeys(planned, *layouts_()) : planned;
  if (delay <= std::chrono::milliseconds::zero()) return send(Records(keys));
  for (const Key& key : keys) {
    if (check) {
      if (auto allowed = check(); !allowed) return allowed;
    }
    if (auto sent = send(KeyRecords(key)); !sent) return sent;
    std::this_thread::sleep_for(delay);
  }
  return {};
}

std::expected<void, base::Error> sendInputTyper::send(std::span<const INPUT> records) const {
  const std::uint32_t accepted = inject_(records);
  if (accepted == records.size()) return {};
  // Read before the message is built, since other system calls may replace the thread's last
  // error.
  const int code = base::LastSystemErrorCode();
  return std::unexpected(base::Error(
      base::Fmt("Windows aceptó %d de %d pulsaciones: %v", accepted, records.size(), base::SystemMessage(code))));
}

}  // namespace velotrand::typer
