#include "typer/send_input_win.h"

#include <thread>

#include "base/format.h"
#include "base/system_error.h"

namespace velotrand::typer {

std::uint32_t SystemInject(std::span<const INPUT> records) {
  return ::SendInput(static_cast<UINT>(records.size()), const_cast<INPUT*>(records.data()), sizeof(INPUT));
}

std::expected<void, base::Error> sendInputTyper::Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                                      const Check& check) {
  if (keys.empty()) return {};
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
  const int code = base::LastSystemErrorCode();
  return std::unexpected(base::Error(
      base::Fmt("Windows aceptó %d de %d pulsaciones: %v", accepted, records.size(), base::SystemMessage(code))));
}

}  // namespace velotrand::typer
