/*
 * Turns the cloud's JSON into records, and the follow configuration back into JSON. The readers
 * chain fields over one object and take the outcome from Result at the end. Times are kept twice,
 * as the text received and as a parsed point in time. Stream messages pass through a single
 * decoder that fills one struct whatever their type.
 */
#include "cloud/records.h"

#include "base/json_record.h"
#include "base/time_text.h"

namespace velotrand::cloud {

namespace json = base::json;

namespace {

// Serves both reading and writing, so a key changed here changes in both directions at once.
constexpr auto kAgentConfigFields = std::tuple{
    json::Field{"follow", &AgentConfig::Follow},
    json::Field{"follow_all", &AgentConfig::FollowAll},
};

// Empty text succeeds and leaves the time unset; other text that does not parse as RFC 3339 is an
// error, which fails the whole record.
std::expected<void, base::Error> readTime(const std::string& text, std::optional<base::TimePoint>& out) {
  if (text.empty()) return {};
  auto when = base::ParseRFC3339(text);
  if (!when) return std::unexpected(when.error());
  out = *when;
  return {};
}

}  // namespace

std::expected<void, base::Error> Read(const json::Value& v, Paired& out) {
  return json::ObjectReader(v)
      .Field("device_id", out.DeviceID)
      .Field("org_id", out.OrgID)
      .Field("org_name", out.OrgName)
      .Field("token", out.Token)
      .Result();
}

std::expected<void, base::Error> Read(const json::Value& v, Me& out) {
  return json::ObjectReader(v)
      .Field("device_id", out.DeviceID)
      .Field("name", out.Name)
      .Field("org_name", out.OrgName)
      .Result();
}

std::expected<void, base::Error> Read(const json::Value& v, std::vector<Peer>& out) {
  // Cleared before the null check, so null and an empty list both give no peers even when the
  // caller passes a used vector.
  out.clear();
  if (v.is_null()) return {};
  if (!v.is_array()) return std::unexpected(base::Error("json: se esperaba una lista de teléfonos"));
  for (const auto& item : v) {
    Peer peer;
    auto read = json::ObjectReader(item)
                    .Field("id", peer.ID)
                    .Field("name", peer.Name)
                    .Field("platform", peer.Platform)
                    .Field("last_seen_at", peer.LastSeenText)
                    .Result();
    // One bad item fails the whole list. The items before it are already in the output, so a
    // caller must not use that after an error.
    if (!read) return read;
    if (auto when = readTime(peer.LastSeenText, peer.LastSeenAt); !when) return when;
    out.push_back(std::move(peer));
  }
  return {};
}

std::expected<void, base::Error> Read(const json::Value& v, LinkCode& out) {
  auto read = json::ObjectReader(v)
                  .Field("code", out.Code)
                  .Field("expires_at", out.ExpiresAtText)
                  .Field("expires_in_seconds", out.ExpiresIn)
                  .Result();
  if (!read) return read;
  return readTime(out.ExpiresAtText, out.ExpiresAt);
}

std::expected<void, base::Error> Read(const json::Value& v, AgentConfig& out) {
  return json::ReadRecord(v, out, kAgentConfigFields);
}

std::expected<StreamMessage, base::Error> DecodeStreamMessage(std::string_view text) {
  auto value = json::DecodeDocument(text);
  if (!value) return std::unexpected(value.error());
  // Refuses text that is valid JSON but no object, such as 5 or [].
  if (!value->is_object()) return std::unexpected(base::Error("json: el mensaje no es un objeto"));
  StreamMessage m;
  // The fields of the different message types are read in one pass, without looking at the type
  // first. Scan.Test is not among them and so stays false for a scan from the cloud.
  auto read = json::ObjectReader(*value)
                  .Field("type", m.Type)
                  .Nested("follow", [&](const json::Value& v) { return json::ReadTextList(v, m.Follow); })
                  .Field("follow_all", m.FollowAll)
                  .Field("id", m.Scan.ID)
                  .Field("device_id", m.Scan.DeviceID)
                  .Field("session_id", m.Scan.SessionID)
                  .Field("session_name", m.Scan.SessionName)
                  .Field("value", m.Scan.Value)
                  .Field("symbology", m.Scan.Symbology)
                  .Field("quantity", m.Scan.Quantity)
                  .Result();
  if (!read) return std::unexpected(read.error());
  return m;
}

json::Value ToJSON(const AgentConfig& config) { return json::WriteRecord(config, kAgentConfigFields); }

}  // namespace velotrand::cloud
