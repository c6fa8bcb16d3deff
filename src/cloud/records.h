#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "cloud/scan.h"

// The cloud's answers, read strictly from JSON.
namespace velotrand::cloud {

struct Paired {
  std::string DeviceID;
  std::string OrgID;
  std::string OrgName;
  std::string Token;
};

struct Me {
  std::string DeviceID;
  std::string Name;
  std::string OrgName;
};

struct Peer {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::optional<base::TimePoint> LastSeenAt;
  std::string LastSeenText;  // as the cloud sent it
};

struct LinkCode {
  std::string Code;
  std::optional<base::TimePoint> ExpiresAt;
  std::string ExpiresAtText;  // as the cloud sent it
  std::int64_t ExpiresIn = 0;
};

struct AgentConfig {
  std::vector<std::string> Follow;
  bool FollowAll = false;
};

std::expected<void, base::Error> Read(const base::json::Value& v, Paired& out);
std::expected<void, base::Error> Read(const base::json::Value& v, Me& out);
std::expected<void, base::Error> Read(const base::json::Value& v, std::vector<Peer>& out);
std::expected<void, base::Error> Read(const base::json::Value& v, LinkCode& out);
std::expected<void, base::Error> Read(const base::json::Value& v, AgentConfig& out);

// "follow" is always a list, never null.
base::json::Value ToJSON(const AgentConfig& config);

// One message of the live stream: "ready" and "follow" carry the follow list,
// "scan" a scan; other types are read the same way and left to the caller.
struct StreamMessage {
  std::string Type;
  std::vector<std::string> Follow;
  bool FollowAll = false;
  cloud::Scan Scan;
};

// A whole message text that must be one JSON object.
std::expected<StreamMessage, base::Error> DecodeStreamMessage(std::string_view text);

}  // namespace velotrand::cloud
