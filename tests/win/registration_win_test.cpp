// The link scheme and the start-with-Windows value in the registry of the
// current user (under Wine: the test prefix's own HKEY_CURRENT_USER).

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "app/maintenance.h"
#include "autostart/autostart.h"
#include "protocol/registration.h"

namespace velotrand {
namespace {

// The icon and command keys lie below this one, so deleting this tree in clear() takes all three
// away.
const wchar_t kSchemeKey[] = L"Software\\Classes\\velotrand";
const wchar_t kIconKey[] = L"Software\\Classes\\velotrand\\DefaultIcon";
const wchar_t kCommandKey[] = L"Software\\Classes\\velotrand\\shell\\open\\command";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Stored {
  DWORD type;
  std::wstring data;
  // The type counts as well as the text, so the same string stored as REG_EXPAND_SZ does not equal
  // sz() of it.
  bool operator==(const Stored&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Characters from 128
// up print as a question mark, so José shows as Jos?.
void PrintTo(const Stored& s, std::ostream* os) {
  *os << "type " << s.type << " data ";
  for (wchar_t c : s.data) *os << (c < 128 ? static_cast<char>(c) : '?');
}

Stored sz(std::wstring data) { return {REG_SZ, std::move(data)}; }

// A value as stored, its final null character left out; nothing when it is missing.
std::optional<Stored> readValue(const wchar_t* path, const wchar_t* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  Stored out{};
  wchar_t buffer[1024] = {};
  // One character is held back, so the buffer ends in a null however much the value fills. A value
  // of more than 2046 bytes fails the query and reads as missing.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  const LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &out.type, reinterpret_cast<BYTE*>(buffer), &size);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  out.data.assign(buffer, size / sizeof(wchar_t));
  // The registry keeps strings with or without their null, so it is dropped only if it is there. A
  // stored empty string is one null, 2 bytes, and comes back as empty text, which differs from
  // nullopt.
  if (!out.data.empty() && out.data.back() == L'\0') out.data.pop_back();
  return out;
}

void writeValue(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Missing keys on the way are created too, so a test can write the command value right after
  // clear(). A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  ::RegCloseKey(key);
}

void writeString(const wchar_t* path, const wchar_t* name, DWORD type, const std::wstring& data) {
  // The size is in bytes and includes the null: "marker" is 7 characters, so 14 bytes.
  writeValue(path, name, type, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

// Each test starts and ends without the scheme and without the start value.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Results are ignored because there is often nothing to delete. The Run key itself stays, since
  // other programs keep their start values there.
  static void clear() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kSchemeKey);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velotrand");
  }
};

using RegistrationWindows = Registry;
using AutostartWindows = Registry;

struct ProgramCase {
  std::string exe;       // UTF-8, as start-up passes it
  std::wstring wideExe;  // the same path as the registry stores it
};

// The last path has spaces, a dot in a folder name and a letter outside ASCII, so it shows a wrong
// UTF-8 conversion that the first two would hide.
const ProgramCase kPrograms[] = {
    {"C:\\Velotrand.exe", L"C:\\Velotrand.exe"},
    {"C:\\Program Files\\Velotrand\\Velotrand.exe", L"C:\\Program Files\\Velotrand\\Velotrand.exe"},
    {"D:\\Programas de José\\Velotrand 0.3\\Velotrand.exe",
     L"D:\\Programas de Jos\u00e9\\Velotrand 0.3\\Velotrand.exe"},
};

// A null name reads a key's default value. "URL Protocol" must exist although it is empty, because
// its presence marks the key as a link scheme. The quotes in the command keep a path with spaces
// one argument, and the shell puts the link in place of %1.
void expectScheme(const std::wstring& wideExe) {
  EXPECT_EQ(readValue(kSchemeKey, nullptr), sz(L"URL:Velotrand"));
  EXPECT_EQ(readValue(kSchemeKey, L"URL Protocol"), sz(L""));
  EXPECT_EQ(readValue(kIconKey, nullptr), sz(L"\"" + wideExe + L"\",0"));
  EXPECT_EQ(readValue(kCommandKey, nullptr), sz(L"\"" + wideExe + L"\" \"%1\""));
}

TEST_F(RegistrationWindows, WritesTheFourValuesForExactlyThisProgram) {
  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(c.exe);
    clear();
    EXPECT_FALSE(protocol::Registered(c.exe));
    ASSERT_TRUE(protocol::Register(c.exe));
    expectScheme(c.wideExe);
    EXPECT_TRUE(protocol::Registered(c.exe));
    // This path begins with the registered one, so a comparison of prefixes would wrongly accept
    // it.
    EXPECT_FALSE(protocol::Registered(c.exe + "2"));
    EXPECT_FALSE(protocol::Registered("C:\\Other\\Velotrand.exe"));
  }
}

// What the uninstaller asks of the program: another copy's values stay, this one's go.
TEST_F(RegistrationWindows, UnregisterRemovesOnlyWhatStartsThisProgram) {
  const std::string old = "C:\\Old\\Velotrand.exe";
  const std::string exe = "C:\\Users\\Ana\\AppData\\Local\\Programs\\Velotrand\\Velotrand.exe";
  ASSERT_TRUE(protocol::Register(old));
  ASSERT_TRUE(autostart::Set(old, true));
  EXPECT_EQ(app::unregisterProgram(exe), 0);
  EXPECT_TRUE(protocol::Registered(old));
  EXPECT_TRUE(autostart::Enabled(old));

  // There is one scheme and one start value per user, so these calls take both over from the old
  // copy. That is why nothing at all may be left after the next unregisterProgram().
  ASSERT_TRUE(protocol::Register(exe));
  ASSERT_TRUE(autostart::Set(exe, true));
  EXPECT_EQ(app::unregisterProgram(exe), 0);
  HKEY scheme = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kSchemeKey, 0, KEY_READ, &scheme), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(readValue(kRunKey, L"Velotrand"), std::nullopt);
  EXPECT_EQ(app::unregisterProgram(exe), 0) << "nothing left to remove is no failure";
}

TEST_F(RegistrationWindows, WritesNothingWhenAlreadyRegistered) {
  const std::string exe = "C:\\Program Files\\Velotrand\\Velotrand.exe";
  ASSERT_TRUE(protocol::Register(exe));
  // The icon is changed while the command stays right. The marker survives the second Register(),
  // so the icon takes no part in deciding whether the program is registered.
  writeString(kIconKey, nullptr, REG_SZ, L"marker");
  ASSERT_TRUE(protocol::Register(exe));
  EXPECT_EQ(readValue(kIconKey, nullptr), sz(L"marker"));
}

TEST_F(RegistrationWindows, RewritesAStaleOrForeignCommand) {
  const std::string exe = "C:\\Program Files\\Velotrand\\Velotrand.exe";
  const std::wstring wideExe = L"C:\\Program Files\\Velotrand\\Velotrand.exe";
  const std::wstring exact = L"\"" + wideExe + L"\" \"%1\"";
  struct Case {
    const char* name;
    DWORD type;
    std::wstring data;
    bool registered;
  };
  // The command is compared as exact text: even a path that differs only in letter case, which
  // Windows would open all the same, counts as foreign. Only the registry type may vary between
  // the two string types.
  const Case cases[] = {
      {"the exact command", REG_SZ, exact, true},
      {"the exact command, expandable", REG_EXPAND_SZ, exact, true},
      {"another copy of the program", REG_SZ, L"\"C:\\Old\\Velotrand.exe\" \"%1\"", false},
      {"a different letter case", REG_SZ, L"\"C:\\program files\\velotrand\\velotrand.exe\" \"%1\"", false},
      {"the path without quotes", REG_SZ, wideExe + L" \"%1\"", false},
      {"another program", REG_SZ, L"\"C:\\Other\\other.exe\" \"%1\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    writeString(kCommandKey, nullptr, c.type, c.data);
    EXPECT_EQ(protocol::Registered(exe), c.registered);
    ASSERT_TRUE(protocol::Register(exe));
    EXPECT_TRUE(protocol::Registered(exe));
    // A matching command lets Register() leave the other values missing, so all four are checked
    // only where the command had to be replaced.
    if (!c.registered) expectScheme(wideExe);
  }

  clear();
  const DWORD number = 1;
  writeValue(kCommandKey, nullptr, REG_DWORD, &number, sizeof number);
  EXPECT_FALSE(protocol::Registered(exe)) << "a value that is not text";
  ASSERT_TRUE(protocol::Register(exe));
  expectScheme(wideExe);

  // A second path replaces the first with no unregistering in between.
  ASSERT_TRUE(protocol::Register("C:\\Moved\\Velotrand.exe"));
  expectScheme(L"C:\\Moved\\Velotrand.exe");
  EXPECT_FALSE(protocol::Registered(exe));
}

TEST_F(AutostartWindows, SwitchesOnOffAndOnForExactlyThisProgram) {
  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(c.exe);
    clear();
    EXPECT_FALSE(autostart::Enabled(c.exe));
    EXPECT_TRUE(autostart::Set(c.exe, false)) << "off when there is no value";

    ASSERT_TRUE(autostart::Set(c.exe, true));
    EXPECT_EQ(readValue(kRunKey, L"Velotrand"), sz(L"\"" + c.wideExe + L"\" --background"));
    EXPECT_TRUE(autostart::Enabled(c.exe));
    EXPECT_FALSE(autostart::Enabled(c.exe + "2"));
    EXPECT_FALSE(autostart::Enabled("C:\\Other\\Velotrand.exe"));

    ASSERT_TRUE(autostart::Set(c.exe, false));
    EXPECT_EQ(readValue(kRunKey, L"Velotrand"), std::nullopt);
    EXPECT_FALSE(autostart::Enabled(c.exe));
    EXPECT_TRUE(autostart::Set(c.exe, false));

    ASSERT_TRUE(autostart::Set(c.exe, true));
    EXPECT_TRUE(autostart::Enabled(c.exe));
  }
}

TEST_F(AutostartWindows, AValueForAnotherStartIsOff) {
  const std::string exe = "C:\\Program Files\\Velotrand\\Velotrand.exe";
  // Each value differs from the expected one in a single point: no switch, no quotes, other letter
  // case, other folder.
  const wchar_t* values[] = {
      L"\"C:\\Program Files\\Velotrand\\Velotrand.exe\"",
      L"C:\\Program Files\\Velotrand\\Velotrand.exe --background",
      L"\"C:\\PROGRAM FILES\\Velotrand\\Velotrand.exe\" --background",
      L"\"C:\\Old\\Velotrand.exe\" --background",
  };
  for (const wchar_t* value : values) {
    // This overwrites what Set() left in the round before, so no clear() is needed between values.
    writeString(kRunKey, L"Velotrand", REG_SZ, value);
    EXPECT_FALSE(autostart::Enabled(exe));
    ASSERT_TRUE(autostart::Set(exe, true));
    EXPECT_TRUE(autostart::Enabled(exe));
  }
}

}  // namespace
}  // namespace velotrand
