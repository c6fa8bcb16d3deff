#pragma once

#include <cstddef>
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
inline constexpr char kDefaultTemplate[] = "{valor}";
inline constexpr std::size_t kMaxTemplateChars = 200;
inline constexpr char kSeparatorDrop[] = "drop";
inline constexpr char kSeparatorText[] = "text";
inline constexpr char kSeparatorKeys[] = "keys";
inline constexpr char kDefaultSeparatorText[] = "{GS}";
inline constexpr std::size_t kMaxSeparatorTextChars = 10;
inline constexpr std::int64_t kMaxRepeatMs = 10000;
inline constexpr char kSoundOff[] = "off";
inline constexpr char kSoundErrors[] = "errors";
inline constexpr char kSoundAll[] = "all";
inline constexpr std::int64_t kDefaultArchiveMonths = 13;
inline constexpr std::int64_t kMaxArchiveMonths = 60;

// Typing settings.
struct Settings {
  std::string Suffix = kSuffixEnter;  // what is typed after each value: "enter", "tab" or "none"
  std::int64_t KeyDelayMs = 0;        // pause between keystrokes, 0 to 1000
  std::string WindowFilter;           // window-title filter; empty means none
  bool Paused = false;
  std::string TypingMode = kTypingAuto;         // "auto", "unicode" (character events) or "keys" (the layout's keys)
  std::string ValueBreaks = kBreaksDrop;        // tabs and line breaks inside a value: "drop" or "keys"
  std::int64_t SuffixDelayMs = 0;               // pause between the value and the suffix key, 0 to 2000
  std::string Template = kDefaultTemplate;      // what is typed for a scan, before the suffix
  std::string GroupSeparator = kSeparatorDrop;  // GS inside a value: "drop", "text" or "keys" (Ctrl+])
  std::string GroupSeparatorText = kDefaultSeparatorText;  // typed in place of GS in "text"
  std::int64_t RepeatMs = 0;      // the same value from the same phone within this time is not typed again; 0: off
  std::string Sound = kSoundOff;  // "off", "errors" (not typed) or "all" (also typed)
  std::int64_t ArchiveMonths = kDefaultArchiveMonths;  // months of scans kept in historial/, 0 to 60; 0: none
  bool AutoUpdate = true;  // installs a verified new version once no scan is in progress; false: waits for the user
  std::string UpdateFeed;  // the signed update feed's address; empty: the build's own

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
bool ValidGroupSeparator(std::string_view mode);
bool ValidSound(std::string_view sound);
bool ValidArchiveMonths(std::int64_t months);
// At most kMaxSeparatorTextChars characters, none of them a control character.
bool ValidSeparatorText(std::string_view text);

// Brings the choices to one of their values and texts within their limits (the default
// for anything else), and the delays within their ranges. The template's placeholders
// are checked where it is used.
void Normalize(Settings& settings);

// The settings record as agent.json and the local API write it.
base::json::Value ToJSON(const Settings& settings);

// agent.json as written: two-space indentation, keys in record order, no final line end.
std::string EncodeFile(const File& file);
// Strict reading of agent.json; any fault (malformed text, a byte-order mark,
// a value of the wrong type, text after the value) is an error.
std::expected<File, base::Error> DecodeFile(std::string_view text);

}  // namespace velotrand::config
