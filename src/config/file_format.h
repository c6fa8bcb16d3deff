#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velotrand::config {

inline constexpr char kSuffixEnter[] = "enter";
inline constexpr char kSuffixTab[] = "tab";
inline constexpr char kSuffixNone[] = "none";
inline constexpr std::int64_t kMaxKeyDelayMs = 1000;

// Typing settings.
struct Settings {
  std::string Suffix = kSuffixEnter;  // what is typed after each value: "enter", "tab" or "none"
  std::int64_t KeyDelayMs = 0;        // pause between keystrokes, 0 to 1000
  std::string WindowFilter;           // window-title filter; empty means none
  bool Paused = false;

  bool operator==(const Settings&) const = default;
};

// The saved connection of this PC to the cloud.
struct Pairing {
  std::string BaseURL;
  std::string DeviceID;
  std::string DeviceName;
  std::string OrgName;
  std::string TokenSealed;  // standard Base64 of the sealed device token

  bool operator==(const Pairing&) const = default;
};

// The whole content of agent.json.
struct File {
  config::Settings Settings;
  std::optional<config::Pairing> Pairing;
  std::string LastName;
  std::string InstallID;
};

// Brings the suffix to one of its three values and the key delay within 0 to 1000.
void Normalize(Settings& settings);

// The settings record as agent.json and the local API write it.
base::json::Value ToJSON(const Settings& settings);

// agent.json as written: two-space indentation, keys in record order, no final line end.
std::string EncodeFile(const File& file);
// Strict reading of agent.json; any fault (malformed text, a byte-order mark,
// a value of the wrong type, text after the value) is an error.
std::expected<File, base::Error> DecodeFile(std::string_view text);

}  // namespace velotrand::config
