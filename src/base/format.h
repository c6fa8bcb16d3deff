#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::base {

// The default text form of a value, as log lines and messages show it.
inline std::string Text(std::string_view s) { return std::string(s); }
inline std::string Text(const char* s) { return s; }
inline std::string Text(const std::string& s) { return s; }
inline std::string Text(const Error& e) { return e.Message(); }
inline std::string Text(bool b) { return b ? "true" : "false"; }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string Text(T n) {
  return std::to_string(n);
}

namespace detail {
std::string Substitute(std::string_view pattern, const std::string* args, std::size_t count);
}

// Fills the verbs %v, %s and %d of `pattern` with the arguments in order,
// each in its default text form. "%%" is a literal percent sign.
template <class... Args>
std::string Fmt(std::string_view pattern, const Args&... args) {
  const std::string texts[] = {Text(args)..., std::string()};
  return detail::Substitute(pattern, texts, sizeof...(Args));
}

}  // namespace velotrand::base
