#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_types.h"

namespace velotrand::devcloud {

// How a faulted REST answer is made.
enum class FaultBody { Normal, Error, Empty, Html, Raw };

// A rule for REST requests: wait, then answer normally or with the given status and body.
struct RestFault {
  std::string id;
  std::string method;  // empty: any method
  std::string path;    // exact path, such as "/v1/devices/me"
  std::string pcId;    // empty: any caller; else only requests with that PC's token
  int delayMs = 0;
  int status = 0;  // 0: the normal answer (after the delay)
  FaultBody body = FaultBody::Normal;
  std::string code;
  std::string message;
  std::string raw;
  std::string contentType;
  int remaining = 1;  // requests it still applies to; -1: until cleared
};

enum class StreamAction { Refuse, Close, Oversized, Broken, Silence };

// A rule for a PC's live stream, armed for its next connections.
struct StreamFault {
  std::string id;
  std::string pcId;
  StreamAction action = StreamAction::Close;
  int status = 503;  // Refuse: the handshake's answer
  int code = 1000;   // Close: the close code
  std::string reason;
  int remaining = 1;  // connections it still applies to; -1: until cleared
};

// The armed faults, and a count of the REST requests they were asked about. Thread-safe.
class Faults {
 public:
  std::string AddRest(RestFault fault);
  std::string ArmStream(StreamFault fault);

  // The first rule for this request, used up by one. Every call counts the request.
  std::optional<RestFault> TakeRest(std::string_view method, std::string_view path, std::string_view pcId);
  // How many REST requests of each "METHOD /path" carried the PC's token.
  std::map<std::string, int> RequestsOf(std::string_view pcId) const;
  // The first refusal armed for the PC, used up by one.
  std::optional<StreamFault> TakeRefusal(std::string_view pcId);
  // The first other stream rule armed for the PC, used up by one.
  std::optional<StreamFault> TakeOnConnect(std::string_view pcId);

  // Removes the rule with `id`, or every rule of `pcId`, or (both empty) every rule; returns how many.
  int Clear(std::string_view id, std::string_view pcId);

  std::vector<RestFault> RestRules() const;
  std::vector<StreamFault> StreamRules() const;

 private:
  mutable std::mutex mu_;
  std::vector<RestFault> rest_;
  std::vector<StreamFault> stream_;
  std::map<std::string, std::map<std::string, int>, std::less<>> requests_;  // by PC id, then "METHOD /path"
};

// The answer a REST rule with a status gives.
Reply FaultReply(const RestFault& fault);

std::string_view ActionName(StreamAction action);
std::optional<StreamAction> ParseAction(std::string_view name);

}  // namespace velotrand::devcloud
