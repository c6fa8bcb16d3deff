#include <cstring>

#include "typer/send_input_win.h"

namespace velotrand::typer {

namespace {

// Where the modifiers sit on a keyboard: left Shift, left Ctrl, right Alt (AltGr).
constexpr WORD kLeftShiftScan = 0x2A;
constexpr WORD kLeftControlScan = 0x1D;
constexpr WORD kRightAltScan = 0x38;

// A keyboard record with every other byte zero, padding included.
INPUT keyboardRecord() {
  INPUT record;
  std::memset(&record, 0, sizeof record);
  record.type = INPUT_KEYBOARD;
  return record;
}

INPUT keyRecord(WORD vk, WORD scan, DWORD flags) {
  INPUT record = keyboardRecord();
  record.ki.wVk = vk;
  record.ki.wScan = scan;
  record.ki.dwFlags = flags;
  return record;
}

// A layout key: its modifiers go down first and up last, in reverse order.
void appendLayoutKey(std::vector<INPUT>& records, const Key& key) {
  std::vector<INPUT> modifiers;
  if (key.Modifiers & kShift) modifiers.push_back(keyRecord(VK_LSHIFT, kLeftShiftScan, 0));
  if (key.Modifiers & (kAltGr | kControl)) modifiers.push_back(keyRecord(VK_LCONTROL, kLeftControlScan, 0));
  if (key.Modifiers & kAltGr) modifiers.push_back(keyRecord(VK_RMENU, kRightAltScan, KEYEVENTF_EXTENDEDKEY));
  const bool extended = (key.Code >> 8) == 0xE0;
  const INPUT down = keyRecord(key.Virtual, key.Code & 0xFF, extended ? KEYEVENTF_EXTENDEDKEY : 0);
  records.insert(records.end(), modifiers.begin(), modifiers.end());
  records.push_back(down);
  INPUT up = down;
  up.ki.dwFlags |= KEYEVENTF_KEYUP;
  records.push_back(up);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
    INPUT release = *m;
    release.ki.dwFlags |= KEYEVENTF_KEYUP;
    records.push_back(release);
  }
}

}  // namespace

std::vector<INPUT> KeyRecords(const Key& key) {
  std::vector<INPUT> records;
  if (key.Virtual == 0) {
    records = {keyRecord(0, key.Unit, KEYEVENTF_UNICODE), keyRecord(0, key.Unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)};
  } else {
    appendLayoutKey(records, key);
  }
  return records;
}

std::vector<INPUT> Records(std::span<const Key> keys) {
  std::vector<INPUT> records;
  records.reserve(keys.size() * 2);
  for (const Key& key : keys) {
    const auto one = KeyRecords(key);
    records.insert(records.end(), one.begin(), one.end());
  }
  return records;
}

}  // namespace velotrand::typer
