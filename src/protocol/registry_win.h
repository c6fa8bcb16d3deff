#pragma once

// Keys and string values under HKEY_CURRENT_USER. Only Windows files include this header.

#include <windows.h>

#include <expected>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/unique_handle_win.h"

namespace velotrand::protocol {

// An open key under HKEY_CURRENT_USER, closed when the object goes away.
// An empty value name stands for the key's default value.
class UserKey {
 public:
  // Opens an existing key with the right to read values.
  static std::expected<UserKey, base::Error> OpenForReading(const std::wstring& path);
  // Opens the key, creating it and its missing parents, with the right to set values.
  static std::expected<UserKey, base::Error> CreateForWriting(const std::wstring& path);
  // Deletes the key with its values and subkeys; a key that does not exist is no failure.
  static std::expected<void, base::Error> DeleteTree(const std::wstring& path);

  UserKey(UserKey&& other) noexcept = default;
  UserKey& operator=(UserKey&&) = delete;

  // A REG_SZ or REG_EXPAND_SZ value as stored (not expanded), up to its first null character.
  std::expected<std::wstring, base::Error> ReadString(const std::wstring& name) const;
  // Stores `data` as a REG_SZ value.
  std::expected<void, base::Error> WriteString(const std::wstring& name, const std::wstring& data) const;
  // Deletes a value; a value that does not exist is no failure.
  std::expected<void, base::Error> DeleteValue(const std::wstring& name) const;

 private:
  UserKey(HKEY key, std::wstring path) : key_(key), path_(std::move(path)) {}
  std::string describe(const char* call, const std::wstring& name) const;

  base::UniqueRegKey key_;
  std::wstring path_;
};

}  // namespace velotrand::protocol
