#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "base/log.h"
#include "base/time_text.h"
#include "base/utf.h"

namespace velotrand::base::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, char32_t code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

void writeString(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    const auto [rune, size] = DecodeRune(s);
    const std::string_view bytes = s.substr(0, size);
    s.remove_prefix(size);
    switch (rune) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029: appendEscape(out, rune); continue;
      default: break;
    }
    if (rune < 0x20) {
      appendEscape(out, rune);
    } else if (rune == kReplacementChar && size == 1) {
      out += "\\ufffd";
    } else {
      out.append(bytes);
    }
  }
  out += '"';
}

void writeFloat(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  const double magnitude = std::fabs(d);
  const bool fixed = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, d, fixed ? std::chars_format::fixed : std::chars_format::scientific);
  out.append(buf, result.ptr);
}

void write(std::string& out, const Value& v, int indent, int depth) {
  const auto newline = [&](int level) {
    if (indent == 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
  };
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out += "null"; return;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Value::value_t::number_float: writeFloat(out, v.get<double>()); return;
    case Value::value_t::string: writeString(out, v.get_ref<const std::string&>()); return;
    case Value::value_t::binary: out += "null"; return;
    case Value::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeString(out, key);
        out += indent ? ": " : ":";
        write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
  }
}

bool startsWithBom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// The code unit of a "\uXXXX" escape at `at` (which points at the backslash), or -1.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at + 1] != 'u') return -1;
  int unit = 0;
  const auto digits = text.substr(at + 2, 4);
  if (std::from_chars(digits.data(), digits.data() + 4, unit, 16).ptr != digits.data() + 4) return -1;
  return unit;
}

bool highSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool lowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The grammar allows an escaped surrogate without its partner, which the parser
// refuses; such an escape stands for U+FFFD instead, so that the rest of the
// text is kept. Returns `text` itself when it holds none.
std::string_view mendLoneSurrogates(std::string_view text, std::string& mended) {
  if (text.find("\\u") == std::string_view::npos) return text;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (c != '\\' || !inString) continue;
    const int unit = escapedUnit(text, i);
    if (highSurrogate(unit) && lowSurrogate(escapedUnit(text, i + 6))) {
      i += 11;
    } else if (highSurrogate(unit) || lowSurrogate(unit)) {
      mended.append(text.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
      i += 5;
    } else {
      ++i;  // the escaped character, whatever it is
    }
  }
  if (copied == 0) return text;
  mended.append(text.substr(copied));
  return mended;
}

std::string typeName(const Value& v) {
  if (v.is_number_float()) return "number " + v.dump();
  if (v.is_number()) return "number";
  return v.type_name();
}

// Where the input that the parser's message quotes from `from` on ends: at the
// closing quote before the parser's short "; expected …", else at the last quote.
std::size_t quoteEnd(std::string_view what, std::size_t from) {
  constexpr std::size_t kLongestTail = 64;
  const auto expected = what.rfind("'; expected ");
  if (expected != std::string_view::npos && expected >= from && what.size() - expected <= kLongestTail) {
    return expected;
  }
  return what.ends_with('\'') ? what.size() - 1 : what.size();
}

// The parser's message, with the input it quotes ('…' after "last read: " or
// "parsing ") cut short.
Error decodeError(std::string_view what) {
  constexpr std::size_t kKeep = 40;
  for (const std::string_view lead : {"last read: '", "parsing '"}) {
    const auto at = what.find(lead);
    if (at == std::string_view::npos) continue;
    const auto from = at + lead.size();
    const auto to = std::max(from, quoteEnd(what, from));
    const std::string_view quoted = what.substr(from, to - from);
    if (quoted.size() <= kKeep) break;
    const std::string_view after = to < what.size() ? what.substr(to + 1) : std::string_view();
    return Error("json: " + std::string(what.substr(0, from - 1)) + Excerpt(quoted, kKeep) + std::string(after));
  }
  return Error("json: " + std::string(what));
}

}  // namespace

std::string Encode(const Value& value) {
  std::string out;
  write(out, value, 0, 0);
  return out;
}

std::string EncodeIndented(const Value& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

std::expected<Value, Error> DecodeDocument(std::string_view text) {
  if (startsWithBom(text)) return std::unexpected(Error("json: invalid character at the start (byte-order mark)"));
  try {
    std::string mended;
    return Value::parse(mendLoneSurrogates(text, mended));
  } catch (const std::exception& e) {
    return std::unexpected(decodeError(e.what()));
  }
}

std::expected<Value, Error> DecodeFirstValue(std::string_view body) {
  if (startsWithBom(body)) return std::unexpected(Error("json: invalid character at the start (byte-order mark)"));
  try {
    std::string mended;
    std::istringstream in{std::string(mendLoneSurrogates(body, mended))};
    Value value;
    in >> value;
    return value;
  } catch (const std::exception& e) {
    return std::unexpected(decodeError(e.what()));
  }
}

const Value* FindKey(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto exact = object.find(key);
  if (exact != object.end()) return &*exact;
  for (const auto& [name, item] : object.items()) {
    if (EqualFoldAscii(name, key)) return &item;
  }
  return nullptr;
}

Value SortedKeys(const Value& value) {
  if (!value.is_object()) return value;
  std::map<std::string, const Value*> byKey;
  for (const auto& [key, member] : value.items()) byKey.emplace(key, &member);
  Value sorted = Value::object();
  for (const auto& [key, member] : byKey) sorted[key] = *member;
  return sorted;
}

std::expected<void, Error> ReadTextList(const Value& v, std::vector<std::string>& out) {
  out.clear();
  if (v.is_null()) return {};
  if (!v.is_array()) return std::unexpected(Error("json: se esperaba una lista"));
  for (const auto& item : v) {
    if (!item.is_string()) return std::unexpected(Error("json: se esperaba una lista de textos"));
    out.push_back(item.get<std::string>());
  }
  return {};
}

ObjectReader::ObjectReader(const Value& value) : value_(value) {
  if (!value.is_object() && !value.is_null()) {
    fail(Error("json: cannot read " + typeName(value) + " as an object"));
  }
}

const Value* ObjectReader::member(std::string_view key) const {
  if (error_) return nullptr;
  const Value* v = FindKey(value_, key);
  return v && !v->is_null() ? v : nullptr;
}

void ObjectReader::fail(Error error) {
  if (!error_) error_ = std::move(error);
}

void ObjectReader::typeError(std::string_view key, std::string_view want, const Value& got) {
  fail(Error("json: cannot read " + typeName(got) + " as " + std::string(want) + " for \"" + std::string(key) + "\""));
}

ObjectReader& ObjectReader::Field(std::string_view key, std::string& out) {
  if (const Value* v = member(key)) {
    if (v->is_string()) {
      out = v->get<std::string>();
    } else {
      typeError(key, "text", *v);
    }
  }
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view key, bool& out) {
  if (const Value* v = member(key)) {
    if (v->is_boolean()) {
      out = v->get<bool>();
    } else {
      typeError(key, "a boolean", *v);
    }
  }
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view key, std::int64_t& out) {
  if (const Value* v = member(key)) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= kMax) {
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    } else if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<std::int64_t>();
    } else {
      typeError(key, "a whole number", *v);
    }
  }
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view key, TimePoint& out) {
  std::string text;
  Field(key, text);
  if (error_ || text.empty()) return *this;
  if (auto when = ParseRFC3339(text)) {
    out = *when;
  } else {
    fail(when.error());
  }
  return *this;
}

std::expected<void, Error> ObjectReader::Result() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace velotrand::base::json
