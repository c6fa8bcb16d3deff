// The write-then-rename files (agent.json.tmp, history.jsonl.tmp) are always
// new files: whatever already has their name is never written through.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "agent/event_log.h"
#include "config/store.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

using testing::ReadText;
using testing::WriteText;

// The text depends on the index alone, so line i is the same in every call. The history saver
// relies on that to cut a known beginning off a longer text.
std::string historyLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    agent::Event event;
    event.Value = "v" + std::to_string(i);
    event.Outcome = agent::kTyped;
    text += agent::EncodeEventLine(event) + "\n";
  }
  return text;
}

struct Saver {
  const char* name;
  const char* file;
  // Saves `file` in `folder` through the write-then-rename path; false when the save failed.
  std::function<bool(const std::filesystem::path& folder)> save;
};

const Saver kSavers[] = {
    {"Settings", "agent.json",
     [](const std::filesystem::path& folder) {
       auto store = config::Store::Open(folder / "agent.json");
       // A store that doesn't open and an update that reports an error both come out as false.
       return store && !(*store)->UpdateSettings([](config::Settings& s) { s.KeyDelayMs = 7; }).Error;
     }},
    {"History", "history.jsonl",
     [](const std::filesystem::path& folder) {
       WriteText(folder / "history.jsonl", historyLines(1050));  // rewritten at load
       testing::FakeClock clock;
       agent::EventLog log(clock);
       // Of lines v0 to v1049, the load must keep the last 1000. Cutting the length of the first
       // 50 lines off the full text leaves v50 to v1049, which also proves that the rewrite took
       // place.
       return log.UseHistory(folder / "history.jsonl").has_value() &&
              ReadText(folder / "history.jsonl") == historyLines(1050).substr(historyLines(50).size());
     }},
};

// GoogleTest finds this by its name and argument type, and prints the saver's name in failure
// messages.
void PrintTo(const Saver& saver, std::ostream* out) { *out << saver.name; }

class TemporaryFileTest : public ::testing::TestWithParam<Saver> {
 protected:
  std::filesystem::path temp() const { return dir / (std::string(GetParam().file) + ".tmp"); }

  // Saves go to dir, while link targets live in elsewhere, so a write that followed the link would
  // show up outside the saved folder.
  testing::TempDir dir;
  testing::TempDir elsewhere;
};

TEST_P(TemporaryFileTest, APlantedLinkIsReplacedAndItsTargetKept) {
  const auto target = elsewhere / "ajeno.txt";
  WriteText(target, "no tocar");
  std::filesystem::create_symlink(target, temp());

  ASSERT_TRUE(GetParam().save(dir.path()));
  EXPECT_EQ(ReadText(target), "no tocar");
  // symlink_status looks at the link itself. A plain exists(temp()) would follow it and could miss
  // a leftover link whose target is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp())));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / GetParam().file));
}

// Opening a dangling link for writing would normally create its target, so a target that appears
// shows that the link was followed.
TEST_P(TemporaryFileTest, ALinkToNowhereCreatesNothingThere) {
  const auto target = elsewhere / "nuevo.txt";
  std::filesystem::create_symlink(target, temp());

  ASSERT_TRUE(GetParam().save(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_P(TemporaryFileTest, AStaleFileFromAnEarlierCrashIsReplaced) {
  WriteText(temp(), std::string(100000, '#'));
  // Read-only, so an ordinary user can't reopen the stale file for writing. The saved file must
  // end up with 0600, not with this mode carried over.
  std::filesystem::permissions(temp(), std::filesystem::perms::owner_read);

  ASSERT_TRUE(GetParam().save(dir.path()));
  EXPECT_EQ(ReadText(dir / GetParam().file).find('#'), std::string::npos);
  EXPECT_EQ(std::filesystem::status(dir / GetParam().file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(Saves, TemporaryFileTest, ::testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velotrand
