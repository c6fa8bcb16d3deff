#include "config/file_format.h"

#include <algorithm>

#include "base/json.h"

namespace velotrand::config {

namespace json = base::json;

bool ValidTypingMode(std::string_view mode) {
  return mode == kTypingAuto || mode == kTypingUnicode || mode == kTypingKeys;
}

bool ValidValueBreaks(std::string_view breaks) { return breaks == kBreaksDrop || breaks == kBreaksKeys; }

void Normalize(Settings& settings) {
  if (settings.Suffix != kSuffixTab && settings.Suffix != kSuffixNone && settings.Suffix != kSuffixEnter) {
    settings.Suffix = kSuffixEnter;
  }
  settings.KeyDelayMs = std::clamp<std::int64_t>(settings.KeyDelayMs, 0, kMaxKeyDelayMs);
  if (!ValidTypingMode(settings.TypingMode)) settings.TypingMode = kTypingAuto;
  if (!ValidValueBreaks(settings.ValueBreaks)) settings.ValueBreaks = kBreaksDrop;
  settings.SuffixDelayMs = std::clamp<std::int64_t>(settings.SuffixDelayMs, 0, kMaxSuffixDelayMs);
}

json::Value ToJSON(const Settings& settings) {
  return {
      {"suffix", settings.Suffix},
      {"key_delay_ms", settings.KeyDelayMs},
      {"window_filter", settings.WindowFilter},
      {"paused", settings.Paused},
      {"typing_mode", settings.TypingMode},
      {"value_breaks", settings.ValueBreaks},
      {"suffix_delay_ms", settings.SuffixDelayMs},
  };
}

std::string EncodeFile(const File& file) {
  json::Value root = json::Value::object();
  root["settings"] = ToJSON(file.Settings);
  if (file.Pairing) {
    const Pairing& p = *file.Pairing;
    json::Value pairing = {{"base_url", p.BaseURL}, {"device_id", p.DeviceID}, {"device_name", p.DeviceName}};
    if (!p.OrgName.empty()) pairing["org_name"] = p.OrgName;
    pairing["token_sealed"] = p.TokenSealed;
    root["pairing"] = std::move(pairing);
  }
  if (!file.LastName.empty()) root["last_device_name"] = file.LastName;
  if (!file.InstallID.empty()) root["install_id"] = file.InstallID;
  return json::EncodeIndented(root);
}

namespace {

std::expected<void, base::Error> readSettings(const json::Value& v, Settings& out) {
  return json::ObjectReader(v)
      .Field("suffix", out.Suffix)
      .Field("key_delay_ms", out.KeyDelayMs)
      .Field("window_filter", out.WindowFilter)
      .Field("paused", out.Paused)
      .Field("typing_mode", out.TypingMode)
      .Field("value_breaks", out.ValueBreaks)
      .Field("suffix_delay_ms", out.SuffixDelayMs)
      .Result();
}

std::expected<void, base::Error> readPairing(const json::Value& v, std::optional<Pairing>& out) {
  Pairing p;
  auto read = json::ObjectReader(v)
                  .Field("base_url", p.BaseURL)
                  .Field("device_id", p.DeviceID)
                  .Field("device_name", p.DeviceName)
                  .Field("org_name", p.OrgName)
                  .Field("token_sealed", p.TokenSealed)
                  .Result();
  if (read) out = std::move(p);
  return read;
}

}  // namespace

std::expected<File, base::Error> DecodeFile(std::string_view text) {
  auto value = json::DecodeDocument(text);
  if (!value) return std::unexpected(value.error());
  File file;
  auto read = json::ObjectReader(*value)
                  .Nested("settings", [&](const json::Value& v) { return readSettings(v, file.Settings); })
                  .Nested("pairing", [&](const json::Value& v) { return readPairing(v, file.Pairing); })
                  .Field("last_device_name", file.LastName)
                  .Field("install_id", file.InstallID)
                  .Result();
  if (!read) return std::unexpected(read.error());
  return file;
}

}  // namespace velotrand::config
