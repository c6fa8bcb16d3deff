#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"

namespace velotrand::agent {

// What became of a scan.
inline constexpr char kTyped[] = "typed";
inline constexpr char kFailed[] = "failed";
inline constexpr char kPaused[] = "paused";
inline constexpr char kHeld[] = "held";

// One entry of the history: a scan or a test typing, and its outcome.
struct Event {
  base::TimePoint At;
  std::string Value;
  std::string From;  // the phone's name at that moment; empty when unknown
  std::string DeviceID;
  std::string Session;
  std::string SessionID;
  std::string Outcome;
  std::string Detail;  // why it was not typed, for the user
  std::string Window;  // the window typed into; set only when typing was attempted
  bool Test = false;
  std::string Typed;                     // what was typed, when it was not the value as it came
  std::optional<std::int64_t> Quantity;  // as the phone sent it
  std::string Symbology;                 // as the phone sent it

  bool operator==(const Event&) const = default;
};

// The event's JSON object: keys in record order, empty optional keys left out.
base::json::Value ToJSON(const Event& event);
// One compact line of history.jsonl, without its line end.
std::string EncodeEventLine(const Event& event);
std::expected<Event, base::Error> DecodeEventLine(std::string_view line);

}  // namespace velotrand::agent
