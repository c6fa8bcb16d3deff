/*
 * Manages sign-in start through a value under the user's Run key, whose commands Windows starts at
 * sign-in. Set and Enabled share startData, so the comparison is exact.
 */
#include <string>

#include "autostart/autostart.h"
#include "base/wide_win.h"
#include "protocol/registry_win.h"

namespace velotrand::autostart {

namespace {

const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kValueName = L"Velotrand";

// The quotes keep a path with spaces in one piece; Windows file names cannot contain a quote.
std::wstring startData(std::string_view exe) { return L"\"" + base::Widen(exe) + L"\" --background"; }

}  // namespace

bool Enabled(std::string_view exe) {
  auto key = protocol::UserKey::OpenForReading(kRunKey);
  if (!key) return false;
  auto data = key->ReadString(kValueName);
  return data && *data == startData(exe);
}

std::expected<void, base::Error> Set(std::string_view exe, bool on) {
  auto key = protocol::UserKey::CreateForWriting(kRunKey);
  if (!key) return std::unexpected(key.error());
  if (on) return key->WriteString(kValueName, startData(exe));
  return key->DeleteValue(kValueName);
}

}  // namespace velotrand::autostart
