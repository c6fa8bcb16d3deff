/*
 * Turns the records into the JSON of the REST answers and of the live stream. The functions ending
 * in Json return a Value for the reply code to encode, while those ending in Message return
 * finished text. Follow lists go through followFields in both cases, so the two channels use the
 * same field names. Two messages are deliberately awkward, to try out how a client copes.
 */
#include "messages.h"

#include "base/time_text.h"

namespace velotrand::devcloud {

using base::json::Value;

namespace {

Value followFields(std::string_view type, const FollowList& follow) {
  Value v = Value::object();
  v["type"] = type;
  // Set before the loop so that an empty list is sent as [] and not as null.
  v["follow"] = Value::array();
  for (const auto& id : follow.ids) v["follow"].push_back(id);
  v["follow_all"] = follow.all;
  return v;
}

}  // namespace

std::string TimeText(base::TimePoint t) { return base::FormatRFC3339(t, 0); }

// The shape is {"error": {"code": ..., "message": ...}}.
Value ErrorBody(std::string_view code, std::string_view message) {
  Value inner = Value::object();
  inner["code"] = code;
  inner["message"] = message;
  Value body = Value::object();
  body["error"] = std::move(inner);
  return body;
}

// This answer carries the token, which MeJson leaves out.
Value PairedJson(const Paired& paired) {
  Value v = Value::object();
  v["device_id"] = paired.deviceId;
  v["org_id"] = paired.orgId;
  v["org_name"] = paired.orgName;
  v["token"] = paired.token;
  return v;
}

Value MeJson(const Pc& pc, const Org& org) {
  Value v = Value::object();
  v["device_id"] = pc.id;
  v["name"] = pc.name;
  v["org_name"] = org.name;
  return v;
}

Value PeerJson(const Phone& phone) {
  Value v = Value::object();
  v["id"] = phone.id;
  v["name"] = phone.name;
  v["platform"] = phone.platform;
  // The key is present even without a known time; its value is then null.
  v["last_seen_at"] = phone.lastSeenAt ? Value(TimeText(*phone.lastSeenAt)) : Value(nullptr);
  return v;
}

Value FollowJson(const FollowList& follow) {
  // The REST answer has no message type, so the placeholder is removed again.
  Value v = followFields("", follow);
  v.erase("type");
  return v;
}

Value LinkCodeJson(const IssuedCode& code) {
  Value v = Value::object();
  v["code"] = code.code;
  v["expires_at"] = TimeText(code.expiresAt);
  // The full life counted from the moment of issue, 600 for a link code, so a client can count
  // down without comparing its clock with the server's.
  v["expires_in_seconds"] = code.seconds;
  return v;
}

std::string ReadyMessage(const FollowList& follow) { return base::json::Encode(followFields("ready", follow)); }

std::string FollowMessage(const FollowList& follow) { return base::json::Encode(followFields("follow", follow)); }

std::string ScanMessage(const Scan& scan) {
  Value v = Value::object();
  v["type"] = "scan";
  v["id"] = scan.id;
  v["device_id"] = scan.deviceId;
  v["session_id"] = scan.sessionId;
  v["session_name"] = scan.sessionName;
  v["value"] = scan.value;
  v["symbology"] = scan.symbology;
  v["quantity"] = scan.quantity;
  return base::json::Encode(v);
}

std::string HeartbeatMessage() { return R"({"type":"heartbeat"})"; }

std::string OversizedMessage() {
  constexpr std::size_t kPadding = 70'000;
  // The wrapper adds 28 bytes to the padding, 70,028 in all, which is above 65,536.
  return R"({"type":"padding","data":")" + std::string(kPadding, 'x') + R"("})";
}

// It starts like a real scan and breaks at the unquoted value, so a parser fails midway and not on
// the first character.
std::string BrokenMessage() { return R"({"type":"scan","value": esto no es JSON)"; }

}  // namespace velotrand::devcloud
