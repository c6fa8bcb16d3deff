/*
 * Covers opening places for the user and starting programs. Opener maps a target name to a folder
 * or web address and hands it to a function, which the tests replace to record the place or to
 * fail. StartProgram is run for real, to see that ended programs are reaped, and QuoteCommandLine
 * is checked as text.
 */
#include <gtest/gtest.h>

#include "app/opener.h"
#include "base/file_io.h"
#include "base/spawn.h"
#include "support/eventually.h"
#include "support/thread_count.h"

namespace velotrand {
namespace {

TEST(Opener, EachTargetOpensItsPlaceAndNothingElse) {
  std::vector<std::string> opened;
  const std::filesystem::path dataDir = base::PathFromUtf8("datos de Velotrand");
  const auto open = app::Opener(dataDir, "https://velotrand.example", [&](const std::string& place) {
    opened.push_back(place);
    return std::expected<void, base::Error>{};
  });
  // The last name is no known target and must lead to the same address as "panel".
  for (const char* target : {"logs", "terms", "forgot", "privacy", "panel", "cualquier otra"}) {
    ASSERT_TRUE(open(target));
  }
  EXPECT_EQ(opened,
            (std::vector<std::string>{base::PathToUtf8(dataDir), "https://velotrand.example/terminos",
                                      "https://velotrand.example/olvide", "https://velotrand.example/privacidad",
                                      "https://velotrand.example", "https://velotrand.example"}));
}

TEST(Opener, AFailureToStartComesBack) {
  const auto open = app::Opener("x", "https://velotrand.example", [](const std::string&) {
    return std::expected<void, base::Error>(std::unexpected(base::Error("no se encontró el programa")));
  });
  EXPECT_EQ(open("panel").error().Message(), "no se encontró el programa");
  // A program that can't be found is reported by the call itself, not later.
  EXPECT_FALSE(base::StartProgram("velotrand-no-such-program", {}));
}

// A started program leaves no zombie once it ends, and what waits for it leaves no
// thread once stopped. `hostname` is on the search path of both systems.
TEST(StartProgram, AnEndedProgramIsReapedAndNoThreadStaysForIt) {
  // Stops any waiting thread left by an earlier test, which would otherwise raise the count taken
  // next and hide a thread that stays.
  base::detail::StopReapingPrograms();
  const auto threadsBefore = testing::ThreadCount();
  ASSERT_TRUE(base::StartProgram("hostname", {}));
  EXPECT_TRUE(testing::Eventually([] { return base::detail::UnreapedPrograms() == 0; }));
  base::detail::StopReapingPrograms();
  // Compared only where a thread count can be had, and with patience, since a thread may take a
  // moment to vanish.
  if (threadsBefore) EXPECT_TRUE(testing::Eventually([&] { return *testing::ThreadCount() <= *threadsBefore; }));
}

TEST(StartProgram, ArgumentsReachTheProgramExactlyAsGiven) {
  struct Case {
    std::vector<std::wstring> args;
    // The expected command line quotes an argument only when it is empty or holds a space or a
    // quote. Backslashes are doubled only before a quote: the folder ending in one gets two, so
    // that it doesn't swallow the closing quote, and two backslashes before an inner quote become
    // four plus one that escapes the quote.
    std::wstring line;
  };
  const Case cases[] = {
      {{L"rundll32", L"url.dll,FileProtocolHandler", L"https://velotrand.com/a?b=1&c=2"},
       L"rundll32 url.dll,FileProtocolHandler https://velotrand.com/a?b=1&c=2"},
      {{L"explorer", L"C:\\Users\\Ana María\\AppData\\Roaming\\Velotrand"},
       L"explorer \"C:\\Users\\Ana María\\AppData\\Roaming\\Velotrand\""},
      {{L"x", L""}, L"x \"\""},
      {{L"x", L"a\"b"}, L"x \"a\\\"b\""},
      {{L"x", L"C:\\dir with space\\"}, L"x \"C:\\dir with space\\\\\""},
      {{L"x", L"back\\\\\"slash"}, L"x \"back\\\\\\\\\\\"slash\""},
      {{L"x", L"no\\space"}, L"x no\\space"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::QuoteCommandLine(c.args), c.line);
}

}  // namespace
}  // namespace velotrand
