#pragma once

// Finding the installed WebView2 Runtime without Microsoft's loader: the registry
// entries that its updater (EdgeUpdate) writes, checked against the files on disk.

#include <windows.h>

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::page_window {

// An installed runtime that this program can load.
struct WebView2Runtime {
  std::string Version;            // four numbers, e.g. "120.0.2210.91"
  std::filesystem::path Library;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// A registry root to search, and how errors name it.
struct RuntimeRegistryRoot {
  HKEY Key = nullptr;
  std::string Name;
};

// The oldest runtime whose interfaces the page window uses.
inline constexpr std::array<unsigned, 4> kMinimumWebView2Version = {86, 0, 616, 0};

// The four numbers of a version text "a.b.c.d"; none when it is anything else.
std::optional<std::array<unsigned, 4>> ParseWebView2Version(std::wstring_view text);

// Looks for the stable WebView2 Runtime per machine (HKLM, 32-bit registry view), then
// per user (HKCU). In each root the updater's ClientState entry (value EBWebView, the
// version folder) comes before its Clients entry (values pv and location). The first
// entry whose version is at least kMinimumWebView2Version and whose x64 library exists
// wins; the error tells why none did.
std::expected<WebView2Runtime, base::Error> FindWebView2Runtime();

// The same search through the given roots, in order.
std::expected<WebView2Runtime, base::Error> FindWebView2RuntimeUnder(std::span<const RuntimeRegistryRoot> roots);

}  // namespace velotrand::page_window
