/*
 * Turns a typed connection code or a connect link into a checked code. ParseConnectLink tests the
 * scheme and target first, then passes the "code" parameter through the same NormalizeCode that
 * typed codes can use, and looks at the cloud address last. A bad code refuses the whole link,
 * while a foreign address only adds a warning.
 */
#include "agent/connect_link.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "base/utf.h"
#include "cloud/client.h"

namespace velotrand::agent {

namespace {

// I, O, 0 and 1 are absent, so a code holding one is refused, not corrected.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kCodeLength = 8;

// The host (and port) of the authority, or the opaque part of "velotrand:conectar?…".
std::string targetOf(const boost::urls::url_view& url) {
  std::string target;
  if (url.has_authority() && !url.encoded_host().empty()) {
    target = std::string(url.encoded_host());
    if (url.has_port()) target += ":" + std::string(url.port());
  } else if (!url.has_authority() && !url.encoded_path().starts_with('/')) {
    target = std::string(url.encoded_path());
  }
  const auto first = target.find_first_not_of('/');
  if (first == std::string::npos) return "";
  return target.substr(first, target.find_last_not_of('/') - first + 1);
}

std::optional<std::string> firstParam(const boost::urls::url_view& url, std::string_view name) {
  boost::urls::encoding_opts form;
  // A "+" decodes to a space, which CleanCode then drops: "ABCD+2345" becomes "ABCD2345".
  form.space_as_plus = true;
  for (const auto& param : url.params(form)) {
    // With duplicate parameters the first one wins, and the name must match in letter case.
    if (param.key == name) return param.value;
  }
  return std::nullopt;
}

}  // namespace

std::string CleanCode(std::string_view text) {
  std::string code;
  for (char c : base::TrimSpace(text)) {
    if (c != '-' && c != ' ') code += c;
  }
  return base::AsciiUpper(code);
}

std::string NormalizeCode(std::string_view text) {
  std::string code = CleanCode(text);
  if (code.size() != kCodeLength) return "";
  for (char c : code) {
    if (kCodeAlphabet.find(c) == std::string_view::npos) return "";
  }
  return code;
}

bool IsConnectLink(std::string_view text) { return base::AsciiLower(base::TrimSpace(text)).starts_with("velotrand:"); }

std::optional<ConnectLink> ParseConnectLink(std::string_view text, std::string_view defaultCloud) {
  // Boost.URL 1.81 reads past the end of an empty query that a fragment follows
  // ("?#"); a link's fragment means nothing here, so it is cut off first.
  auto parsed = boost::urls::parse_uri(base::TrimSpace(text.substr(0, text.find('#'))));
  if (!parsed || !base::EqualFoldAscii(parsed->scheme(), "velotrand")) return std::nullopt;
  if (!base::EqualFoldAscii(targetOf(*parsed), "conectar")) return std::nullopt;
  ConnectLink link;
  link.Code = NormalizeCode(firstParam(*parsed, "code").value_or(""));
  if (link.Code.empty()) return std::nullopt;

  const std::string url = cloud::TrimBaseURL(firstParam(*parsed, "url").value_or(""));
  if (url.empty()) return link;
  const std::string ours = cloud::TrimBaseURL(defaultCloud);
  // Both addresses went through TrimBaseURL, so only differences that it leaves, other than ASCII
  // letter case, make the link foreign.
  if (base::EqualFoldAscii(url, ours)) {
    link.BaseURL = url;
  } else {
    link.Warning = "El enlace traía otra dirección de la nube (" + url + ") y no se usó: esta PC se conecta a " + ours +
                   ". Si soporte le indicó otra, escríbala en «Opciones avanzadas».";
  }
  return link;
}

}  // namespace velotrand::agent
