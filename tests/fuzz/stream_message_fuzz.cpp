// A message of the live stream: what decodes is a message whose fields, sent
// again the way the cloud sends them, decode to the same message.

#include <cstdint>
#include <string>

#include "base/json.h"
#include "cloud/records.h"
#include "fuzz_check.h"

namespace cloud = velotrand::cloud;
namespace json = velotrand::base::json;
using velotrand::fuzz::Check;

namespace {

// Writes every field whatever the type of the message. An absent Quantity goes out as null, not as
// 0, so the decoder has to bring it back as absent.
std::string resent(const cloud::StreamMessage& m) {
  // Starts as an explicit array so that an empty Follow is sent as [] and not as null.
  json::Value follow = json::Value::array();
  for (const auto& id : m.Follow) follow.push_back(id);
  const json::Value v = {
      {"type", m.Type},
      {"follow", follow},
      {"follow_all", m.FollowAll},
      {"id", m.Scan.ID},
      {"device_id", m.Scan.DeviceID},
      {"session_id", m.Scan.SessionID},
      {"session_name", m.Scan.SessionName},
      {"value", m.Scan.Value},
      {"symbology", m.Scan.Symbology},
      {"quantity", m.Scan.Quantity ? json::Value(*m.Scan.Quantity) : json::Value(nullptr)},
  };
  return json::Encode(v);
}

// Follow is compared in order. Only b's Test flag is looked at here, because the caller has
// already checked a's.
bool same(const cloud::StreamMessage& a, const cloud::StreamMessage& b) {
  return a.Type == b.Type && a.Follow == b.Follow && a.FollowAll == b.FollowAll && a.Scan.ID == b.Scan.ID &&
         a.Scan.DeviceID == b.Scan.DeviceID && a.Scan.SessionID == b.Scan.SessionID &&
         a.Scan.SessionName == b.Scan.SessionName && a.Scan.Value == b.Scan.Value &&
         a.Scan.Symbology == b.Scan.Symbology && a.Scan.Quantity == b.Scan.Quantity && !b.Scan.Test;
}

}  // namespace

// Input that does not decode is simply passed over. The comparison is by field, not by text, since
// the fuzzer's JSON may differ from the encoder's in spacing or key order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = cloud::DecodeStreamMessage(velotrand::fuzz::Text(data, size));
  if (!message) return 0;
  Check(!message->Scan.Test, "no message from the cloud is a local test typing");

  auto again = cloud::DecodeStreamMessage(resent(*message));
  Check(again.has_value(), "a message sent again decodes");
  Check(same(*message, *again), "a message sent again decodes to the same fields");
  return 0;
}
