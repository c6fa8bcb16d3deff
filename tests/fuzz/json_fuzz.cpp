// The JSON layer: whatever decodes re-encodes (compact and indented) to text
// that decodes to the same value, and the encoder's escaping rules hold.

#include <cstdint>
#include <string>

#include "base/json.h"
#include "fuzz_check.h"

namespace json = velotrand::base::json;
using velotrand::fuzz::Check;

namespace {

bool escapedAsTheRulesSay(std::string_view encoded) {
  for (unsigned char c : encoded) {
    if (c < 0x20 || c == '<' || c == '>' || c == '&') return false;
  }
  return encoded.find("\xE2\x80\xA8") == std::string_view::npos &&
         encoded.find("\xE2\x80\xA9") == std::string_view::npos;
}

void checkRoundTrip(const json::Value& value) {
  const std::string compact = json::Encode(value);
  Check(escapedAsTheRulesSay(compact), "the compact encoding escapes controls, <, >, & and U+2028/U+2029");
  auto again = json::DecodeDocument(compact);
  Check(again.has_value(), "the compact encoding decodes");
  Check(*again == value, "the compact encoding decodes to the same value");
  // One round may change the text (the float -0.0 is written "-0", which reads
  // back as the integer 0); after it the text stays as it is.
  const std::string settled = json::Encode(*again);
  auto third = json::DecodeDocument(settled);
  Check(third.has_value() && json::Encode(*third) == settled, "encoding settles after one round");

  auto indented = json::DecodeDocument(json::EncodeIndented(value));
  Check(indented.has_value() && *indented == value, "the indented encoding decodes to the same value");
}

// The strict readers must answer every value with a result, never throw.
void readAsRecord(const json::Value& value) {
  std::string text;
  bool flag = false;
  std::int64_t number = 0;
  std::optional<std::int64_t> maybe;
  (void)json::ObjectReader(value)
      .Field("text", text)
      .Field("flag", flag)
      .Field("number", number)
      .Field("maybe", maybe)
      .Nested("inner", [](const json::Value& inner) { return json::ObjectReader(inner).Result(); })
      .Result();
  (void)json::SortedKeys(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velotrand::fuzz::Text(data, size);
  auto document = json::DecodeDocument(text);
  auto first = json::DecodeFirstValue(text);
  if (document) {
    Check(first.has_value() && *first == *document, "a whole document is also its own first value");
    checkRoundTrip(*document);
    readAsRecord(*document);
  } else if (first) {
    checkRoundTrip(*first);
    readAsRecord(*first);
  }
  return 0;
}
