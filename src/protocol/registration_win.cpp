/*
 * Keeps the link scheme in the registry for the current user, as a scheme key with an icon and an
 * open command below it. The command alone decides whether this program is registered: Register
 * writes it last, and Unregister checks it before deleting the whole tree.
 */
#include <initializer_list>
#include <string>
#include <utility>

#include "base/wide_win.h"
#include "protocol/registration.h"
#include "protocol/registry_win.h"

namespace velotrand::protocol {

namespace {

// The two keys below are built from this one at start-up, so it must stay defined before them.
const std::wstring kSchemeKey = L"Software\\Classes\\velotrand";
const std::wstring kIconKey = kSchemeKey + L"\\DefaultIcon";
const std::wstring kCommandKey = kSchemeKey + L"\\shell\\open\\command";

std::wstring quoted(std::string_view exe) { return L"\"" + base::Widen(exe) + L"\""; }

std::wstring iconData(std::string_view exe) { return quoted(exe) + L",0"; }

// The shell puts the clicked link in place of %1.
std::wstring commandData(std::string_view exe) { return quoted(exe) + L" \"%1\""; }

std::expected<void, base::Error> writeValues(const std::wstring& path,
                                             std::initializer_list<std::pair<std::wstring, std::wstring>> values) {
  auto key = UserKey::CreateForWriting(path);
  if (!key) return std::unexpected(key.error());
  for (const auto& [name, data] : values) {
    if (auto written = key->WriteString(name, data); !written) return written;
  }
  return {};
}

}  // namespace

bool Registered(std::string_view exe) {
  auto key = UserKey::OpenForReading(kCommandKey);
  if (!key) return false;
  auto command = key->ReadString(L"");
  // The match is exact, quotes and letter case included.
  return command && *command == commandData(exe);
}

std::expected<void, base::Error> Register(std::string_view exe) {
  if (Registered(exe)) return {};
  // The command comes last because Registered looks at nothing else: when an earlier write fails,
  // the next call starts over instead of taking the scheme as done.
  if (auto scheme = writeValues(kSchemeKey, {{L"", L"URL:Velotrand"}, {L"URL Protocol", L""}}); !scheme) return scheme;
  if (auto icon = writeValues(kIconKey, {{L"", iconData(exe)}}); !icon) return icon;
  return writeValues(kCommandKey, {{L"", commandData(exe)}});
}

std::expected<void, base::Error> Unregister(std::string_view exe) {
  if (!Registered(exe)) return {};
  return UserKey::DeleteTree(kSchemeKey);
}

}  // namespace velotrand::protocol
