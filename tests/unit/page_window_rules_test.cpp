// The page window's pure rules: its size on a monitor, and where the page's
// addresses go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_window/page_links.h"
#include "page_window/window_size.h"

namespace velotrand::page_window {
namespace {

TEST(PageWindowSize, ScaledByTheMonitorCentredAndNeverLargerThanItsWorkArea) {
  struct Case {
    const char* name;
    int dpi;
    ScreenRect workArea;
    ScreenRect expected;
  };
  const std::vector<Case> cases = {
      {"100 %", 96, {0, 0, 1920, 1040}, {440, 130, 1480, 910}},
      {"150 %", 144, {0, 0, 2880, 1560}, {660, 195, 2220, 1365}},
      {"200 %", 192, {0, 0, 3840, 2080}, {880, 260, 2960, 1820}},
      {"125 %", 120, {0, 0, 1920, 1040}, {310, 32, 1610, 1007}},
      {"a monitor left of and above the primary one", 96, {-1920, -200, 0, 880}, {-1480, -50, -440, 730}},
      {"150 % on a 1366×728 work area: cut to it", 144, {0, 0, 1366, 728}, {0, 0, 1366, 728}},
      {"too wide only: full width, still centred down", 192, {100, 0, 1700, 2000}, {100, 220, 1700, 1780}},
      {"no DPI known counts as 100 %", 0, {0, 0, 1920, 1040}, {440, 130, 1480, 910}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenRect placed = CenteredWindowRect(1040, 780, c.dpi, c.workArea);
    EXPECT_EQ(placed, c.expected) << placed.Left << "," << placed.Top << " " << placed.Width() << "×"
                                  << placed.Height();
  }
}

TEST(PageLinks, OnlyThePagesOwnOriginStaysOtherWebAddressesGoToTheBrowser) {
  const std::string page = "http://127.0.0.1:47831/?k=abc";
  struct Case {
    const char* url;
    LinkTarget expected;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:47831/?k=abc", LinkTarget::Page},
      {"http://127.0.0.1:47831/historial#ultimo", LinkTarget::Page},
      {"HTTP://127.0.0.1:47831/", LinkTarget::Page},
      {"https://velotrand.com/terminos", LinkTarget::Browser},
      {"http://127.0.0.1:47832/", LinkTarget::Browser},
      {"http://127.0.0.1/", LinkTarget::Browser},
      {"https://127.0.0.1:47831/", LinkTarget::Browser},
      {"http://localhost:47831/", LinkTarget::Browser},
      {"http://127.0.0.1:47831@evil.example/", LinkTarget::Browser},
      {"http://127.0.0.1.evil.example:47831/", LinkTarget::Browser},
      {"file:///C:/Windows/win.ini", LinkTarget::Nowhere},
      {"javascript:alert(1)", LinkTarget::Nowhere},
      {"data:text/html,<b>x</b>", LinkTarget::Nowhere},
      {"about:blank", LinkTarget::Nowhere},
      {"velotrand://conectar?codigo=1", LinkTarget::Nowhere},
      {"http:///sin-servidor", LinkTarget::Nowhere},
      {"", LinkTarget::Nowhere},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetOf(page, c.url), c.expected) << c.url;
  }

  // Default ports are the same origin written or not.
  EXPECT_EQ(TargetOf("https://velotrand.com/", "https://VELOTRAND.com:443/ayuda"), LinkTarget::Page);
  EXPECT_EQ(TargetOf("http://velotrand.com/", "http://velotrand.com:80/"), LinkTarget::Page);
  // A window without a page of its own keeps nothing.
  EXPECT_EQ(TargetOf("", "http://127.0.0.1:47831/"), LinkTarget::Browser);
}

}  // namespace
}  // namespace velotrand::page_window
