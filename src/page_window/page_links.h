#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velotrand::page_window {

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

// What the window showing `pageURL` does with `url`, which its page goes to or, with
// `newWindow`, asks to open in a window of its own: true when the window shows it
// (its own origin, never a new window). Other web addresses go to `openInBrowser`
// (when set); anything else is refused with a log line that names the `engine`.
bool FollowLink(std::string_view engine, std::string_view pageURL, const std::string& url, bool newWindow,
                const std::function<void(const std::string& url)>& openInBrowser);

}  // namespace velotrand::page_window
