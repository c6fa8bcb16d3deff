/*
 * Fixes what agent.json may hold and how it is read and written. The field tables tie struct
 * members to JSON keys and serve EncodeFile and DecodeFile alike. Decoding does not check ranges
 * or choices; that is left to Normalize, which the caller runs afterwards and which uses the same
 * predicates that are offered to other code.
 */
#include "config/file_format.h"

#include <algorithm>

#include "base/json_record.h"
#include "base/utf.h"

namespace velotrand::config {

namespace json = base::json;

namespace {

// Counts code points, not bytes: "ñ" takes two bytes in UTF-8 but counts as one character against
// the limits.
std::size_t characters(std::string_view text) { return base::DecodeUtf8(text).size(); }

bool hasControl(std::string_view text) {
  // Below 0x20 lie tab, the line breaks and GS itself (0x1D); 0x7F is delete.
  return std::ranges::any_of(base::DecodeUtf8(text), [](char32_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

bool ValidTypingMode(std::string_view mode) {
  return mode == kTypingAuto || mode == kTypingUnicode || mode == kTypingKeys;
}

bool ValidValueBreaks(std::string_view breaks) { return breaks == kBreaksDrop || breaks == kBreaksKeys; }

bool ValidGroupSeparator(std::string_view mode) {
  return mode == kSeparatorDrop || mode == kSeparatorText || mode == kSeparatorKeys;
}

bool ValidSound(std::string_view sound) { return sound == kSoundOff || sound == kSoundErrors || sound == kSoundAll; }

// 0 is valid and means that no archive is kept, so it must not be taken for a missing value.
bool ValidArchiveMonths(std::int64_t months) { return months >= 0 && months <= kMaxArchiveMonths; }

// Empty text passes, which lets GS be replaced by nothing.
bool ValidSeparatorText(std::string_view text) {
  return characters(text) <= kMaxSeparatorTextChars && !hasControl(text);
}

void Normalize(Settings& settings) {
  // Normalize repairs and reports nothing: an unknown choice becomes its default, here "enter".
  if (settings.Suffix != kSuffixTab && settings.Suffix != kSuffixNone && settings.Suffix != kSuffixEnter) {
    settings.Suffix = kSuffixEnter;
  }
  // Numbers move to the nearest limit instead of the default: -5 becomes 0 and 5000 becomes 1000.
  settings.KeyDelayMs = std::clamp<std::int64_t>(settings.KeyDelayMs, 0, kMaxKeyDelayMs);
  if (!ValidTypingMode(settings.TypingMode)) settings.TypingMode = kTypingAuto;
  if (!ValidValueBreaks(settings.ValueBreaks)) settings.ValueBreaks = kBreaksDrop;
  settings.SuffixDelayMs = std::clamp<std::int64_t>(settings.SuffixDelayMs, 0, kMaxSuffixDelayMs);
  // A template that is too long is replaced whole, since cutting it could split a placeholder such
  // as {valor}. One of exactly 200 characters is kept.
  if (settings.Template.empty() || characters(settings.Template) > kMaxTemplateChars) {
    settings.Template = kDefaultTemplate;
  }
  if (!ValidGroupSeparator(settings.GroupSeparator)) settings.GroupSeparator = kSeparatorDrop;
  if (!ValidSeparatorText(settings.GroupSeparatorText)) settings.GroupSeparatorText = kDefaultSeparatorText;
  settings.RepeatMs = std::clamp<std::int64_t>(settings.RepeatMs, 0, kMaxRepeatMs);
  if (!ValidSound(settings.Sound)) settings.Sound = kSoundOff;
  // Out of range is a slip of the hand: never a reason to delete a year of scans.
  if (!ValidArchiveMonths(settings.ArchiveMonths)) settings.ArchiveMonths = kDefaultArchiveMonths;
}

namespace {

using json::Field;
using json::Nested;
using json::Omit;

// The keys are the stored format: after renaming one, the value in an existing agent.json is no
// longer found under it. Their order here is the order in the file, and update_feed is left out
// when empty.
constexpr auto kSettingsFields = std::tuple{
    Field{"suffix", &Settings::Suffix},
    Field{"key_delay_ms", &Settings::KeyDelayMs},
    Field{"window_filter", &Settings::WindowFilter},
    Field{"paused", &Settings::Paused},
    Field{"typing_mode", &Settings::TypingMode},
    Field{"value_breaks", &Settings::ValueBreaks},
    Field{"suffix_delay_ms", &Settings::SuffixDelayMs},
    Field{"template", &Settings::Template},
    Field{"group_separator", &Settings::GroupSeparator},
    Field{"group_separator_text", &Settings::GroupSeparatorText},
    Field{"repeat_ms", &Settings::RepeatMs},
    Field{"sound", &Settings::Sound},
    Field{"archive_months", &Settings::ArchiveMonths},
    Field{"auto_update", &Settings::AutoUpdate},
    Field{"update_feed", &Settings::UpdateFeed, Omit::kWhenEmpty},
};

// Only the sealed form of the token has a key here, so the plain token does not reach the file.
constexpr auto kPairingFields = std::tuple{
    Field{"base_url", &Pairing::BaseURL},         Field{"device_id", &Pairing::DeviceID},
    Field{"device_name", &Pairing::DeviceName},   Field{"org_name", &Pairing::OrgName, Omit::kWhenEmpty},
    Field{"token_sealed", &Pairing::TokenSealed},
};

// The last device name and the install ID sit beside the pairing, not in it, so they outlive a
// cleared pairing.
constexpr auto kFileFields = std::tuple{
    Nested{"settings", &File::Settings, kSettingsFields},
    Nested{"pairing", &File::Pairing, kPairingFields},
    Field{"last_device_name", &File::LastName, Omit::kWhenEmpty},
    Field{"install_id", &File::InstallID, Omit::kWhenEmpty},
};

}  // namespace

// Uses the same table as the file, which keeps the keys of both outputs equal.
json::Value ToJSON(const Settings& settings) { return json::WriteRecord(settings, kSettingsFields); }

std::string EncodeFile(const File& file) { return json::EncodeIndented(json::WriteRecord(file, kFileFields)); }

std::expected<File, base::Error> DecodeFile(std::string_view text) {
  auto value = json::DecodeDocument(text);
  if (!value) return std::unexpected(value.error());
  File file;
  if (auto read = json::ReadRecord(*value, file, kFileFields); !read) return std::unexpected(read.error());
  return file;
}

}  // namespace velotrand::config
