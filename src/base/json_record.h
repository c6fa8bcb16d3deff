#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time_text.h"

// A record's wire form written down once, as a table of its fields in key
// order, and used both to write the record and to read it back.
namespace velotrand::base::json {

enum class Omit {
  kNever,
  kWhenEmpty,  // empty text or list, false, zero
};

// A member of `Record` under its key: text, a boolean, a whole number, a list
// of texts or a time (RFC 3339 text; empty text leaves the time as it is).
template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
  Omit omit = Omit::kNever;
};
// Spelt out for compilers without deduction for aggregates (clang before 17).
template <class Record, class Member>
Field(std::string_view, Member Record::*) -> Field<Record, Member>;
template <class Record, class Member>
Field(std::string_view, Member Record::*, Omit) -> Field<Record, Member>;

// A member that is a record of its own, with that record's fields; an optional
// one is left out while it holds nothing.
template <class Record, class Member, class Fields>
struct Nested {
  std::string_view key;
  Member Record::*member;
  Fields fields;
};
template <class Record, class Member, class Fields>
Nested(std::string_view, Member Record::*, Fields) -> Nested<Record, Member, Fields>;

// The record as an object, its keys in the table's order.
template <class Record, class... Rows>
Value WriteRecord(const Record& record, const std::tuple<Rows...>& fields);
// Reads the record's fields by the rules of ObjectReader, in the table's order.
template <class Record, class... Rows>
std::expected<void, Error> ReadRecord(const Value& value, Record& record, const std::tuple<Rows...>& fields);

namespace detail {

template <class T>
inline constexpr bool kOptional = false;
template <class T>
inline constexpr bool kOptional<std::optional<T>> = true;

template <class Member>
bool isEmpty(const Member& value) {
  if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return value == Member{};
  }
}

template <class Member>
Value toValue(const Member& value) {
  if constexpr (std::is_same_v<Member, TimePoint>) {
    return FormatRFC3339(value);
  } else if constexpr (kOptional<Member>) {
    return value ? toValue(*value) : Value(nullptr);
  } else {
    return value;
  }
}

template <class Record, class Member>
void write(Value& out, const Record& record, const Field<Record, Member>& field) {
  const Member& value = record.*field.member;
  if (field.omit == Omit::kWhenEmpty && isEmpty(value)) return;
  out[std::string(field.key)] = toValue(value);
}

template <class Record, class Member, class Fields>
void write(Value& out, const Record& record, const Nested<Record, Member, Fields>& nested) {
  const Member& value = record.*nested.member;
  if constexpr (kOptional<Member>) {
    if (value) out[std::string(nested.key)] = WriteRecord(*value, nested.fields);
  } else {
    out[std::string(nested.key)] = WriteRecord(value, nested.fields);
  }
}

template <class Record, class Member>
void read(ObjectReader& reader, Record& record, const Field<Record, Member>& field) {
  Member& value = record.*field.member;
  if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
    reader.Nested(field.key, [&](const Value& list) { return ReadTextList(list, value); });
  } else {
    reader.Field(field.key, value);
  }
}

template <class Record, class Member, class Fields>
void read(ObjectReader& reader, Record& record, const Nested<Record, Member, Fields>& nested) {
  Member& value = record.*nested.member;
  reader.Nested(nested.key, [&](const Value& object) -> std::expected<void, Error> {
    if constexpr (kOptional<Member>) {
      typename Member::value_type read{};
      auto result = ReadRecord(object, read, nested.fields);
      if (result) value = std::move(read);
      return result;
    } else {
      return ReadRecord(object, value, nested.fields);
    }
  });
}

}  // namespace detail

template <class Record, class... Rows>
Value WriteRecord(const Record& record, const std::tuple<Rows...>& fields) {
  Value out = Value::object();
  std::apply([&](const auto&... row) { (detail::write(out, record, row), ...); }, fields);
  return out;
}

template <class Record, class... Rows>
std::expected<void, Error> ReadRecord(const Value& value, Record& record, const std::tuple<Rows...>& fields) {
  ObjectReader reader(value);
  std::apply([&](const auto&... row) { (detail::read(reader, record, row), ...); }, fields);
  return reader.Result();
}

}  // namespace velotrand::base::json
