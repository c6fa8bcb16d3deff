/*
 * Wraps the registry calls for string values under HKEY_CURRENT_USER and turns a failing status
 * into an error that names the call and the key. How a UserKey was opened fixes its use:
 * OpenForReading asks only for the right to query values, CreateForWriting only for the right to
 * set them. The object then owns the handle, and keeps the path for error texts.
 */
#include "protocol/registry_win.h"

#include <vector>

#include "base/system_error.h"
#include "base/wide_win.h"

namespace velotrand::protocol {

namespace {

// The pointer belongs to `name` and holds only while that string lives unchanged.
const wchar_t* valueName(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

}  // namespace

std::expected<UserKey, base::Error> UserKey::OpenForReading(const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(base::SystemError("RegOpenKeyExW HKCU\\" + base::Narrow(path), status));
  }
  return UserKey(key, path);
}

std::expected<UserKey, base::Error> UserKey::CreateForWriting(const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(base::SystemError("RegCreateKeyExW HKCU\\" + base::Narrow(path), status));
  }
  return UserKey(key, path);
}

std::expected<void, base::Error> UserKey::DeleteTree(const std::wstring& path) {
  const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return std::unexpected(base::SystemError("RegDeleteTreeW HKCU\\" + base::Narrow(path), status));
  }
  return {};
}

std::string UserKey::describe(const char* call, const std::wstring& name) const {
  std::string text = call;
  text += " HKCU\\";
  text += base::Narrow(path_);
  if (name.empty()) {
    text += " (default)";
  } else {
    text += " \"";
    text += base::Narrow(name);
    text += '"';
  }
  return text;
}

std::expected<std::wstring, base::Error> UserKey::ReadString(const std::wstring& name) const {
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer this call just asks for the size in bytes; a missing value already fails
  // here.
  LSTATUS status = ::RegQueryValueExW(key_.get(), valueName(name), nullptr, &type, nullptr, &size);
  std::vector<wchar_t> buffer;
  // The value may grow between two calls. ERROR_MORE_DATA then brings the new size, and the loop
  // tries again with a larger buffer.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    // One spare character so that data stored without its final null still ends in one.
    buffer.assign(size / sizeof(wchar_t) + 2, L'\0');
    // Offers all but the last character, which therefore stays null: 10 stored bytes give a buffer
    // of 7 characters, of which 12 bytes are offered.
    size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    status =
        ::RegQueryValueExW(key_.get(), valueName(name), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (status == ERROR_SUCCESS) break;
  }
  if (status != ERROR_SUCCESS) return std::unexpected(base::SystemError(describe("RegQueryValueExW", name), status));
  // Other types hold bytes that need not be text, so they are refused before the buffer is read as
  // a string.
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return std::unexpected(base::SystemError(describe("RegQueryValueExW", name), ERROR_UNSUPPORTED_TYPE));
  }
  // Built from the pointer, not the size, so the string ends at the first null.
  return std::wstring(buffer.data());
}

std::expected<void, base::Error> UserKey::WriteString(const std::wstring& name, const std::wstring& data) const {
  // The size is in bytes and counts the final null: "ab" is stored as 6 bytes.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      ::RegSetValueExW(key_.get(), valueName(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (status != ERROR_SUCCESS) return std::unexpected(base::SystemError(describe("RegSetValueExW", name), status));
  return {};
}

std::expected<void, base::Error> UserKey::DeleteValue(const std::wstring& name) const {
  const LSTATUS status = ::RegDeleteValueW(key_.get(), valueName(name));
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return std::unexpected(base::SystemError(describe("RegDeleteValueW", name), status));
  }
  return {};
}

}  // namespace velotrand::protocol
