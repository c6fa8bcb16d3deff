#include <windows.h>

#include <thread>

#include "base/format.h"
#include "base/system_error.h"
#include "typer/send_input_win.h"
#include "window/user32_win.h"

namespace velotrand::typer {

namespace {

using sendInputFunction = UINT(WINAPI*)(UINT count, input* records, int size);

}  // namespace

std::uint32_t SystemInject(std::span<const input> records) {
  static const auto sendInput = window::User32Function<sendInputFunction>("SendInput");
  if (sendInput == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
  }
  return sendInput(static_cast<UINT>(records.size()), const_cast<input*>(records.data()), sizeof(input));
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

std::expected<void, base::Error> sendInputTyper::send(std::span<const input> records) const {
  const std::uint32_t accepted = inject_(records);
  if (accepted == records.size()) return {};
  const int code = base::LastSystemErrorCode();
  return std::unexpected(base::Error(
      base::Fmt("Windows aceptó %d de %d pulsaciones: %v", accepted, records.size(), base::SystemMessage(code))));
}

}  // namespace velotrand::typer
