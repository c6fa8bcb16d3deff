#include "agent/event.h"

#include "base/time_text.h"

namespace velotrand::agent {

namespace json = base::json;

json::Value ToJSON(const Event& e) {
  json::Value v = {{"at", base::FormatRFC3339(e.At)}, {"value", e.Value}, {"from", e.From}};
  if (!e.DeviceID.empty()) v["device_id"] = e.DeviceID;
  v["session"] = e.Session;
  if (!e.SessionID.empty()) v["session_id"] = e.SessionID;
  v["outcome"] = e.Outcome;
  if (!e.Detail.empty()) v["detail"] = e.Detail;
  if (!e.Window.empty()) v["window"] = e.Window;
  if (e.Test) v["test"] = true;
  return v;
}

std::string EncodeEventLine(const Event& event) { return json::Encode(ToJSON(event)); }

std::expected<Event, base::Error> DecodeEventLine(std::string_view line) {
  auto value = json::DecodeDocument(line);
  if (!value) return std::unexpected(value.error());
  Event e;
  std::string at;
  auto read = json::ObjectReader(*value)
                  .Field("at", at)
                  .Field("value", e.Value)
                  .Field("from", e.From)
                  .Field("device_id", e.DeviceID)
                  .Field("session", e.Session)
                  .Field("session_id", e.SessionID)
                  .Field("outcome", e.Outcome)
                  .Field("detail", e.Detail)
                  .Field("window", e.Window)
                  .Field("test", e.Test)
                  .Result();
  if (!read) return std::unexpected(read.error());
  if (!at.empty()) {
    auto when = base::ParseRFC3339(at);
    if (!when) return std::unexpected(when.error());
    e.At = *when;
  }
  return e;
}

}  // namespace velotrand::agent
