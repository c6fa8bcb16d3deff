/*
 * Reads the icons, the version record and the manifest back out of the running test program and
 * checks their contents. Lookups go to the program's own module, so it must be linked with these
 * resources itself. Raw bytes come as views into that module, are picked apart at the offsets of
 * the Windows resource formats, and reach the tests as plain values. The tests share no state and
 * can run in any order.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wide_win.h"
#include "build_settings.h"
#include "gui/resources/resource_ids.h"

// The resources that every program linking the desktop shell carries, read back.
namespace velotrand::gui {
namespace {

// The view points into the loaded module, so nothing is copied or freed. A missing resource gives
// an empty view, which read() turns into zeros, so iconGroup() then finds no images.
std::string_view resource(int id, LPCWSTR type) {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  const HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(self, found);
  return {static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(self, found)};
}

// Copies the bytes because an offset need not be aligned for T. A value that would pass the end
// reads as zero: in 10 bytes, a WORD at 8 is read and one at 9 gives 0.
template <class T>
T read(std::string_view bytes, std::size_t at) {
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

struct IconImage {
  int side = 0;
  // Bits per pixel; 32 leaves room for an alpha channel.
  int bits = 0;
  bool png = false;
};

// The images of an icon group, in the group's order.
std::vector<IconImage> iconGroup(int id) {
  const std::string_view group = resource(id, RT_GROUP_ICON);
  std::vector<IconImage> images;
  // The header is three WORDs with the count last, so the count is at 4 and the entries start at
  // 6.
  const auto count = read<WORD>(group, 4);
  for (std::size_t i = 0; i < count; ++i) {
    // Entries are 14 bytes without padding: the second starts at 20, with its bit count at 26 and
    // its image id at 32.
    const std::size_t entry = 6 + 14 * i;
    IconImage image;
    // The side is stored in one byte, so 256 is written as 0.
    image.side = read<BYTE>(group, entry) == 0 ? 256 : read<BYTE>(group, entry);
    image.bits = read<WORD>(group, entry + 6);
    const std::string_view data = resource(read<WORD>(group, entry + 12), RT_ICON);
    image.png = data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
    images.push_back(image);
  }
  return images;
}

std::vector<int> sidesOf(const std::vector<IconImage>& images) {
  std::vector<int> sides;
  for (const IconImage& image : images) sides.push_back(image.side);
  return sides;
}

// The strings of a version record: walks its blocks (length, value length, type,
// key, padding to four bytes, value, children).
void walkVersion(std::string_view block, std::map<std::wstring, std::wstring>& strings,
                 std::optional<VS_FIXEDFILEINFO>& fixed) {
  const auto length = read<WORD>(block, 0);
  const auto valueLength = read<WORD>(block, 2);
  const auto type = read<WORD>(block, 4);
  // Cutting to the block's own length keeps the loops below from running into the next sibling.
  block = block.substr(0, length);
  std::size_t at = 6;
  std::wstring key;
  for (wchar_t c; (c = read<wchar_t>(block, at)) != 0 && at < block.size(); at += 2) key += c;
  // Steps over the key's null and rounds up to four bytes. The 15 characters of VS_VERSION_INFO
  // put the null at 36 and the value at 40. Rounding within the block works because children start
  // at multiples of four in their parent.
  at = (at + 2 + 3) & ~std::size_t{3};
  std::size_t end = at;
  if (valueLength > 0) {
    // Text lengths count characters with the null, binary ones count bytes. For "Velotrand" the
    // length is 10: nine characters are copied and the end moves 20 bytes.
    if (type == 1) {
      std::wstring value(valueLength - 1, L'\0');
      std::memcpy(value.data(), block.data() + at, (valueLength - 1) * sizeof(wchar_t));
      strings[key] = value;
      end = at + valueLength * 2;
    } else {
      if (key == L"VS_VERSION_INFO") fixed = read<VS_FIXEDFILEINFO>(block, at);
      end = at + valueLength;
    }
  }
  for (at = (end + 3) & ~std::size_t{3}; at + 6 < block.size();) {
    const auto childLength = read<WORD>(block, at);
    // A length of zero would leave the position where it is and the loop would not end.
    if (childLength == 0) break;
    walkVersion(block.substr(at, childLength), strings, fixed);
    at = (at + childLength + 3) & ~std::size_t{3};
  }
}

TEST(ProgramResources, Icons) {
  const auto program = iconGroup(kProgramIcon);
  EXPECT_EQ(sidesOf(program), (std::vector<int>{256, 48, 32, 16}));
  const std::vector<int> traySides = {16, 20, 24, 32, 40, 48, 64, 128, 256};
  EXPECT_EQ(sidesOf(iconGroup(kActiveTrayIcon)), traySides);
  EXPECT_EQ(sidesOf(iconGroup(kIdleTrayIcon)), traySides);
  for (int id : {kProgramIcon, kActiveTrayIcon, kIdleTrayIcon}) {
    for (const IconImage& image : iconGroup(id)) {
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(image.side));
      EXPECT_EQ(image.bits, 32);
      EXPECT_TRUE(image.png);
    }
  }
  // The system loads them, at the notification area's size too.
  for (int id : {kProgramIcon, kActiveTrayIcon, kIdleTrayIcon}) {
    // Loaded without LR_SHARED, so the handle belongs to the test and must be destroyed.
    const HANDLE icon = ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
    EXPECT_NE(icon, nullptr) << id;
    if (icon) ::DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST(ProgramResources, VersionRecord) {
  std::map<std::wstring, std::wstring> strings;
  std::optional<VS_FIXEDFILEINFO> fixed;
  walkVersion(resource(1, RT_VERSION), strings, fixed);
  // A string the walk did not find comes back empty from operator[] and fails the comparison.
  EXPECT_EQ(strings[L"ProductName"], L"Velotrand");
  EXPECT_EQ(strings[L"FileDescription"], L"Velotrand para Windows");
  EXPECT_EQ(strings[L"OriginalFilename"], L"Velotrand.exe");
  EXPECT_EQ(strings[L"LegalCopyright"], L"\u00A9 2026 Velotrand");
  // The project's version, as both texts and the fixed record's four numbers.
  const std::wstring version = base::Widen(std::string(build::kVersion) + ".0");
  EXPECT_EQ(strings[L"FileVersion"], version);
  EXPECT_EQ(strings[L"ProductVersion"], version);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two numbers of 16 bits: 0x00010002 and 0x00030000 give 1.2.3.0.
  const auto numbers = [](DWORD high, DWORD low) {
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low)) +
           L"." + std::to_wstring(LOWORD(low));
  };
  EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), version);
  EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), version);
}

TEST(ProgramResources, Manifest) {
  const std::string manifest(resource(1, RT_MANIFEST));
  for (const char* needed : {"<dpiAwareness", "PerMonitorV2, system", "<dpiAware", "level=\"asInvoker\"",
                             "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\""}) {
    EXPECT_NE(manifest.find(needed), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace velotrand::gui
