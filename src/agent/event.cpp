/*
 * Turns an event into a JSON object or a line of text, and such a line back into an event. One
 * table of fields drives both directions, so a key added there is written and read alike.
 */
#include "agent/event.h"

#include "base/json_record.h"

namespace velotrand::agent {

namespace json = base::json;

namespace {

using json::Field;
using json::Omit;

// The order here is the key order of the written object. Fields without `kWhenEmpty`, such as
// "from", are written even when empty.
constexpr auto kEventFields = std::tuple{
    Field{"at", &Event::At},
    Field{"value", &Event::Value},
    Field{"from", &Event::From},
    Field{"device_id", &Event::DeviceID, Omit::kWhenEmpty},
    Field{"session", &Event::Session},
    Field{"session_id", &Event::SessionID, Omit::kWhenEmpty},
    Field{"outcome", &Event::Outcome},
    Field{"detail", &Event::Detail, Omit::kWhenEmpty},
    Field{"window", &Event::Window, Omit::kWhenEmpty},
    Field{"test", &Event::Test, Omit::kWhenEmpty},
    Field{"typed", &Event::Typed, Omit::kWhenEmpty},
    Field{"quantity", &Event::Quantity, Omit::kWhenEmpty},
    Field{"symbology", &Event::Symbology, Omit::kWhenEmpty},
};

}  // namespace

json::Value ToJSON(const Event& event) { return json::WriteRecord(event, kEventFields); }

std::string EncodeEventLine(const Event& event) { return json::Encode(ToJSON(event)); }

std::expected<Event, base::Error> DecodeEventLine(std::string_view line) {
  auto value = json::DecodeDocument(line);
  if (!value) return std::unexpected(value.error());
  Event event;
  // The fields go into a local event, so a failure returns the error alone and no half-filled
  // event.
  if (auto read = json::ReadRecord(*value, event, kEventFields); !read) return std::unexpected(read.error());
  return event;
}

}  // namespace velotrand::agent
