/*
 * Reads one query parameter: the plain-string lookup wraps the optional one, so both parse and
 * decode alike.
 */
#include "ui/query.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace velotrand::ui {

std::string FirstQueryValue(std::string_view target, std::string_view key) {
  return QueryValue(target, key).value_or("");
}

std::optional<std::string> QueryValue(std::string_view target, std::string_view key) {
  // Origin form starts with a slash, so "/a?k=x+y" gives "x y" for "k", while "a?k=x" gives
  // nothing.
  const auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  const auto params = parsed->params(options);
  const auto found = params.find(key);
  if (found == params.end()) return std::nullopt;
  return (*found).value;
}

}  // namespace velotrand::ui
