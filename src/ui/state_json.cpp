#include "ui/state_json.h"

namespace velotrand::ui {

base::json::Value ToJSON(const agent::Snapshot& snapshot) {
  base::json::Value v = {{"status", snapshot.Status}};
  if (!snapshot.Error.empty()) v["error"] = snapshot.Error;
  base::json::Value events = nullptr;
  for (const auto& event : snapshot.Events) events.push_back(agent::ToJSON(event));
  v["events"] = std::move(events);
  base::json::Value linked = base::json::Value::array();
  for (const auto& phone : snapshot.Linked) linked.push_back({{"id", phone.ID}, {"name", phone.Name}});
  v["linked"] = std::move(linked);
  v["follow_all"] = snapshot.FollowAll;
  return v;
}

base::json::Value ToJSON(const agent::ConnectLink& link) {
  base::json::Value v = {{"code", link.Code}};
  if (!link.BaseURL.empty()) v["base_url"] = link.BaseURL;
  if (!link.Warning.empty()) v["warning"] = link.Warning;
  return v;
}

}  // namespace velotrand::ui
