/*
 * Opens a Store on an agent.json in a temporary folder, changes it and compares three things: what
 * the store answers, the text of the file, and what a second store reads from it. Opening sorts
 * files into missing, damaged and readable ones, and corrects single values within a readable one.
 * A save writes the whole file, so a change to one part must carry the others along. Saves are
 * also made to fail, because settings then roll back while pairing, names and install id stay in
 * memory.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/install_id.h"
#include "config/store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velotrand::config {
namespace {

using testing::ReadText;
using testing::WriteText;

class StoreTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir / "agent.json"; }
  // Gives a new store each time, so calling it again shows what reached the disk and not what the
  // first store remembers. On failure it records the error and returns null, since an EXPECT does
  // not end the test.
  std::shared_ptr<Store> open() {
    auto store = Store::Open(path());
    EXPECT_TRUE(store) << (store ? "" : store.error().Message());
    return store ? *store : nullptr;
  }
  std::shared_ptr<Store> openWith(const std::string& text) {
    WriteText(path(), text);
    return open();
  }
  // A folder where the temporary file must go makes every save fail, also for root.
  void breakSaves() { std::filesystem::create_directory(dir / "agent.json.tmp"); }
  // Works because the folder is empty: remove does not delete a folder with content.
  void repairSaves() { std::filesystem::remove(dir / "agent.json.tmp"); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

  testing::TempDir dir;
};

// Opening alone does not create the file; it takes a change to write one.
TEST_F(StoreTest, MissingFileIsAFirstRunWithDefaults) {
  auto store = open();
  EXPECT_EQ(store->Settings(), Settings{});
  EXPECT_EQ(store->Settings().Suffix, "enter");
  EXPECT_EQ(store->Notice(), "");
  // The star opens the result, not the optional inside it. So this says that reading succeeded and
  // found no pairing, which differs from a pairing that could not be read.
  EXPECT_FALSE(*store->Pairing());
  EXPECT_FALSE(exists("agent.json"));
}

// One wrong spot resets everything: a wrong type, a fraction, a number too large for 64 bits, a
// byte order mark, text after the end, or an empty file. The cases share one folder, so each also
// has to replace the copy that the case before it left.
TEST_F(StoreTest, DamagedFileIsMovedAsideAndReset) {
  const std::string cases[] = {
      "",
      "\xEF\xBB\xBF{\"settings\":{}}",
      "{\"settings\":{\"key_delay_ms\":1.5}}",
      "{\"settings\":{\"key_delay_ms\":\"5000\"}}",
      "{\"settings\":{\"paused\":\"yes\"}}",
      "{\"settings\":{}} extra",
      "{\"pairing\":[]}",
      "{\"settings\":{\"key_delay_ms\":99999999999999999999}}",
      "[1,2]",
      "{not json",
  };
  for (const auto& text : cases) {
    auto store = openWith(text);
    EXPECT_EQ(store->Notice(), kDamagedNotice) << text;
    EXPECT_EQ(store->Settings(), Settings{}) << text;
    EXPECT_FALSE(exists("agent.json")) << text;
    EXPECT_EQ(ReadText(dir / "agent.json.danado"), text);
  }
}

TEST_F(StoreTest, ADamagedFileThatCannotBeMovedAsideIsNotCalledSaved) {
  // A folder with something in it cannot be replaced by a rename, so moving the damaged file to
  // this name fails.
  std::filesystem::create_directories(dir / "agent.json.danado" / "ocupado");
  testing::LogCapture log;
  auto store = openWith("{not json");
  EXPECT_EQ(store->Notice(),
            "La configuración de esta PC estaba dañada y se reinició (no se pudo guardar una copia). "
            "Vuelva a conectar la PC.");
  EXPECT_EQ(store->Settings(), Settings{});
  EXPECT_EQ(ReadText(path()), "{not json") << "the damaged file stays where it was";
  EXPECT_NE(log.Text().find("No se pudo apartar la configuración dañada"), std::string::npos) << log.Text();
}

// Keys match without regard to case, so "KEY_DELAY_MS" is read, but values do not: "TAB" falls
// back to "enter". Delays are brought to the nearest limit, 5000 to 1000 and -3 to 0. A file
// holding just null counts as one without settings. The expected Settings name their first four
// members by position and leave the rest at their defaults, so a new member must not go in among
// those four.
TEST_F(StoreTest, ReadsLeniently) {
  struct Case {
    std::string text;
    Settings settings;
  } cases[] = {
      {R"({"settings":{"key_delay_ms":5000}})", {"enter", 1000, "", false}},
      {R"({"settings":{"key_delay_ms":-3}})", {"enter", 0, "", false}},
      {R"({"settings":{"suffix":"TAB"}})", {"enter", 0, "", false}},
      {R"({"settings":{"suffix":"bogus"}})", {"enter", 0, "", false}},
      {R"({"Settings":{"Suffix":"tab","KEY_DELAY_MS":20,"window_filter":"Excel","paused":true},"extra":{"x":1}})",
       {"tab", 20, "Excel", true}},
      {R"({"settings":{"suffix":null,"key_delay_ms":null}})", {"enter", 0, "", false}},
      {"null", {"enter", 0, "", false}},
  };
  for (const auto& c : cases) {
    auto store = openWith(c.text);
    EXPECT_EQ(store->Settings(), c.settings) << c.text;
    EXPECT_EQ(store->Notice(), "") << c.text;
    EXPECT_EQ(ReadText(path()), c.text) << "opening never writes";
  }
}

// A number out of range is a slip of the hand, never a reason to delete the archive's months.
TEST_F(StoreTest, ArchiveMonthsOutOfRangeAreTheDefault) {
  // Both ends of the range, 0 and 60, are kept. Outside it the value is not moved to the nearest
  // end as the delay is: 61 gives 13 and not 60, and -1 gives 13 and not 0.
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"({"settings":{}})", 13},
      {R"({"settings":{"archive_months":0}})", 0},
      {R"({"settings":{"archive_months":60}})", 60},
      {R"({"settings":{"archive_months":61}})", 13},
      {R"({"settings":{"archive_months":-1}})", 13},
  };
  for (const auto& [text, months] : cases) EXPECT_EQ(openWith(text)->Settings().ArchiveMonths, months) << text;
}

TEST_F(StoreTest, UpdateSettingsDefaultToTheBuildsFeedAndInstallingAlone) {
  EXPECT_TRUE(openWith(R"({"settings":{}})")->Settings().AutoUpdate);
  EXPECT_EQ(openWith(R"({"settings":{}})")->Settings().UpdateFeed, "");
  auto mirror = openWith(R"({"settings":{"auto_update":false,"update_feed":"https://espejo.example/estable.json"}})");
  EXPECT_FALSE(mirror->Settings().AutoUpdate);
  EXPECT_EQ(mirror->Settings().UpdateFeed, "https://espejo.example/estable.json");
  // A change to another setting rewrites the file, and the feed must come through it.
  mirror->UpdateSettings([](Settings& s) { s.Paused = true; });
  EXPECT_NE(ReadText(path()).find("\"update_feed\": \"https://espejo.example/estable.json\""), std::string::npos);
}

// Compares the file byte by byte: key order, two-space indent, no line feed at the end. The empty
// organisation name and the empty update feed have no key at all, and <, >, & and U+2028 are
// written as escapes. A new setting changes this text on purpose.
TEST_F(StoreTest, WritesTheExactFileFormat) {
  auto store = open();
  ASSERT_TRUE(store->SetPairing("https://nube.example", "dev-1", "Caja <1> & \u2028", "", "tok"));
  std::string sealed = ReadText(path());
  // The sealed text cannot be written down in advance, so it is cut out of the first save. The 17
  // is the length of the searched text with its opening quote. That it turns up again after the
  // second save shows that the stored sealed text is written back unchanged.
  const auto start = sealed.find("\"token_sealed\": \"") + 17;
  sealed = sealed.substr(start, sealed.find('"', start) - start);
  ASSERT_FALSE(sealed.empty());
  store->UpdateSettings([](Settings& s) { s.Suffix = "tab"; });
  EXPECT_EQ(ReadText(path()),
            "{\n"
            "  \"settings\": {\n"
            "    \"suffix\": \"tab\",\n"
            "    \"key_delay_ms\": 0,\n"
            "    \"window_filter\": \"\",\n"
            "    \"paused\": false,\n"
            "    \"typing_mode\": \"auto\",\n"
            "    \"value_breaks\": \"drop\",\n"
            "    \"suffix_delay_ms\": 0,\n"
            "    \"template\": \"{valor}\",\n"
            "    \"group_separator\": \"drop\",\n"
            "    \"group_separator_text\": \"{GS}\",\n"
            "    \"repeat_ms\": 0,\n"
            "    \"sound\": \"off\",\n"
            "    \"archive_months\": 13,\n"
            "    \"auto_update\": true\n"
            "  },\n"
            "  \"pairing\": {\n"
            "    \"base_url\": \"https://nube.example\",\n"
            "    \"device_id\": \"dev-1\",\n"
            "    \"device_name\": \"Caja \\u003c1\\u003e \\u0026 \\u2028\",\n"
            "    \"token_sealed\": \"" +
                sealed +
                "\"\n"
                "  },\n"
                "  \"last_device_name\": \"Caja \\u003c1\\u003e \\u0026 \\u2028\"\n"
                "}");
  EXPECT_FALSE(exists("agent.json.tmp"));
}

TEST_F(StoreTest, PairingRoundTripsTheTokenSealed) {
  auto store = open();
  ASSERT_TRUE(store->SetPairing("https://nube.example", "dev-1", "Caja 1", "Ferretería", "secret-token"));
  EXPECT_EQ(ReadText(path()).find("secret-token"), std::string::npos);
  // A second store has nothing in memory, so the token it returns was unsealed from the file.
  auto reopened = open();
  auto pairing = reopened->Pairing();
  ASSERT_TRUE(pairing && *pairing);
  EXPECT_EQ((*pairing)->Token, "secret-token");
  EXPECT_EQ((*pairing)->Pairing.OrgName, "Ferretería");
  EXPECT_EQ(reopened->LastDeviceName(), "Caja 1");
}

// A pairing whose token cannot be opened is reported as an error and not as "not paired". Asking
// twice shows that the first failure does not turn into an empty answer.
TEST_F(StoreTest, UnreadableTokenIsAnErrorEachTime) {
  auto store = openWith(R"({"pairing":{"device_id":"d","device_name":"PC","token_sealed":"bm90IHNlYWxlZA=="}})");
  EXPECT_FALSE(store->Pairing());
  EXPECT_FALSE(store->Pairing());
  store = openWith(R"({"pairing":{"device_id":"d","token_sealed":"%%%"}})");
  EXPECT_FALSE(store->Pairing());
}

// The file has no last_device_name, so the name is taken from the pairing. It has to be kept apart
// from then on, because ClearPairing removes the whole pairing object.
TEST_F(StoreTest, LastDeviceNameOutlivesThePairing) {
  auto store = openWith(R"({"pairing":{"device_id":"d","device_name":"Mostrador","token_sealed":""}})");
  EXPECT_EQ(store->LastDeviceName(), "Mostrador");
  ASSERT_TRUE(store->ClearPairing());
  EXPECT_EQ(store->LastDeviceName(), "Mostrador");
  EXPECT_EQ(ReadText(path()).find("pairing"), std::string::npos);
}

// The result holds true for a change and false for none, and a failed save is an error. Comparing
// with false therefore also demands success. Another device's id, empty names and equal names
// change nothing, and with "Caja 2" and an empty organisation only the first is replaced.
TEST_F(StoreTest, UpdateIdentityChangesOnlyTheSameDeviceAndNonEmptyNames) {
  auto store = open();
  ASSERT_TRUE(store->SetPairing("u", "dev-1", "Caja 1", "Org", "t"));
  EXPECT_EQ(store->UpdateIdentity("other", "Nuevo", "Otra"), false);
  EXPECT_EQ(store->UpdateIdentity("dev-1", "", ""), false);
  EXPECT_EQ(store->UpdateIdentity("dev-1", "Caja 1", "Org"), false);
  EXPECT_EQ(store->UpdateIdentity("dev-1", "Caja 2", ""), true);
  EXPECT_EQ((*store->Pairing())->Pairing.OrgName, "Org");
  EXPECT_EQ(open()->LastDeviceName(), "Caja 2");
}

TEST_F(StoreTest, UpdateIdentityRetriesAFailedSave) {
  auto store = open();
  ASSERT_TRUE(store->SetPairing("u", "dev-1", "Caja 1", "", "t"));
  breakSaves();
  EXPECT_FALSE(store->UpdateIdentity("dev-1", "Caja 2", ""));
  EXPECT_EQ(store->LastDeviceName(), "Caja 2") << "the new name is kept in memory";
  repairSaves();
  // The call brings no new name, yet it has to write, because the file is behind memory since the
  // failed save. False speaks of the change, not of the write.
  EXPECT_EQ(store->UpdateIdentity("dev-1", "", ""), false) << "saved now, without a change";
  EXPECT_EQ(open()->LastDeviceName(), "Caja 2");
}

// What survives a failed save depends on the operation. Settings go back to their old values. A
// new pairing, a cleared pairing and a new install id stay in memory and reach the file with the
// next save that works.
TEST_F(StoreTest, FailedSavesKeepWhatEachOperationPromises) {
  auto store = open();
  ASSERT_FALSE(store->UpdateSettings([](Settings& s) { s.KeyDelayMs = 40; }).Error);
  const std::string before = ReadText(path());
  breakSaves();

  auto update = store->UpdateSettings([](Settings& s) { s.Paused = true; });
  EXPECT_TRUE(update.Error);
  EXPECT_FALSE(update.Settings.Paused);
  EXPECT_FALSE(store->Settings().Paused) << "settings roll back";

  EXPECT_FALSE(store->SetPairing("u", "dev-1", "Caja", "", "t"));
  EXPECT_TRUE(*store->Pairing()) << "a new pairing stays in memory";
  EXPECT_FALSE(store->ClearPairing());
  EXPECT_FALSE(*store->Pairing()) << "clearing stays in memory";

  auto id = store->InstallID();
  EXPECT_TRUE(id.Error);
  EXPECT_TRUE(IsWellFormedInstallID(id.ID)) << "the new id is usable anyway";
  // The id must not be made anew at each call just because it could not be saved.
  EXPECT_EQ(store->InstallID().ID, id.ID);

  EXPECT_EQ(ReadText(path()), before) << "the file keeps its previous content";
  repairSaves();
  // Changes nothing itself, but writes the full state, including the id that is still only in
  // memory.
  ASSERT_FALSE(store->UpdateSettings([](Settings&) {}).Error);
  EXPECT_EQ(open()->InstallID().ID, id.ID);
}

// Only the lower-case form without braces is kept. Anything else is replaced by a random UUID: in
// its text, index 14 is the version digit 4 and index 19 the variant, one of 8, 9, a or b.
TEST_F(StoreTest, InstallIDIsKeptOnlyWhenWellFormed) {
  const std::string good = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(openWith(R"({"install_id":")" + good + "\"}")->InstallID().ID, good);
  for (std::string bad : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}", ""}) {
    auto id = openWith(R"({"install_id":")" + bad + "\"}")->InstallID();
    EXPECT_FALSE(id.Error);
    EXPECT_NE(id.ID, bad);
    EXPECT_TRUE(IsWellFormedInstallID(id.ID));
    EXPECT_EQ(id.ID[14], '4');
    EXPECT_NE(std::string("89ab").find(id.ID[19]), std::string::npos);
  }
}

// Four threads add 1 ten times each, so the delay must be 40; a read and write that another thread
// could come between would lose some. Which thread sets the window filter last is open, so the
// test asks only that file and memory agree on it.
TEST_F(StoreTest, ConcurrentChangesAllLandAndTheFileMatchesMemory) {
  auto store = open();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        store->UpdateSettings([&](Settings& s) {
          s.KeyDelayMs += 1;
          s.WindowFilter = "hilo " + std::to_string(t);
        });
        store->SetNotice("aviso");
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(store->Settings().KeyDelayMs, 40);
  EXPECT_EQ(open()->Settings(), store->Settings());
}

}  // namespace
}  // namespace velotrand::config
