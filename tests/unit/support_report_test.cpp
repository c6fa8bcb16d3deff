// The support report's content: its files, no token in any form, masked
// values, logs cut at a line start, at most 1000 events, and its file name.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/time_text.h"
#include "config/store.h"
#include "report/disk_sources.h"
#include "report/file_tail.h"
#include "report/masking.h"
#include "report/support_report.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "support/zip_reader.h"

namespace velotrand::testing {
namespace {

using Names = std::vector<std::string>;

constexpr char kToken[] = "tok-9f8e7d6c5b4a39281706f5e4d3c2b1a0";

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Everything but the value and the typed text is fixed, the time included. Two calls with the same
// arguments thus encode to the same line, which the tests on the history rely on when they compare
// lines.
agent::Event eventOf(const std::string& value, const std::string& typed = "") {
  agent::Event event;
  event.At = *base::ParseRFC3339("2026-12-16T09:30:05-05:00");
  event.Value = value;
  event.From = "Teléfono de Ana";
  event.Session = "Inventario";
  event.Outcome = agent::kTyped;
  event.Window = "Sin título: Bloc de notas";
  event.Typed = typed;
  return event;
}

// Starts each test with a store on disk that is already paired with kToken, so the token is there
// to be found if a report were to hold it. Reports come from the open store through fromStore, or
// from the same folder through SourcesFromDisk.
class SupportReport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = config::Store::Open(dir / "agent.json");
    ASSERT_TRUE(opened) << opened.error().Message();
    store = *opened;
    ASSERT_TRUE(store->SetPairing("https://nube.example", "dev-42", "Caja 1", "Ferretería Ñandú", kToken));
  }

  // As the running agent gathers them.
  report::ReportSources fromStore() const {
    report::ReportSources sources;
    sources.Version = "0.3.0";
    sources.MadeAt = *base::ParseRFC3339("2026-12-16T14:20:07-05:00");
    sources.Settings = store->Settings();
    sources.Pairing = store->PairingWithoutToken();
    // Only the running agent has a state to give. It is what adds estado.json to the report.
    sources.State = base::json::Value{{"paired", true}, {"live", {{"status", "connected"}}}};
    sources.DataDir = dir.path();
    return sources;
  }

  static std::string zipOf(const report::ReportSources& sources) {
    // The zeroed tm is the time given to the zip entries. It keeps the clock out of the tests,
    // none of which looks at those times.
    return report::ZipArchive(report::ReportEntries(sources), std::tm{});
  }

  static std::vector<ZipRead> entriesOf(const report::ReportSources& sources) {
    auto read = ReadZip(zipOf(sources));
    EXPECT_TRUE(read);
    // An unreadable archive is recorded as a failure and goes on as an empty list, so a test that
    // then asks for at(0) gets an exception and not a read out of bounds.
    return read.value_or(std::vector<ZipRead>{});
  }

  static std::string entryText(const report::ReportSources& sources, const std::string& name) {
    const auto entry = ZipEntryNamed(entriesOf(sources), name);
    EXPECT_TRUE(entry) << name;
    return entry ? entry->data : "";
  }

  static Names namesOf(const std::vector<ZipRead>& entries) {
    Names names;
    for (const ZipRead& entry : entries) names.push_back(entry.name);
    return names;
  }

  TempDir dir;
  std::shared_ptr<config::Store> store;
};

// A log is listed only when its file is there, while the history is always expected, here without
// any event. The loop ties the two together: an entry added to the report also needs its line in
// LÉAME.txt.
TEST_F(SupportReport, ListsWhatItHoldsInLeameFirst) {
  WriteText(dir / "agent.log", "2026/12/16 14:00:00 Velotrand para Windows 0.3.0\n");
  WriteText(dir / "agent.log.1", "2026/12/15 08:00:00 antes\n");
  const auto entries = entriesOf(fromStore());
  EXPECT_EQ(namesOf(entries), (Names{"LÉAME.txt", "sistema.txt", "configuracion.json", "estado.json", "agent.log",
                                     "agent.log.1", "historial.jsonl"}));
  const std::string leame = entries.at(0).data;
  for (const auto& entry : entries) {
    if (entry.name != "LÉAME.txt") EXPECT_TRUE(contains(leame, "- " + entry.name + ": ")) << entry.name;
  }
  EXPECT_TRUE(contains(leame, "No contiene ninguna contraseña ni el token"));
  EXPECT_TRUE(contains(leame, "no se eligió «incluir los códigos completos»"));
  EXPECT_FALSE(contains(leame, "--report"));
}

// Sources read from disk carry no state, so estado.json is absent and LÉAME.txt has to say why. No
// log was written here, so none may be mentioned.
TEST_F(SupportReport, FromTheCommandLineItHasNoStateAndSaysSo) {
  const auto entries =
      entriesOf(report::SourcesFromDisk(dir / "agent.json", "0.3.0", std::chrono::system_clock::now()));
  EXPECT_EQ(namesOf(entries), (Names{"LÉAME.txt", "sistema.txt", "configuracion.json", "historial.jsonl"}));
  const std::string leame = entries.at(0).data;
  EXPECT_TRUE(contains(leame, "desde la línea de comandos (--report): no incluye estado.json"));
  EXPECT_FALSE(contains(leame, "- agent.log"));
}

TEST_F(SupportReport, TellsTheVersionTimeZoneAndWhenItWasMade) {
  // Has to exist before the report is built, because sistema.txt writes both the offset and the
  // time in the local zone.
  const FiveHoursBehindUTC zone;
  const std::string system = entryText(fromStore(), "sistema.txt");
  EXPECT_TRUE(contains(system, "Velotrand 0.3.0 para ")) << system;
  EXPECT_TRUE(contains(system, "Zona horaria: UTC-05:00\r\n")) << system;
  EXPECT_TRUE(contains(system, "Informe hecho: 2026-12-16T14:20:07-05:00\r\n")) << system;
  EXPECT_TRUE(contains(system, "Sistema operativo: ")) << system;
}

TEST_F(SupportReport, HoldsTheSettingsAndPairingNamesButNoTokenInAnyForm) {
  // Makes the file hold a suffix other than the default, so that "tab" in both reports shows that
  // they read the store's real settings.
  ASSERT_FALSE(store->UpdateSettings([](config::Settings& s) { s.Suffix = config::kSuffixTab; }).Error);
  auto file = config::DecodeFile(ReadText(dir / "agent.json"));
  ASSERT_TRUE(file && file->Pairing);
  const std::string sealed = file->Pairing->TokenSealed;  // as agent.json holds it
  const auto sealedBytes = base::Base64Decode(sealed);
  ASSERT_TRUE(sealedBytes);
  // Four forms to look for: the token itself, the sealed text from the file, the bytes behind that
  // text, and the token in base64.
  const std::string forbidden[] = {
      kToken,
      sealed,
      std::string(reinterpret_cast<const char*>(sealedBytes->data()), sealedBytes->size()),
      base::Base64Encode(std::as_bytes(std::span(std::string_view(kToken)))),
  };
  const report::ReportSources running = fromStore();
  const report::ReportSources commandLine =
      report::SourcesFromDisk(dir / "agent.json", "0.3.0", std::chrono::system_clock::now());
  // Both ways of gathering the sources must pass, since each takes the pairing by a path of its
  // own.
  for (const auto* sources : {&running, &commandLine}) {
    const std::string zip = zipOf(*sources);
    for (const std::string& secret : forbidden) EXPECT_FALSE(contains(zip, secret)) << secret;

    const auto config = base::json::DecodeDocument(entryText(*sources, "configuracion.json"));
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["settings"]["suffix"], "tab");
    // Compares the whole object, so any further key, a sealed token for instance, makes this fail.
    EXPECT_EQ((*config)["pairing"], (base::json::Value{{"device_name", "Caja 1"},
                                                       {"org_name", "Ferretería Ñandú"},
                                                       {"base_url", "https://nube.example"},
                                                       {"device_id", "dev-42"}}));
  }
}

// Counts characters, not bytes: "ÑANDÚ" has five, so one star and four letters remain. A byte that
// is not valid UTF-8 counts as one character, and so does a control character: "01", GS and
// "99ABC" make eight, which gives four stars and "9ABC". Values of up to four characters are shown
// whole.
TEST(ReportMasking, HidesEveryCharacterButTheLastFour) {
  struct Case {
    std::string value;
    std::string masked;
  } cases[] = {
      {"", ""},
      {"A", "A"},
      {"1234", "1234"},
      {"12345", "*2345"},
      {"7791234567890", "*********7890"},
      {"ÑANDÚ-1234", "******1234"},
      {"ÑANDÚ", "*ANDÚ"},
      {"€€€€€€", "**€€€€"},
      {"😀 ab 😀", "**ab 😀"},
      {"01\x1d"
       "99ABC",
       "****9ABC"},
      {"\xff\xfeXYZW", "**XYZW"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::MaskValue(c.value), c.masked) << c.value;
}

TEST_F(SupportReport, HistoryMasksTheValueAndWhatWasTypedUnlessFullCodesAreAsked) {
  report::ReportSources sources = fromStore();
  // The typed text is masked on its own and not by looking for the value in it. Of the 17
  // characters in "7791234567890-FIN" the last four are "-FIN", so 13 stars come before them.
  sources.Events = {eventOf("ÑANDÚ-1234"), eventOf("7791234567890", "7791234567890-FIN"), eventOf("AB")};
  const struct {
    bool fullCodes;
    std::vector<std::pair<std::string, std::string>> valueAndTyped;
  } cases[] = {
      {false, {{"******1234", ""}, {"*********7890", "*************-FIN"}, {"AB", ""}}},
      {true, {{"ÑANDÚ-1234", ""}, {"7791234567890", "7791234567890-FIN"}, {"AB", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fullCodes ? "full codes" : "masked");
    sources.FullCodes = c.fullCodes;
    const std::string history = entryText(sources, "historial.jsonl");
    std::vector<std::pair<std::string, std::string>> got;
    std::size_t start = 0;
    // Takes one line at a time up to its line feed. Text after the last line feed would be left
    // out, so each event needs one of its own.
    for (std::size_t end; (end = history.find('\n', start)) != std::string::npos; start = end + 1) {
      const auto event = agent::DecodeEventLine(history.substr(start, end - start));
      ASSERT_TRUE(event);
      EXPECT_EQ(event->From, "Teléfono de Ana");
      got.emplace_back(event->Value, event->Typed);
    }
    EXPECT_EQ(got, c.valueAndTyped);
    const std::string zip = zipOf(sources);
    // Searches the raw archive. With full codes the value must be found there, so the entries are
    // readable in the zip's bytes, and not finding it in the masked case means something.
    EXPECT_EQ(contains(zip, "ÑANDÚ-1234"), c.fullCodes);
    EXPECT_EQ(contains(zip, "7791234567890"), c.fullCodes);
    EXPECT_EQ(contains(entryText(sources, "LÉAME.txt"), "Los valores escaneados aparecen completos"), c.fullCodes);
  }
}

TEST_F(SupportReport, KeepsTheNewestThousandEventsOldestFirst) {
  report::ReportSources sources = fromStore();
  // The events go in oldest first. Of 1005 the first five, valor-0 to valor-4, must drop out.
  for (int i = 0; i < 1005; ++i) sources.Events.push_back(eventOf("valor-" + std::to_string(i)));
  // Without this the values would be masked, "valor-5" as "***or-5", and would not match the
  // encoded lines below.
  sources.FullCodes = true;
  const std::string history = entryText(sources, "historial.jsonl");
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1000);
  EXPECT_TRUE(history.starts_with(agent::EncodeEventLine(eventOf("valor-5")) + "\n"));
  EXPECT_TRUE(history.ends_with(agent::EncodeEventLine(eventOf("valor-1004")) + "\n"));
}

// With a limit of 11 bytes the tail may be shorter than the limit, but it begins at a line start.
// In the 16-byte text the cut falls at offset 5, right after a line feed, and "bbbbb" stays whole;
// looking only for the next line feed after the cut would lose it. In the 15-byte text it falls on
// the line feed at offset 4, so 10 bytes are left. A single line over the limit leaves nothing.
TEST(ReportTail, KeepsTheLastBytesFromALineStart) {
  struct Case {
    std::string text;
    std::string tail;
  } cases[] = {
      {"", ""},
      {"abc\n", "abc\n"},
      {"0123456789", "0123456789"},
      {"0123456789\n", "0123456789\n"},          // exactly the limit
      {"x0123456789\n", ""},                     // one line longer than the limit
      {"aaaa\nbbbbb\ncccc\n", "bbbbb\ncccc\n"},  // the limit falls on a line start
      {"aaaa\nbbbb\ncccc\n", "bbbb\ncccc\n"},    // ... on a line feed
      {"aaaa\nbbbbbb\ncccc\n", "cccc\n"},        // ... inside a line, which goes whole
      {"aaaaaaaaaa\nbb", "bb"},                  // the last line without its line feed
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteText(dir / "agent.log", c.text);
    const auto tail = report::ReadTail(dir / "agent.log", 11);
    // The outer check is for a read error, the inner one for whether the file exists.
    ASSERT_TRUE(tail && *tail) << c.text;
    EXPECT_EQ(**tail, c.tail) << c.text;
  }
  // A missing log is no error: the result is a success that holds nothing.
  const auto missing = report::ReadTail(dir / "agent.log.1", 11);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(SupportReport, LogsAreCutToTheirLastMebibyteAtALineStart) {
  std::string log;
  // Writes about 2.5 MiB, well over the limit. The changing number of dots gives lines of
  // different lengths, so the cut does not fall at a regular place.
  for (int i = 0; log.size() < (5u << 20) / 2; ++i) {
    log += "2026/12/16 10:00:00 línea " + std::to_string(i) + std::string(i % 97, '.') + "\n";
  }
  WriteText(dir / "agent.log", log);
  WriteText(dir / "agent.log.1", "corto\n");
  const auto entries = entriesOf(fromStore());
  const std::string tail = ZipEntryNamed(entries, "agent.log")->data;
  EXPECT_LE(tail.size(), report::kLogTailBytes);
  // Only the rest of one cut line may be missing. The longest line here is under 200 bytes, so a
  // larger gap would mean that whole lines were lost.
  EXPECT_GT(tail.size(), report::kLogTailBytes - 200);
  EXPECT_TRUE(log.ends_with(tail));
  // The byte just before the tail must be a line feed, which shows that the tail begins with a
  // full line and not with the middle of one.
  EXPECT_EQ(log[log.size() - tail.size() - 1], '\n');
  EXPECT_TRUE(tail.starts_with("2026/12/16 10:00:00 línea "));
  EXPECT_EQ(ZipEntryNamed(entries, "agent.log.1")->data, "corto\n");
}

TEST_F(SupportReport, FromDiskTakesTheNewestEventsOfTheHistoryFile) {
  std::string lines;
  for (int i = 0; i < 1003; ++i) {
    lines += agent::EncodeEventLine(eventOf("valor-" + std::to_string(i))) + "\n";
    // A line that cannot be decoded is skipped and does not use up one of the 1000 places. Of the
    // 1003 good events the last 1000 remain, valor-3 to valor-1002.
    if (i == 500) lines += "{esto no es un evento\n";
  }
  WriteText(dir / "history.jsonl", lines);
  const auto sources = report::SourcesFromDisk(dir / "agent.json", "0.3.0", std::chrono::system_clock::now());
  ASSERT_EQ(sources.Events.size(), 1000u);
  EXPECT_EQ(sources.Events.front().Value, "valor-3");
  EXPECT_EQ(sources.Events.back().Value, "valor-1002");
  EXPECT_FALSE(sources.FullCodes);
}

// Opening a Store would move such a file aside and reset it. Gathering a report must only read:
// the file keeps its text, no copy appears, and configuracion.json carries the error instead.
TEST_F(SupportReport, FromDiskADamagedConfigurationStaysWhereItIs) {
  WriteText(dir / "agent.json", "{\"settings\": ");
  const auto sources = report::SourcesFromDisk(dir / "agent.json", "0.3.0", std::chrono::system_clock::now());
  EXPECT_EQ(ReadText(dir / "agent.json"), "{\"settings\": ");
  EXPECT_FALSE(std::filesystem::exists(dir / "agent.json.danado"));
  const auto config = base::json::DecodeDocument(entryText(sources, "configuracion.json"));
  ASSERT_TRUE(config);
  EXPECT_TRUE((*config)["error"].get<std::string>().starts_with("agent.json está dañado")) << *config;
  EXPECT_TRUE((*config)["pairing"].is_null());
}

TEST_F(SupportReport, IsSavedUnderItsLocalTimeNameAndNeverOverAnotherFile) {
  // The file name takes its 1420 from local time, so the zone has to be set before saving.
  const FiveHoursBehindUTC zone;
  TempDir downloads;
  const report::ReportSources sources = fromStore();
  const std::string names[] = {"velotrand-informe-2026-12-16-1420.zip", "velotrand-informe-2026-12-16-1420 (2).zip",
                               "velotrand-informe-2026-12-16-1420 (3).zip"};
  // Takes the second name beforehand. The first save gets the plain name; the second finds both
  // that one and "(2)" in use and must go on to "(3)" without touching the other's file.
  WriteText(downloads / names[1], "de otro");
  const auto first = report::SaveReportIn(downloads.path(), sources);
  const auto second = report::SaveReportIn(downloads.path(), sources);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, downloads / names[0]);
  EXPECT_EQ(*second, downloads / names[2]);
  EXPECT_EQ(ReadText(downloads / names[1]), "de otro");
  EXPECT_TRUE(ReadZip(ReadText(*second)));
}

}  // namespace
}  // namespace velotrand::testing
