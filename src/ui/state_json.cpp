/*
 * Turns the agent's state and a connection link into the JSON the page reads. The live part has
 * two forms with the same members: a whole value built from a snapshot, and a text frame into
 * which events already encoded are pasted. Both go through one builder, so they can't drift apart.
 */
#include "ui/state_json.h"

#include <string_view>

namespace velotrand::ui {

namespace {

base::json::Value liveJSON(const std::string& status, const std::string& error, base::json::Value events,
                           const std::vector<agent::Linked>& linked, bool followAll) {
  base::json::Value v = {{"status", status}};
  if (!error.empty()) v["error"] = error;
  v["events"] = std::move(events);
  base::json::Value phones = base::json::Value::array();
  for (const auto& phone : linked) phones.push_back({{"id", phone.ID}, {"name", phone.Name}});
  v["linked"] = std::move(phones);
  v["follow_all"] = followAll;
  return v;
}

}  // namespace

base::json::Value ToJSON(const agent::Snapshot& snapshot) {
  // Starts as null rather than an empty list; the first push_back makes it a list.
  base::json::Value events = nullptr;
  for (const auto& event : snapshot.Events) events.push_back(agent::ToJSON(event));
  return liveJSON(snapshot.Status, snapshot.Error, std::move(events), snapshot.Linked, snapshot.FollowAll);
}

LiveFrame LiveFrameOf(const agent::LiveView& live) {
  std::string text = base::json::Encode(liveJSON(live.Status, live.Error, nullptr, live.Linked, live.FollowAll));
  // Quotes inside the strings before it are escaped, so the first match is the member itself.
  constexpr std::string_view kSlot = "\"events\":null";
  // Steps back over the four letters of null. In {"events":null} the match is at 1, so the cut is
  // at 1 + 13 - 4 = 10, just after the colon, and the second half resumes at 14.
  const std::size_t events = text.find(kSlot) + kSlot.size() - 4;
  return {text.substr(0, events), text.substr(events + 4)};
}

base::json::Value ToJSON(const agent::ConnectLink& link) {
  base::json::Value v = {{"code", link.Code}};
  if (!link.BaseURL.empty()) v["base_url"] = link.BaseURL;
  if (!link.Warning.empty()) v["warning"] = link.Warning;
  return v;
}

}  // namespace velotrand::ui
