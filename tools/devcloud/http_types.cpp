/*
 * Builds the replies that routes send back, and reads the bearer token and query values out of a
 * request. Both ErrorReply overloads end in JsonReply, so an error has the same JSON shape
 * whichever one made it. Nothing here keeps state, and the two readers give an empty string when
 * the value is missing.
 */
#include "http_types.h"

#include "base/utf.h"
#include "messages.h"
#include "rejection.h"

namespace velotrand::devcloud {

namespace {

constexpr char kJsonType[] = "application/json; charset=utf-8";

// Gives -1 for a character that is not a hex digit; percentDecode tests for that before doing its
// arithmetic.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // Form encoding writes a space as "+"; a literal plus has to arrive as %2B.
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it is kept
      // as it stands, so "5%" stays "5%".
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

Reply JsonReply(int status, const base::json::Value& value) {
  return Reply{status, kJsonType, base::json::Encode(value)};
}

Reply ErrorReply(int status, std::string_view code, std::string_view message) {
  return JsonReply(status, ErrorBody(code, message));
}

Reply ErrorReply(const base::Error& error) {
  if (const auto* rejection = error.As<Rejection>())
    return ErrorReply(rejection->status, rejection->code, error.Message());
  // Only the text of a Rejection reaches the client; the message of another error is dropped here.
  return ErrorReply(500, "internal", "Error interno de la nube de desarrollo.");
}

Reply NoContent() { return Reply{204, "", ""}; }

Reply HtmlReply(int status, std::string html) { return Reply{status, "text/html; charset=utf-8", std::move(html)}; }

std::string BearerToken(const Request& request) {
  const std::string_view header = base::TrimSpace(request.authorization);
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme matches in any letter case. Trimming has already cut a header of "Bearer " to six
  // characters, so it fails the size check.
  if (header.size() <= kScheme.size() || !base::EqualFoldAscii(header.substr(0, kScheme.size()), kScheme)) return "";
  return std::string(base::TrimSpace(header.substr(kScheme.size())));
}

std::string QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    // Names are compared after decoding and the first match wins: "a=1&a=2" gives "1" for "a". A
    // bare "a" without "=" gives an empty text.
    if (percentDecode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1));
  }
  return "";
}

}  // namespace velotrand::devcloud
