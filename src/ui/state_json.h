#pragma once

#include <string>

#include "agent/agent.h"
#include "agent/connect_link.h"
#include "base/json.h"

namespace velotrand::ui {

// The "live" part of the state report. "error" is left out when empty,
// "events" is null when empty, "linked" is always a list.
base::json::Value ToJSON(const agent::Snapshot& snapshot);
// The same part as text around its events, which are already JSON text:
// `before` + events + `after`.
struct LiveFrame {
  std::string before;
  std::string after;
};
LiveFrame LiveFrameOf(const agent::LiveView& live);
// The "prefill" part: "base_url" and "warning" are left out when empty.
base::json::Value ToJSON(const agent::ConnectLink& link);

}  // namespace velotrand::ui
