/*
 * Checks the agent's history file through the agent itself: events handled are appended as one
 * JSON line each, and a new agent reads them back with UseHistory. The file runs oldest first
 * while Events() runs newest first, so the front of one corresponds to the back of the other.
 * Memory keeps the newest thousand, and the file is rewritten from it when it grows too long or
 * too big. The remaining tests cover damaged lines, a file that cannot be replaced or deleted, and
 * clearing together with the archive.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "agent/agent.h"
#include "archive/month_files.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;
using testing::ReadText;
using testing::WriteText;

// The time is fixed, so equal values give identical bytes and whole files can be compared as text.
std::string lineOf(const std::string& value, bool test = false) {
  Event e;
  e.At = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h;
  e.Value = value;
  e.Session = "Inventario";
  e.Outcome = kTyped;
  e.Test = test;
  return EncodeEventLine(e);
}

std::string linesOf(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += lineOf("v" + std::to_string(i)) + "\n";
  return text;
}

// A final line feed adds no empty line at the end, and a last line without one still counts. A
// carriage return stays in the line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every agent made here shares the same store, clock and desktop, so a second one over the same
// path acts as a restart that knows only what the file holds. The folder "datos" does not exist
// until writeHistory or the code under test creates it.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    store->UpdateSettings([](config::Settings& s) { s.Paused = true; });  // events without typing
  }
  std::shared_ptr<Agent> newAgent() { return Agent::New(store, desktop.Typer(), desktop.Probe(), clock); }
  std::filesystem::path path() const { return dir / "datos" / "history.jsonl"; }
  std::vector<std::string> fileLines() const { return splitLines(ReadText(path())); }
  std::vector<std::string> values(const Agent& agent) const {
    std::vector<std::string> out;
    for (const auto& e : agent.Events()) out.push_back(e.Value);
    return out;
  }
  void writeHistory(const std::string& text) {
    std::filesystem::create_directories(path().parent_path());
    WriteText(path(), text);
  }
  cloud::Scan scan(const std::string& value) {
    cloud::Scan s;
    s.Value = value;
    return s;
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeDesktop desktop;
  std::shared_ptr<config::Store> store;
};

TEST_F(HistoryTest, MissingFileStartsEmptyAndTheFirstEventCreatesIt) {
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  EXPECT_TRUE(agent->Events().empty());
  agent->Handle(scan("primero"));
  ASSERT_EQ(fileLines().size(), 1u);
  EXPECT_EQ(*DecodeEventLine(fileLines()[0]), agent->Events()[0]);
}

TEST_F(HistoryTest, LoadsTheNewestThousandAndRewritesALongFile) {
  writeHistory(linesOf(0, 1050));
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  const auto loaded = values(*agent);
  ASSERT_EQ(loaded.size(), 1000u);
  EXPECT_EQ(loaded.front(), "v1049");
  EXPECT_EQ(loaded.back(), "v50");
  // Loading already trims the file: v0 to v49 are dropped from disk as well as from memory,
  // although 1050 lines would be tolerated while appending.
  EXPECT_EQ(ReadText(path()), linesOf(50, 1000));
}

TEST_F(HistoryTest, SkipsBadLinesButCountsThem) {
  // Exactly 1000 of these lines hold events: v0, v1, crlf and the last 997. A count of the good
  // ones alone would find nothing to trim and leave the bad lines in place. An event with an empty
  // value is bad too, while a carriage return at the end does no harm.
  writeHistory(linesOf(0, 2) + "not json\n\n" + lineOf("") + "\r\n" + lineOf("crlf") + "\r\n" + linesOf(2, 997));
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  EXPECT_EQ(agent->Events().size(), 1000u);
  // Newest first, the 997 later events fill positions 0 to 996.
  EXPECT_EQ(values(*agent)[997], "crlf");
  EXPECT_EQ(fileLines().size(), 1000u) << "1002 lines were counted, so the file was rewritten without the bad ones";
}

TEST_F(HistoryTest, AMissingFinalLineFeedIsRepairedBeforeTheNextLine) {
  writeHistory(linesOf(0, 2) + lineOf("sin salto"));
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  // Without the repair this event would be joined to "sin salto" on one line, and neither could be
  // read again.
  agent->Handle(scan("nuevo"));
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(DecodeEventLine(lines[2])->Value, "sin salto");
  EXPECT_EQ(DecodeEventLine(lines[3])->Value, "nuevo");
}

TEST_F(HistoryTest, AnOverlongLineIsSkippedAndTheEventsAfterItLoadAndSurviveTheNextWrite) {
  // The long line is 2 MiB. Reading must go on after it, or the ten events behind it would be
  // missing from memory and then be erased by the rewrite.
  writeHistory(linesOf(0, 3) + std::string(2u << 20, 'x') + "\n" + linesOf(3, 10));
  auto agent = newAgent();
  EXPECT_TRUE(agent->UseHistory(path()));
  ASSERT_EQ(values(*agent).size(), 13u);
  EXPECT_EQ(values(*agent).front(), "v12");
  agent->Handle(scan("sigue"));  // the file is over its size: this rewrites it from memory
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(DecodeEventLine(lines[0])->Value, "v0");
  EXPECT_EQ(DecodeEventLine(lines[12])->Value, "v12");
  EXPECT_EQ(DecodeEventLine(lines[13])->Value, "sigue");
}

TEST_F(HistoryTest, StaysBetweenOneThousandAndElevenHundredLines) {
  writeHistory(linesOf(0, 1000));
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  for (int i = 0; i < 100; ++i) agent->Handle(scan("n" + std::to_string(i)));
  EXPECT_EQ(fileLines().size(), 1100u);
  // The 1101st line triggers the rewrite. Of v0 to v999, n0 to n99 and this one, the newest 1000
  // stay, so the 101 oldest go and v101 comes first.
  agent->Handle(scan("rewrite"));
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(DecodeEventLine(lines.back())->Value, "rewrite");
  EXPECT_EQ(DecodeEventLine(lines.front())->Value, "v101");
}

TEST_F(HistoryTest, ABigFileOfFewLinesIsRewrittenAtTheNextEvent) {
  // Three values of 800 KiB make about 2.3 MiB in very few lines, so it is size and not the line
  // count that causes the rewrite. A plain append would leave five lines.
  const std::string big(800u << 10, 'b');
  writeHistory(lineOf(big + "1") + "\nbasura\n" + lineOf(big + "2") + "\n" + lineOf(big + "3") + "\n");
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  agent->Handle(scan("chico"));
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 4u) << "rewritten from memory: the bad line is gone";
  EXPECT_EQ(DecodeEventLine(lines[3])->Value, "chico");
}

TEST_F(HistoryTest, WhileTheFileCannotBeReplacedEventsAreAppendedAndARewriteWaitsAMinute) {
  writeHistory(linesOf(0, 1000));
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  for (int i = 0; i < 100; ++i) agent->Handle(scan("n" + std::to_string(i)));
  const auto blocker = dir / "datos" / "history.jsonl.tmp";
  std::filesystem::create_directories(blocker / "ocupado");  // a folder where the new file must go

  // This event calls for a rewrite, which fails on the blocker; it must still be saved by
  // appending.
  agent->Handle(scan("a"));
  EXPECT_EQ(fileLines().size(), 1101u);
  std::filesystem::remove_all(blocker);
  clock.Advance(59s);
  agent->Handle(scan("b"));
  EXPECT_EQ(fileLines().size(), 1102u) << "no new rewrite within 60 seconds of the failed one";
  // Now 61 seconds have passed since the failed attempt, so the rewrite is tried again and trims
  // 1103 lines to 1000.
  clock.Advance(2s);
  agent->Handle(scan("c"));
  EXPECT_EQ(fileLines().size(), 1000u);
  EXPECT_EQ(DecodeEventLine(fileLines().back())->Value, "c");
}

TEST_F(HistoryTest, ClearForgetsEverything) {
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  ASSERT_TRUE(agent->ClearHistory()) << "no file yet";
  agent->Handle(scan("uno"));
  agent->Handle(scan("dos"));
  ASSERT_TRUE(agent->ClearHistory());
  EXPECT_TRUE(agent->Events().empty());
  EXPECT_FALSE(std::filesystem::exists(path()));
  // Clearing must leave the history in use: the next event creates the file anew, with nothing of
  // the old ones in it.
  agent->Handle(scan("tres"));
  EXPECT_EQ(fileLines().size(), 1u);
}

TEST_F(HistoryTest, EveryEventAlsoReachesTheArchiveAndClearingEmptiesBoth) {
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  auto archive = std::make_shared<archive::Archive>(clock, dir / "datos" / "historial", [] { return 13; });
  agent->UseArchive(archive);
  agent->Handle(scan("uno"));
  agent->Handle(scan("dos"));
  // The archive runs on the same fake clock as the agent, so this is the month file that its
  // events go to.
  const auto month = archive::MonthFile(archive->Folder(), archive::LocalMonth(clock.Now()));
  EXPECT_EQ(splitLines(ReadText(month)), fileLines()) << "the same lines, in the same order";
  EXPECT_EQ(fileLines().size(), 2u);

  ASSERT_TRUE(agent->ClearHistory());
  EXPECT_FALSE(std::filesystem::exists(month));
  agent->Handle(scan("tres"));
  EXPECT_EQ(splitLines(ReadText(month)), fileLines());
}

TEST_F(HistoryTest, ClearReportsAFileThatCannotBeDeleted) {
  auto agent = newAgent();
  // A folder that is not empty stands where the file belongs, so it can neither be read as history
  // nor be removed like a file. Whether UseHistory succeeds does not matter here.
  std::filesystem::create_directories(path() / "ocupado");
  (void)agent->UseHistory(path());
  agent->Handle(scan("uno"));
  EXPECT_FALSE(agent->ClearHistory());
  // Memory is emptied even though the deletion failed.
  EXPECT_TRUE(agent->Events().empty());
}

TEST_F(HistoryTest, TestTypingsAreKeptLikeScans) {
  auto agent = newAgent();
  ASSERT_TRUE(agent->UseHistory(path()));
  cloud::Scan test = scan("prueba");
  test.SessionName = kTestSession;
  test.Test = true;
  agent->Handle(test);
  // Searching the raw text, not a decoded event, also fixes the field names used in the file.
  EXPECT_NE(ReadText(path()).find("\"session\":\"Prueba de escritura\""), std::string::npos);
  EXPECT_NE(ReadText(path()).find("\"test\":true"), std::string::npos);
}

// A crash may cut the file anywhere: only the line being written may be lost,
// and the next event must start on a line of its own.
TEST_F(HistoryTest, ACutAtAnyByteLosesAtMostTheLineBeingWritten) {
  const std::string whole = linesOf(0, 5);
  // The offset where the line of v3 begins; the 1 added to each length is its line feed. The cuts
  // thus run from just after v2's line to the whole file.
  const std::size_t lastLines = whole.size() - (lineOf("v3").size() + 1) - (lineOf("v4").size() + 1);
  for (std::size_t cut = lastLines; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string kept = whole.substr(0, cut);
    writeHistory(kept);
    std::size_t complete = 0;  // events whose whole JSON is before the cut
    for (int i = 0; i < 5; ++i) {
      // A line that lost only its line feed still counts as complete. Cut right after the JSON of
      // v3, four events must load; one byte earlier, three.
      if (kept.find(lineOf("v" + std::to_string(i))) != std::string::npos) ++complete;
    }
    auto agent = newAgent();
    ASSERT_TRUE(agent->UseHistory(path()));
    ASSERT_EQ(agent->Events().size(), complete);
    agent->Handle(scan("después"));

    // A new agent shows what really reached the disk, since the first one would still have the
    // event in memory.
    auto reloaded = newAgent();
    ASSERT_TRUE(reloaded->UseHistory(path()));
    const auto loaded = values(*reloaded);
    ASSERT_EQ(loaded.size(), complete + 1);
    EXPECT_EQ(loaded.front(), "después");
    // The last line must be exactly the new event, with no remains of the cut line in front of it.
    EXPECT_EQ(splitLines(ReadText(path())).back(), EncodeEventLine(reloaded->Events().front()));
  }
}

}  // namespace
}  // namespace velotrand::agent
