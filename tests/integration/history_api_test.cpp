// GET /api/history, /api/history/sessions and /api/history.csv over an archive
// on disk, and the archive's setting.

#include <fstream>
#include <sstream>

#include "agent/history_search.h"
#include "app/program_path.h"
#include "base/file_io.h"
#include "archive/month_files.h"
#include "support/local_api.h"
#include "support/time_zone.h"

namespace velotrand::testing {
namespace {

using base::json::Value;

class HistoryApi : public LocalApi {
 protected:
  void SetUp() override {
    LocalApi::SetUp();
    // The server is pointed at a folder inside the test's own directory, so archives of different
    // tests don't mix.
    server.ArchiveDir = dir / "historial";
    std::filesystem::create_directories(server.ArchiveDir);
  }

  // Appends events (JSON lines) to the archive, each in its month's file.
  void Archive(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const auto event = agent::DecodeEventLine(line);
      // A failed ASSERT leaves this helper alone, not the test that called it; the test goes on
      // with fewer events archived.
      ASSERT_TRUE(event) << line;
      // The month comes from the event's own time, not from today. Binary mode keeps the line end
      // a single byte on every platform, and append mode lets several calls build up one file.
      std::ofstream(archive::MonthFile(server.ArchiveDir, archive::LocalMonth(event->At)),
                    std::ios::binary | std::ios::app)
          << line << "\n";
    }
  }

  // Builds one archived scan: day 31 falls in October, days up to 30 in November. The seconds are
  // spread over the hour from 10:00, so they must stay within 0 to 3599. For example, day 31 and
  // second 4 give 2026-10-31T10:00:04-05:00.
  static std::string scanLine(int day, int second, const std::string& value) {
    char at[64];
    std::snprintf(at, sizeof at, "2026-%s-%02dT10:%02d:%02d-05:00", day > 30 ? "10" : "11", day > 30 ? 31 : day,
                  second / 60, second % 60);
    return base::json::Encode(
        Value{{"at", at}, {"value", value}, {"from", "Caja"}, {"session", "Inventario"}, {"outcome", "typed"}});
  }

  // As a member it is constructed before SetUp runs and lasts through the test. The scan lines are
  // written with the offset -05:00, so the day and month in their text are meant to be the local
  // ones too.
  FiveHoursBehindUTC zone;
};

// Reads a file from the folder history_csv beside the running program, so the working directory
// doesn't matter. A missing file is reported with EXPECT, since ASSERT can't be used in a function
// that returns a value; the caller then gets an empty text.
std::string fixture(const std::string& name) {
  const auto folder = base::PathFromUtf8(app::programPath()).parent_path();
  std::ifstream in(folder / "history_csv" / name, std::ios::binary);
  EXPECT_TRUE(in) << "the fixture beside the test program: " << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(HistoryApi, PagesThroughTheResultNewestFirstAcrossMonths) {
  std::vector<std::string> lines;
  // The lines are written oldest first: five in October, then six in November. With a limit of 4,
  // the eleven events make pages of 4, 4 and 3, and the second page (nov-1, nov-0, oct-4, oct-3)
  // crosses from one month's file into the other.
  for (int i = 0; i < 5; ++i) lines.push_back(scanLine(31, i, "oct-" + std::to_string(i)));
  for (int i = 0; i < 6; ++i) lines.push_back(scanLine(2, i, "nov-" + std::to_string(i)));
  Archive(lines);

  std::vector<std::string> values;
  std::string target = "/api/history?limit=4";
  // The bound of ten pages ends the loop even if the position never advances; the comparison below
  // then fails instead of the test hanging.
  for (int pages = 0; pages < 10; ++pages) {
    const ApiReply reply = Call("GET", target);
    ASSERT_EQ(reply.status, 200) << reply.body;
    for (const auto& e : reply.json["events"]) values.push_back(e["value"]);
    // A null position marks the last page. Otherwise it is handed back unchanged as the place to
    // go on from.
    if (reply.json["next"].is_null()) break;
    target = "/api/history?limit=4&before=" + reply.json["next"].get<std::string>();
  }
  std::vector<std::string> newestFirst;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) newestFirst.push_back(agent::DecodeEventLine(*it)->Value);
  EXPECT_EQ(values, newestFirst);

  // The same day at both ends shows that the range includes both, and OCT-3 finding oct-3 shows
  // that the search ignores case.
  const ApiReply filtered = Call("GET", "/api/history?from=2026-10-31&to=2026-10-31&q=OCT-3");
  ASSERT_EQ(filtered.status, 200);
  ASSERT_EQ(filtered.json["events"].size(), 1u);
  EXPECT_EQ(filtered.json["events"][0]["value"], "oct-3");
  EXPECT_TRUE(filtered.json["next"].is_null());

  // With no end date the range stays open, so the six November scans count and the five from
  // October don't.
  const ApiReply sessions = Call("GET", "/api/history/sessions?from=2026-11-01");
  ASSERT_EQ(sessions.status, 200);
  EXPECT_EQ(sessions.json["count"], 6);
  ASSERT_EQ(sessions.json["sessions"].size(), 1u);
  EXPECT_EQ(sessions.json["sessions"][0]["name"], "Inventario");
  EXPECT_EQ(sessions.json["sessions"][0]["count"], 6);
}

TEST_F(HistoryApi, ABadParameterIsRefusedWithASentence) {
  struct Case {
    const char* query;
    const char* error;
  } cases[] = {
      {"from=2026-02-30", "La fecha «2026-02-30» no es válida: escríbala como AAAA-MM-DD."},
      {"to=16/12/2026", "La fecha «16/12/2026» no es válida: escríbala como AAAA-MM-DD."},
      {"from=2026-12-02&to=2026-12-01", "La fecha inicial (2026-12-02) es posterior a la final (2026-12-01)."},
      {"limit=0", "El límite debe ser un número entero de 1 a 1000."},
      {"limit=1001", "El límite debe ser un número entero de 1 a 1000."},
      {"limit=dos", "El límite debe ser un número entero de 1 a 1000."},
      {"before=2026-11", "La posición de la búsqueda no es válida. Vuelva a buscar desde el principio."},
      {"outcome=ok", "El resultado debe ser «typed», «failed», «paused» o «held»."},
  };
  // Four of the eight queries go to all three paths. The limit and position cases go to the paged
  // search alone, which makes 16 requests in total.
  for (const auto& c : cases) {
    for (const char* path : {"/api/history?", "/api/history/sessions?", "/api/history.csv?"}) {
      if (std::string(c.query).starts_with("limit") || std::string(c.query).starts_with("before")) {
        if (std::string(path) != "/api/history?") continue;
      }
      const ApiReply reply = Call("GET", path + std::string(c.query));
      EXPECT_EQ(reply.status, 400) << path << c.query;
      EXPECT_EQ(reply.Error(), c.error) << path << c.query;
    }
  }
  // From here on the requests carry a wrong token, which must be refused with 403 on the page and
  // on the export alike.
  token = "otro";
  EXPECT_EQ(Call("GET", "/api/history").status, 403);
  EXPECT_EQ(Call("GET", "/api/history.csv").status, 403);
}

TEST_F(HistoryApi, TheExportIsThePagesFileByteForByte) {
  std::istringstream events(fixture("events.jsonl"));
  std::vector<std::string> lines;
  // getline drops the line end and Archive puts one back, so the events reach the archive as they
  // stand in the fixture.
  for (std::string line; std::getline(events, line);) lines.push_back(line);
  Archive(lines);
  const ApiReply reply = Call("GET", "/api/history.csv?from=2026-03-01&to=2026-03-31");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, fixture("expected.csv"));
}

TEST_F(HistoryApi, ABigExportIsStreamedWholeAndNamedAfterItsDays) {
  std::string november;
  // Days run from 1 to 28 and start over, so the file isn't in time order. Scan 29999 lands on day
  // 12 at 10:19:59, since 29999 % 28 is 11 and 29999 % 3600 is 1199.
  for (int i = 0; i < 30000; ++i) november += scanLine(1 + i % 28, i % 3600, "código-" + std::to_string(i)) + "\n";
  // The month's file is written in one go; Archive would open it 30000 times.
  WriteText(server.ArchiveDir / "2026-11.jsonl", november);
  const std::string url = "http://127.0.0.1:" + std::to_string(http->Port()) + "/api/history.csv?from=2026-11-01";
  // This test uses its own client because it needs the response headers and room for a large body:
  // 64u << 20 is 67108864 bytes.
  auto client = net::NewHttpClient({.timeout = std::chrono::seconds(60), .maxBodyBytes = 64u << 20});
  auto response = client->Do({}, {"GET", url, {{"X-Agent-Token", token}}, ""});
  ASSERT_TRUE(response) << response.error().Message();
  ASSERT_EQ(response->status, 200);
  std::size_t records = 0;
  // Each record ends in CRLF, and stepping two bytes past every match keeps the search from
  // finding the same one again. The header adds one to the 30000 scans.
  for (std::size_t at = 0; (at = response->body.find("\r\n", at)) != std::string::npos; at += 2) ++records;
  EXPECT_EQ(records, 30001u) << "the header and every scan";
  EXPECT_NE(response->body.find("\"código-29999\""), std::string::npos);
  std::string disposition;
  for (const auto& [name, value] : response->headers) {
    if (name == "Content-Disposition") disposition = value;
  }
  // No end date was sent, so the name takes the clock's current day, 2026-12-15, as its last day.
  EXPECT_EQ(disposition, "attachment; filename=\"velotrand-escaneos-2026-11-01-2026-12-15.csv\"")
      << "up to today, as the clock has it";
}

TEST_F(HistoryApi, TheArchiveSettingIsSavedOrRefusedWhole) {
  const std::string refusal =
      "Los meses de historial deben ser un número entero de 0 (ninguno) a 60. No se guardó nada.";
  // The last body pairs a months value of the wrong type with a sound setting; the checks below
  // show that the sound isn't saved either.
  for (const char* body : {R"({"archive_months":61})", R"({"archive_months":-1})", R"({"archive_months":1.5})",
                           R"({"archive_months":"13","sound":"all"})"}) {
    const ApiReply reply = Post("/api/settings", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.Error(), refusal) << body;
  }
  EXPECT_EQ(store->Settings().ArchiveMonths, 13);
  EXPECT_EQ(store->Settings().Sound, "off");
  // 0 and 60 are the two ends of the accepted range. 6 goes last because the state read below must
  // show the latest value saved.
  for (int months : {0, 60, 6}) {
    const ApiReply reply = Post("/api/settings", base::json::Encode({{"archive_months", months}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  const Value state = State();
  EXPECT_EQ(state["settings"]["archive_months"], 6);
  EXPECT_EQ(state["archive_dir"], base::PathToUtf8(server.ArchiveDir));
}

}  // namespace
}  // namespace velotrand::testing
