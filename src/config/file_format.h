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
inline constexpr char kTypingAuto[] = "auto";
inline constexpr char kTypingUnicode[] = "unicode";
inline constexpr char kTypingKeys[] = "keys";
inline constexpr char kBreaksDrop[] = "drop";
inline constexpr char kBreaksKeys[] = "keys";
inline constexpr std::int64_t kMaxSuffixDelayMs = 2000;

// Typing settings.
struct Settings {
  std::string Suffix = kSuffixEnter;  // what is typed after each value: "enter", "tab" or "none"
  std::int64_t KeyDelayMs = 0;        // pause between keystrokes, 0 to 1000
  std::string WindowFilter;           // window-title filter; empty means none
  bool Paused = false;
  std::string TypingMode = kTypingAuto;   // "auto", "unicode" (character events) or "keys" (the layout's keys)
  std::string ValueBreaks = kBreaksDrop;  // tabs and line breaks inside a value: "drop" or "keys"
  std::int64_t SuffixDelayMs = 0;         // pause between the value and the suffix key, 0 to 2000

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

// True for the values each setting may take.
bool ValidTypingMode(std::string_view mode);
bool ValidValueBreaks(std::string_view breaks);

// Brings the suffix, the typing mode and the breaks to one of their values (the default
// for anything else) and the delays within their ranges.
void Normalize(Settings& settings);

// The settings record as agent.json and the local API write it.
base::json::Value ToJSON(const Settings& settings);

// agent.json as written: two-space indentation, keys in record order, no final line end.
std::string EncodeFile(const File& file);
// Strict reading of agent.json; any fault (malformed text, a byte-order mark,
// a value of the wrong type, text after the value) is an error.
std::expected<File, base::Error> DecodeFile(std::string_view text);

}  // namespace velotrand::config
