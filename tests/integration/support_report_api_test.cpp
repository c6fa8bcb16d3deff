// POST /api/report: the support report saved into the Downloads folder, shown
// in the file manager, with the running agent's state and history.

#include <mutex>
#include <regex>

#include "base/file_io.h"
#include "support/local_api.h"
#include "support/zip_reader.h"

namespace velotrand::testing {
namespace {

using base::json::Value;

// Asks the local API for a support report and opens the zip it leaves, to check what goes in and
// what stays out. The fixture sends the file to a folder of its own and records what would be
// shown in the file manager. Tests first put a pairing, a log, a scan or a connect link in place,
// then post, and follow the path in the reply to the saved file. Secrets such as this token must
// not turn up there, and scanned codes are masked unless full codes are asked for.
constexpr char kToken[] = "tok-5e4d3c2b1a0918273645f5e4d3c2b1a0";
constexpr char kUnreadable[] = "La ventana mandó datos que no se entienden. Recárguela con F5.";

cloud::Scan scanOf(std::string value) {
  cloud::Scan scan;
  scan.Value = std::move(value);
  return scan;
}

class ReportApi : public LocalApi {
 protected:
  // The base fixture goes first, since the lines below use its dir and server.
  void SetUp() override {
    LocalApi::SetUp();
    downloads = dir / "Descargas";
    std::filesystem::create_directories(downloads);
    server.DataDir = dir.path();
    server.ReportFolder = [this]() -> std::expected<std::filesystem::path, base::Error> { return downloads; };
    // Takes the place of the file manager: it keeps the path and reports success, so a test can
    // tell what was shown and how often.
    server.Reveal = [this](const std::string& file) -> std::expected<void, base::Error> {
      std::lock_guard lock(mu);
      revealed.push_back(file);
      return {};
    };
  }

  // The order of a directory listing is not specified, so compare the list itself only when one
  // file is expected.
  std::vector<std::filesystem::path> savedFiles() const {
    return {std::filesystem::directory_iterator(downloads), std::filesystem::directory_iterator()};
  }

  std::filesystem::path downloads;
  std::mutex mu;
  std::vector<std::string> revealed;
};

// An unreadable zip is recorded as a failure and gives an empty list, so the caller's ASSERT on an
// entry stops the test next.
std::vector<ZipRead> entriesAt(const std::string& path) {
  auto read = ReadZip(ReadText(base::PathFromUtf8(path)));
  EXPECT_TRUE(read) << path;
  return read.value_or(std::vector<ZipRead>{});
}

TEST_F(ReportApi, WithoutThePageTokenItIsRefusedAndNothingIsSaved) {
  token = std::string(48, '0');
  // The body is valid, so the 403 can come only from the token.
  const ApiReply reply = Post("/api/report", R"({"full_codes": false})");
  EXPECT_EQ(reply.status, 403);
  EXPECT_TRUE(savedFiles().empty());
  EXPECT_TRUE(revealed.empty());
}

TEST_F(ReportApi, SavesTheReportInDownloadsAndShowsIt) {
  ASSERT_TRUE(store->SetPairing(cloud.BaseURL(), "dev-7", "Caja 7", "Ferretería", kToken));
  // Written to the folder set as DataDir, where the report looks for the log.
  WriteText(dir / "agent.log", "2026/12/16 10:00:00 Velotrand para Windows 0.3.0\n");
  agent->Handle(scanOf("ÑANDÚ-1234"));

  const ApiReply reply = Post("/api/report", R"({"full_codes": false})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string path = reply.json.value("path", "");
  // Comparing whole lists also proves that no temporary or second file was left beside the report.
  ASSERT_EQ(savedFiles(), std::vector<std::filesystem::path>{base::PathFromUtf8(path)});
  EXPECT_TRUE(std::regex_match(base::PathToUtf8(base::PathFromUtf8(path).filename()),
                               std::regex(R"(velotrand-informe-\d{4}-\d{2}-\d{2}-\d{4}\.zip)")))
      << path;
  EXPECT_EQ(revealed, std::vector<std::string>{path});

  const std::string zip = ReadText(base::PathFromUtf8(path));
  EXPECT_EQ(zip.find(kToken), std::string::npos);
  EXPECT_EQ(zip.find("ÑANDÚ-1234"), std::string::npos);
  const auto entries = entriesAt(path);
  const auto state = ZipEntryNamed(entries, "estado.json");
  ASSERT_TRUE(state);
  const auto stateJSON = base::json::DecodeDocument(state->data);
  ASSERT_TRUE(stateJSON);
  EXPECT_EQ((*stateJSON)["paired"], true);
  EXPECT_EQ((*stateJSON)["device_name"], "Caja 7");
  EXPECT_EQ((*stateJSON)["version"], "0.3.0");
  ASSERT_TRUE((*stateJSON)["live"].is_object());
  // The events belong in historial.jsonl, where their codes are masked; a list here would be
  // another place for codes to appear.
  EXPECT_FALSE((*stateJSON)["live"].contains("events")) << *stateJSON;
  ASSERT_TRUE(ZipEntryNamed(entries, "agent.log"));
  const auto history = ZipEntryNamed(entries, "historial.jsonl");
  ASSERT_TRUE(history);
  // One event per line, so the text up to the first line break is decoded; without a break, substr
  // takes it all.
  const auto event = agent::DecodeEventLine(history->data.substr(0, history->data.find('\n')));
  ASSERT_TRUE(event) << history->data;
  // Masking counts characters, not bytes: the code has ten, so six become stars and four stay,
  // although Ñ and Ú take two bytes each in UTF-8.
  EXPECT_EQ(event->Value, "******1234");
}

TEST_F(ReportApi, FullCodesKeepTheValuesAndASecondReportGetsItsOwnName) {
  agent->Handle(scanOf("ÑANDÚ-1234"));
  const ApiReply first = Post("/api/report", R"({"full_codes": false})");
  const ApiReply second = Post("/api/report", R"({"full_codes": true})");
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(second.status, 200) << second.body;
  const std::string firstPath = first.json.value("path", "");
  const std::string secondPath = second.json.value("path", "");
  // Cuts the four characters of ".zip" and puts the number before the extension; the first report
  // is not overwritten.
  EXPECT_EQ(secondPath, firstPath.substr(0, firstPath.size() - 4) + " (2).zip");
  EXPECT_EQ(savedFiles().size(), 2u);
  const auto history = ZipEntryNamed(entriesAt(secondPath), "historial.jsonl");
  ASSERT_TRUE(history);
  EXPECT_NE(history->data.find("\"value\":\"ÑANDÚ-1234\""), std::string::npos) << history->data;
}

// The report reads the state as the page would, but leaves the page's connect link (a code) to the page.
TEST_F(ReportApi, AConnectLinkWaitingForThePageStaysThereAndOutOfTheReport) {
  // The code is kept in capitals without its hyphen: "abcd-2345" becomes "ABCD2345", the form
  // looked for below.
  server.Prefill("velotrand://conectar?code=abcd-2345");
  const ApiReply reply = Post("/api/report", R"({"full_codes": false})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string zip = ReadText(base::PathFromUtf8(reply.json.value("path", "")));
  EXPECT_EQ(zip.find("ABCD2345"), std::string::npos);
  EXPECT_EQ(State()["prefill"], Value({{"code", "ABCD2345"}}));
}

TEST_F(ReportApi, AFailureIsOneSentenceForThePage) {
  // The page gets this text behind a fixed opening, so the message has to bring its own full stop.
  server.ReportFolder = []() -> std::expected<std::filesystem::path, base::Error> {
    return std::unexpected(base::Error("no se encontró la carpeta de descargas."));
  };
  const ApiReply noFolder = Post("/api/report", R"({"full_codes": false})");
  EXPECT_EQ(noFolder.status, 400);
  EXPECT_EQ(noFolder.Error(), "No se pudo guardar el informe: no se encontró la carpeta de descargas.");

  // A string where a boolean belongs is refused, not read as yes or no. The folder still fails
  // here, so this answer also shows that the body is judged before the folder is needed.
  const ApiReply unreadable = Post("/api/report", R"({"full_codes": "sí"})");
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(unreadable.Error(), kUnreadable);
  EXPECT_TRUE(revealed.empty());
}

}  // namespace
}  // namespace velotrand::testing
