#include <windows.h>

#include "typer/send_input_win.h"

namespace velotrand::typer {

static_assert(sizeof(input) == sizeof(INPUT));
static_assert(kInputKeyboard == INPUT_KEYBOARD);
static_assert(kKeyEventKeyUp == KEYEVENTF_KEYUP && kKeyEventUnicode == KEYEVENTF_UNICODE);

std::array<input, 2> KeyRecords(Key key) {
  std::array<input, 2> pair{};
  for (input& record : pair) {
    if (key.Virtual != 0) {
      record.ki.wVk = key.Virtual;
    } else {
      record.ki.wScan = key.Unit;
      record.ki.dwFlags = kKeyEventUnicode;
    }
  }
  pair[1].ki.dwFlags |= kKeyEventKeyUp;
  return pair;
}

std::vector<input> Records(std::span<const Key> keys) {
  std::vector<input> records;
  records.reserve(keys.size() * 2);
  for (const Key& key : keys) {
    const auto pair = KeyRecords(key);
    records.insert(records.end(), pair.begin(), pair.end());
  }
  return records;
}

}  // namespace velotrand::typer
