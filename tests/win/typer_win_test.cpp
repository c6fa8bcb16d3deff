/*
 * Checks how planned key presses become SendInput records and how they are handed over: all in one
 * call without a delay, or key by key with a check before each one when there is a delay. The
 * sending rules are tested with a fake in place of the system call, whose log of events is
 * compared; the two window tests type into a real edit control. The fake's lambdas hold its
 * address, so it has to outlive the typer made from it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/system_error.h"
#include "typer/send_input_win.h"
#include "win/input_records_win.h"
#include "win/test_frame_win.h"

namespace velotrand::typer {
namespace {

using namespace std::chrono_literals;

using testing::KeyboardRecord;

// The arguments are virtual key, scan code and flags. Flags 4 and 6 are a Unicode press and
// release, with a UTF-16 unit as the scan code; Enter and Tab go as virtual keys 13 and 9 with
// flags 0 and 2. The emoji needs two units, 0xD83D and 0xDE00, hence four records.
TEST(SendInputRecords, MatchTheSystemLayoutByteForByte) {
  struct Case {
    std::string value;
    std::string suffix;
    std::vector<testing::RecordBytes> records;
  } cases[] = {
      {"AB",
       "enter",
       {KeyboardRecord(0, 'A', 4), KeyboardRecord(0, 'A', 6), KeyboardRecord(0, 'B', 4), KeyboardRecord(0, 'B', 6),
        KeyboardRecord(13, 0, 0), KeyboardRecord(13, 0, 2)}},
      {"é",
       "tab",
       {KeyboardRecord(0, 0xE9, 4), KeyboardRecord(0, 0xE9, 6), KeyboardRecord(9, 0, 0), KeyboardRecord(9, 0, 2)}},
      {"😀",
       "none",
       {KeyboardRecord(0, 0xD83D, 4), KeyboardRecord(0, 0xD83D, 6), KeyboardRecord(0, 0xDE00, 4),
        KeyboardRecord(0, 0xDE00, 6)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::BytesOf(Records(Plan(c.value, c.suffix))), c.records) << c.value << " + " << c.suffix;
  }
}

// Stands in for SendInput: keeps every call's records and what happened in order.
struct fakeSystem {
  std::uint32_t accept = std::numeric_limits<std::uint32_t>::max();  // records accepted per call; max: all
  std::vector<std::vector<INPUT>> calls;
  std::vector<std::string> events;
  int checks = 0;
  // Counted from 1. The default 0 never matches, because checks is incremented before it is
  // compared.
  int failingCheck = 0;

  Inject inject() {
    return [this](std::span<const INPUT> records) -> std::uint32_t {
      calls.emplace_back(records.begin(), records.end());
      events.push_back("send " + std::to_string(records.size()));
      if (accept >= records.size()) return static_cast<std::uint32_t>(records.size());
      ::SetLastError(ERROR_ACCESS_DENIED);
      // A partial count with the last error set, as SendInput reports a refusal: accept 1 against
      // a batch of 2 returns 1.
      return accept;
    };
  }

  Check check() {
    return [this]() -> std::expected<void, base::Error> {
      events.push_back("check");
      if (++checks == failingCheck) return std::unexpected(base::Error("La ventana activa cambió."));
      return {};
    };
  }
};

TEST(SendInputTyper, SendsEverythingInOneCallWithoutDelay) {
  // The very first check would fail, so a successful send shows that no check is asked for when
  // the delay is zero.
  fakeSystem system{.failingCheck = 1};
  sendInputTyper typer(system.inject());
  ASSERT_TRUE(typer.Send(Plan("AB", "enter"), 0ms, system.check()));
  EXPECT_EQ(system.events, std::vector<std::string>{"send 6"});
}

TEST(SendInputTyper, ChecksBeforeEachKeyWhenPaced) {
  fakeSystem system;
  sendInputTyper typer(system.inject());
  ASSERT_TRUE(typer.Send(Plan("AB", "enter"), 1ms, system.check()));
  EXPECT_EQ(system.events, (std::vector<std::string>{"check", "send 2", "check", "send 2", "check", "send 2"}));
  EXPECT_EQ(system.calls.back().front().ki.wVk, kVirtualEnter);
}

TEST(SendInputTyper, AFailingCheckStopsBeforeItsKey) {
  struct Case {
    int failingCheck;
    std::size_t pairsSent;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}};  // the third check comes before the Enter key
  for (const auto& c : cases) {
    fakeSystem system{.failingCheck = c.failingCheck};
    sendInputTyper typer(system.inject());
    const auto sent = typer.Send(Plan("AB", "enter"), 1ms, system.check());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Message(), "La ventana activa cambió.");
    // With failingCheck 2, the first check passes and the pair for A goes out; the second stops
    // the send before B, which leaves one call.
    EXPECT_EQ(system.calls.size(), c.pairsSent) << "check " << c.failingCheck;
  }
}

TEST(SendInputTyper, NamesTheAcceptedAndPassedCounts) {
  struct Case {
    std::chrono::milliseconds delay;
    std::uint32_t accept;
    std::string prefix;
  } cases[] = {
      {0ms, 0, "Windows aceptó 0 de 6 pulsaciones: "},
      {1ms, 1, "Windows aceptó 1 de 2 pulsaciones: "},
  };
  // Without a delay the batch is all six records, and with one it is a single key's two, so the
  // messages say "de 6" and "de 2".
  for (const auto& c : cases) {
    fakeSystem system{.accept = c.accept};
    sendInputTyper typer(system.inject());
    const auto sent = typer.Send(Plan("AB", "enter"), c.delay, system.check());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Message(), c.prefix + base::SystemMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(system.calls.size(), 1u) << "nothing is sent after a refusal";
  }
}

TEST(SendInputTyper, NothingToTypeTouchesNothing) {
  // The check is set to fail, so success with an empty plan means that it was not consulted.
  fakeSystem system{.failingCheck = 1};
  sendInputTyper typer(system.inject());
  for (auto delay : {0ms, 1ms}) EXPECT_TRUE(typer.Send({}, delay, system.check()));
  EXPECT_TRUE(system.events.empty());
}

TEST(SendInputWindow, TypesIntoTheFocusedEdit) {
  struct Case {
    std::string suffix;
    std::chrono::milliseconds delay;
    std::wstring text;
  } cases[] = {
      {"enter", 0ms, L"ABéÑ😀\r\n"},
      {"tab", 1ms, L"ABéÑ😀\t"},
  };
  for (const auto& c : cases) {
    auto& frame = testing::TestFrame::Main();
    frame.Show("Caja 1 · Ventas");
    // The check is null in the 1 ms case too, so pacing has to work without one.
    const auto sent = NewSystemTyper()->Send(Plan("ABéÑ😀", c.suffix), c.delay, nullptr);
    ASSERT_TRUE(sent) << sent.error().Message();
    EXPECT_EQ(frame.TextWhenItIs(c.text), c.text);
  }
}

TEST(SendInputWindow, AFailingCheckAfterTheFirstKeyLeavesOnlyIt) {
  auto& frame = testing::TestFrame::Main();
  frame.Show("Caja 1 · Ventas");
  int checks = 0;
  const Check check = [&]() -> std::expected<void, base::Error> {
    if (++checks == 2) return std::unexpected(base::Error("La ventana activa cambió."));
    return {};
  };
  EXPECT_FALSE(NewSystemTyper()->Send(Plan("AB", "enter"), 1ms, check));
  EXPECT_EQ(frame.TextWhenItIs(L"A"), L"A");
  EXPECT_EQ(frame.Text(), L"A");
}

}  // namespace
}  // namespace velotrand::typer
