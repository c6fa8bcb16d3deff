#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "records.h"

namespace velotrand::devcloud {

// JSON records of the REST answers.
base::json::Value ErrorBody(std::string_view code, std::string_view message);
base::json::Value PairedJson(const Paired& paired);
base::json::Value MeJson(const Pc& pc, const Org& org);
base::json::Value PeerJson(const Phone& phone);
base::json::Value FollowJson(const FollowList& follow);
base::json::Value LinkCodeJson(const IssuedCode& code);
std::string TimeText(base::TimePoint t);

// Text messages of the live stream.
std::string ReadyMessage(const FollowList& follow);
std::string FollowMessage(const FollowList& follow);
std::string ScanMessage(const Scan& scan);
std::string HeartbeatMessage();
// A well-formed message longer than 65,536 bytes.
std::string OversizedMessage();
// A message that is not JSON.
std::string BrokenMessage();

}  // namespace velotrand::devcloud
