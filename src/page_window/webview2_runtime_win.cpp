/*
 * Finds a WebView2 Runtime library on disk from what the registry says. The search goes through
 * the given roots in order, reads candidate values as text, and passes a version folder and its
 * version to one shared check. That check yields either a runtime or a reason for refusal, and the
 * first usable runtime ends the search. Reasons are gathered along the way and surface only when
 * every candidate has been refused.
 */
#include "page_window/webview2_runtime_win.h"

#include <limits>
#include <utility>
#include <vector>

#include "base/unique_handle_win.h"
#include "base/wide_win.h"

namespace velotrand::page_window {

namespace {

// The updater's application id of the stable WebView2 Runtime.
constexpr wchar_t kClientStateKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientsKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The library for an x64 process, below the version folder.
constexpr wchar_t kLibraryInVersionFolder[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

std::string versionText(const std::array<unsigned, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// A string value of `subkey`, read through the 32-bit view (EdgeUpdate is a 32-bit
// program: its per-machine keys live under WOW6432Node). None when the key or the
// value is missing or is not text.
std::optional<std::wstring> readString(HKEY root, const wchar_t* subkey, const wchar_t* name) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, subkey, 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) return std::nullopt;
  const base::UniqueRegKey key(opened);
  std::optional<std::wstring> result;
  DWORD size = 0;
  LSTATUS status = ::RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  // The value can grow between the size query and the read. ERROR_MORE_DATA then brings the new
  // size and another try, at most four in all; after that the result is none.
  for (int attempt = 0; status == ERROR_SUCCESS && attempt < 4; ++attempt) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &got);
    if (status == ERROR_MORE_DATA) {
      size = got;
      status = ERROR_SUCCESS;
      continue;
    }
    if (status == ERROR_SUCCESS) {
      // The byte count includes the terminator. The text "120" comes back as 8 bytes, so 4
      // characters stay here and the loop below drops the final null.
      text.resize(got / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      result = std::move(text);
    }
    break;
  }
  return result;
}

// Without this, a folder ending in a backslash would have an empty last component, which is
// refused as a version.
std::wstring withoutTrailingSeparators(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

std::wstring lastComponent(const std::wstring& folder) {
  const std::size_t cut = folder.find_last_of(L"\\/");
  return cut == std::wstring::npos ? folder : folder.substr(cut + 1);
}

bool isFile(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Why a registered version cannot be used; nothing when it can.
std::optional<std::string> refusedVersion(const std::wstring& version) {
  const auto numbers = ParseWebView2Version(version);
  if (!numbers) return "versión «" + base::Narrow(version) + "» no válida";
  if (*numbers == std::array<unsigned, 4>{}) return "versión 0.0.0.0";
  if (*numbers < kMinimumWebView2Version) {
    return "versión " + versionText(*numbers) + " anterior a la mínima " + versionText(kMinimumWebView2Version);
  }
  return std::nullopt;
}

// One registry entry checked: the runtime it names, or why it cannot be used.
std::expected<WebView2Runtime, std::string> check(const std::wstring& versionFolder, const std::wstring& version) {
  if (auto refused = refusedVersion(version)) return std::unexpected(std::move(*refused));
  WebView2Runtime runtime;
  // The optional holds a value here, since refusedVersion has already refused text that does not
  // parse. The version is rebuilt from its numbers, so leading zeros disappear, but the folder
  // keeps its registered spelling.
  runtime.Version = versionText(*ParseWebView2Version(version));
  runtime.Library = std::filesystem::path(versionFolder) / kLibraryInVersionFolder;
  if (!isFile(runtime.Library)) return std::unexpected("falta " + base::Narrow(runtime.Library.wstring()));
  return runtime;
}

}  // namespace

std::optional<std::array<unsigned, 4>> ParseWebView2Version(std::wstring_view text) {
  std::array<unsigned, 4> numbers{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < numbers.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned long long value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      value = value * 10 + static_cast<unsigned>(text[at] - L'0');
      // Checked after each digit, so value is at most 4294967295 before the next multiplication
      // and cannot overflow its 64 bits. A part of 4294967296 is refused rather than wrapped to 0.
      if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
      ++at;
    }
    // A part needs at least one digit, so "120..2210.91" and empty text give none.
    if (at == start) return std::nullopt;
    numbers[part] = static_cast<unsigned>(value);
  }
  // Anything left after the fourth number, such as a fifth part or a trailing space, refuses the
  // whole text.
  if (at != text.size()) return std::nullopt;
  return numbers;
}

std::expected<WebView2Runtime, base::Error> FindWebView2RuntimeUnder(std::span<const RuntimeRegistryRoot> roots) {
  std::vector<std::string> refused;
  for (const RuntimeRegistryRoot& root : roots) {
    // ClientState\EBWebView: the full path of the version folder, whose name is the version.
    if (auto folder = readString(root.Key, kClientStateKey, L"EBWebView"); folder && !folder->empty()) {
      const std::wstring versionFolder = withoutTrailingSeparators(*folder);
      auto found = check(versionFolder, lastComponent(versionFolder));
      if (found) return std::move(*found);
      refused.push_back(root.Name + " ClientState: " + found.error());
    }
    // Clients\pv, the version, in the folder Clients\location.
    auto version = readString(root.Key, kClientsKey, L"pv");
    if (version && !version->empty()) {
      auto location = readString(root.Key, kClientsKey, L"location");
      if (!location || location->empty()) {
        // A bad version is reported ahead of the missing location, which is named only when the
        // version itself would do.
        refused.push_back(root.Name + " Clients: " + refusedVersion(*version).value_or("sin «location»"));
        continue;
      }
      auto found = check(withoutTrailingSeparators(*location) + L"\\" + *version, *version);
      if (found) return std::move(*found);
      refused.push_back(root.Name + " Clients: " + found.error());
    }
  }
  // Missing or empty EBWebView and pv values add no reason, so an empty list means that no root
  // named a candidate.
  if (refused.empty()) return std::unexpected(base::Error("no hay ningún WebView2 Runtime registrado"));
  std::string text = "ningún WebView2 Runtime registrado sirve: ";
  for (std::size_t i = 0; i < refused.size(); ++i) text += (i > 0 ? "; " : "") + refused[i];
  return std::unexpected(base::Error(std::move(text)));
}

std::expected<WebView2Runtime, base::Error> FindWebView2Runtime() {
  // Order decides, not version: a usable per-machine runtime wins even over a newer per-user one.
  const RuntimeRegistryRoot roots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
  return FindWebView2RuntimeUnder(roots);
}

}  // namespace velotrand::page_window
