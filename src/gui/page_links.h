#pragma once

#include <string_view>

namespace velotrand::gui {

// Where a page window sends an address that its page goes to or opens.
enum class LinkTarget {
  Page,     // the page's own origin: it stays in the window
  Browser,  // another http or https origin: the default browser shows it
  Nowhere,  // anything else (file:, data:, javascript:, about:blank, no address): refused
};

// Where `url` goes from the window showing `pageURL`. Origins are equal when scheme,
// host and port are, without regard to case and with the scheme's default port
// written or not.
LinkTarget TargetOf(std::string_view pageURL, std::string_view url);

}  // namespace velotrand::gui
