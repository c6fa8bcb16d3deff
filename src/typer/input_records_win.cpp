#include <cstring>

#include "typer/send_input_win.h"

namespace velotrand::typer {

namespace {

// A keyboard record with every other byte zero, padding included.
INPUT keyboardRecord() {
  INPUT record;
  std::memset(&record, 0, sizeof record);
  record.type = INPUT_KEYBOARD;
  return record;
}

}  // namespace

std::array<INPUT, 2> KeyRecords(Key key) {
  std::array<INPUT, 2> pair = {keyboardRecord(), keyboardRecord()};
  for (INPUT& record : pair) {
    if (key.Virtual != 0) {
      record.ki.wVk = key.Virtual;
    } else {
      record.ki.wScan = key.Unit;
      record.ki.dwFlags = KEYEVENTF_UNICODE;
    }
  }
  pair[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  return pair;
}

std::vector<INPUT> Records(std::span<const Key> keys) {
  std::vector<INPUT> records;
  records.reserve(keys.size() * 2);
  for (const Key& key : keys) {
    const auto pair = KeyRecords(key);
    records.insert(records.end(), pair.begin(), pair.end());
  }
  return records;
}

}  // namespace velotrand::typer
