#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace velotrand::devcloud {

// The phones a PC follows.
struct FollowList {
  std::vector<std::string> ids;  // kept as given, duplicates included
  bool all = false;
  bool operator==(const FollowList&) const = default;
};

struct Org {
  std::string id;
  std::string name;
  std::string email;     // the organisation's one account
  std::string password;  // never logged
};

struct Pc {
  std::string id;
  std::string orgId;
  std::string name;
  std::string platform;
  std::string installId;
  bool revoked = false;
  FollowList follow;
};

struct Phone {
  std::string id;
  std::string orgId;
  std::string name;
  std::string platform;
  std::optional<base::TimePoint> lastSeenAt;
};

// A connection code (owner: an organisation) or a link code (owner: a PC).
struct Grant {
  std::string owner;
  base::TimePoint expiresAt;
  bool used = false;
};

struct IssuedCode {
  std::string code;
  base::TimePoint expiresAt;
  std::int64_t seconds = 0;
};

// The answer to a pairing or a login.
struct Paired {
  std::string deviceId;
  std::string orgId;
  std::string orgName;
  std::string token;
};

struct Scan {
  std::string id;
  std::string deviceId;
  std::string sessionId;
  std::string sessionName;
  std::string value;
  std::string symbology;
  std::int64_t quantity = 1;
};

}  // namespace velotrand::devcloud
