#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/error.h"

// The wire rules that every file and reply of the agent shares.
namespace velotrand::base::json {

// Keys keep the order in which they were added.
using Value = nlohmann::ordered_json;

// Compact text. "<", ">" and "&" are written as \u003c, \u003e and \u0026,
// U+2028 and U+2029 as \u2028 and \u2029, invalid UTF-8 as \ufffd.
std::string Encode(const Value& value);
// The same, indented by two spaces per level.
std::string EncodeIndented(const Value& value);

// Decodes a whole text that must hold exactly one JSON value (files).
std::expected<Value, Error> DecodeDocument(std::string_view text);
// Decodes the first JSON value of a request body; whatever follows is not read.
std::expected<Value, Error> DecodeFirstValue(std::string_view body);

// The member named `key`: an exact match first, otherwise one that differs
// only in letter case; nullptr when there is none.
const Value* FindKey(const Value& object, std::string_view key);

// Reads the fields of one JSON object into typed variables, strictly: a value
// of the wrong type, a fraction or an out-of-range number for an integer is an
// error. A missing key or null leaves the variable as it is; unknown keys are
// ignored. The object itself may be null (every field absent).
// A copy of an object with its keys in ascending byte order (the form of
// replies built as key-to-value maps); other values are returned unchanged.
Value SortedKeys(const Value& value);

// A list of texts; null leaves `out` empty.
std::expected<void, Error> ReadTextList(const Value& v, std::vector<std::string>& out);

class ObjectReader {
 public:
  explicit ObjectReader(const Value& value);

  ObjectReader& Field(std::string_view key, std::string& out);
  ObjectReader& Field(std::string_view key, bool& out);
  ObjectReader& Field(std::string_view key, std::int64_t& out);
  // RFC 3339 text; empty text leaves `out` as it is.
  ObjectReader& Field(std::string_view key, TimePoint& out);

  // Leaves `out` empty when the member is absent or null.
  template <class T>
  ObjectReader& Field(std::string_view key, std::optional<T>& out) {
    if (member(key) == nullptr) return *this;
    T value{};
    Field(key, value);
    if (!error_) out = std::move(value);
    return *this;
  }

  // Calls `read` with the member's value when it is present and not null.
  template <class Read>
  ObjectReader& Nested(std::string_view key, Read&& read) {
    if (const Value* v = member(key)) {
      if (auto result = read(*v); !result) fail(result.error());
    }
    return *this;
  }

  std::expected<void, Error> Result() const;

 private:
  const Value* member(std::string_view key) const;
  void typeError(std::string_view key, std::string_view want, const Value& got);
  void fail(Error error);

  const Value& value_;
  std::optional<Error> error_;
};

}  // namespace velotrand::base::json
