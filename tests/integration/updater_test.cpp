/*
 * Runs the updater against a small HTTP site on loopback that serves a signed feed and an
 * installer, with a launch callback that records the installer's bytes instead of running it. A
 * test publishes a version, starts an updater and polls its snapshot until the expected stage
 * comes. It then looks at what was launched, requested, logged or left in the folder. The last
 * test needs no site: it writes install records by hand and checks what the next start reports and
 * deletes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "agent/agent.h"
#include "base/file_io.h"
#include "net/http_server.h"
#include "support/eventually.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/recorder.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "update/hex.h"
#include "update/install_record.h"
#include "update/updater.h"

namespace velotrand::update {
namespace {

using namespace std::chrono_literals;

constexpr char kInstaller[] = "MZ a newer installer, for the tests\n";

// Serves the feed, its signature and the installer on a loopback port, and counts requests.
class UpdateSite {
 public:
  // Port 0 lets the system pick a free port. The port is read before the listener is moved into
  // the server, and base_ is complete before the first request can come.
  UpdateSite() {
    auto listener = net::Listener::Open("127.0.0.1", 0);
    base_ = "http://127.0.0.1:" + std::to_string(listener->Port());
    server_ = net::HttpServer::Start(std::move(*listener), [this](const net::ServerRequest& r, const base::Context&) {
      const std::lock_guard lock(mu_);
      // Counted before the lookup, so a request answered with 404 counts too.
      ++requests_[r.target];
      net::ServerReply reply;
      const auto file = files_.find(r.target);
      if (file == files_.end()) {
        reply.status = 404;
      } else {
        reply.body = file->second;
      }
      return reply;
    });
  }
  // Publishes `version` with `installer` as its bytes, announced with the size and hash of `announced`.
  void Publish(const std::string& version, const std::string& installer, const std::string& announced,
               const testing::TestKey& key = testing::kKeyA) {
    const std::string exe = "/VelotrandSetup-" + version + ".exe";
    // Size and hash come from `announced` while the served bytes come from `installer`; passing
    // two different texts makes a download that contradicts its signed feed.
    const auto digest = Sha256({reinterpret_cast<const std::uint8_t*>(announced.data()), announced.size()});
    const std::string feed = "{\"version\":\"" + version +
                             "\",\"published\":\"2026-12-15T10:00:00Z\",\"expires\":\"2099-01-01T00:00:00Z\","
                             "\"url\":\"" +
                             base_ + exe + "\",\"size\":" + std::to_string(announced.size()) + ",\"sha256\":\"" +
                             EncodeHex(*digest) + "\",\"notes\":\"Escribe más rápido.\"}";
    // The feed, its signature and the installer change under one lock, so no request is served
    // between a new feed and its old signature. Installers of versions published earlier stay
    // available.
    const std::lock_guard lock(mu_);
    files_["/estable.json"] = feed;
    files_["/estable.json.sig"] = testing::SignForTest(key, feed);
    files_[exe] = installer;
  }
  void Remove(const std::string& path) {
    const std::lock_guard lock(mu_);
    files_.erase(path);
  }
  // A path nobody asked for gives 0, as the map adds it with that count.
  int Requests(const std::string& path) {
    const std::lock_guard lock(mu_);
    return requests_[path];
  }
  std::string FeedURL() const { return base_ + "/estable.json"; }

 private:
  // Guards files_ and requests_, which the test and the server's handler both use.
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> requests_;
  std::string base_;
  // Declared last so that it is destroyed first, while the maps and the mutex its handler uses
  // still exist.
  std::unique_ptr<net::HttpServer> server_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Makes the first check start at once and puts the next an hour away, so a test sees one check
  // unless it calls CheckNow. The 100 ms of idle time is well below the 300 ms for which tests
  // watch that nothing is launched. Tests set autoUpdate, idleFor or installs on the returned copy
  // before they build the updater.
  UpdaterOptions options() {
    UpdaterOptions o;
    o.feedURL = site.FeedURL();
    o.keys = {testing::PublicKeyOf(testing::kKeyA), testing::PublicKeyOf(testing::kKeyB)};
    o.running = "0.3.0";
    o.folder = dir / "actualizacion";
    o.firstCheck = 0ms;
    o.period = 1h;
    o.poll = 5ms;
    o.idleBeforeInstall = 100ms;
    o.launch = [this](const std::filesystem::path& installer) -> std::expected<void, base::Error> {
      // Read at the moment of launch, so the record holds the bytes that would have run.
      launched.Add(*base::ReadFile(installer));
      return {};
    };
    return o;
  }
  bool stageBecomes(const Updater& updater, Stage stage) {
    return testing::Eventually([&] { return updater.Snapshot().Stage == stage; });
  }

  testing::TempDir dir;
  UpdateSite site;
  testing::Recorder<std::string> launched;  // the bytes of each installer started
};

TEST_F(UpdaterTest, AScanQueuedDuringTheDownloadIsTypedBeforeTheInstall) {
  site.Publish("0.4.0", kInstaller, kInstaller);
  testing::FakeDesktop desktop;
  desktop.Focus({0x100, 4242, 0, "Sin título: Bloc de notas"});
  auto store = *config::Store::Open(dir / "agent.json");
  auto agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe(), base::RealClock());
  // The held send keeps the agent in the middle of typing; waiting for it before the updater
  // starts ensures that the download and the install decision happen during a scan.
  desktop.HoldNextSend();
  agent->enqueue(agent->generation(), cloud::Scan{.Value = "7790001"});
  desktop.WaitUntilHeld();

  // Declared before the updater, since the launch callback writes to it by reference and must not
  // outlive it.
  std::string typedAtLaunch;
  auto o = options();
  o.idleFor = [agent] { return agent->IdleFor(); };
  o.launch = [&](const std::filesystem::path& installer) -> std::expected<void, base::Error> {
    typedAtLaunch = desktop.Typed();
    launched.Add(*base::ReadFile(installer));
    return {};
  };
  Updater updater(o);
  updater.Start();
  // Ready is reached while the scan is still held: typing delays the install, not the download.
  ASSERT_TRUE(stageBecomes(updater, Stage::Ready)) << updater.Snapshot().Error;
  EXPECT_EQ(updater.Snapshot().Version, "0.4.0");
  EXPECT_EQ(updater.Snapshot().Percent, 100);
  EXPECT_EQ(*base::ReadFile(dir / "actualizacion" / "VelotrandSetup-0.4.0.exe"), kInstaller);

  EXPECT_FALSE(launched.WaitForCount(1, 300ms)) << "installed while a scan was being typed";
  desktop.Release();
  ASSERT_TRUE(launched.WaitForCount(1));
  // The text was copied inside the launch callback, so it proves the order: the value and its
  // closing key were out before the installer started.
  EXPECT_EQ(typedAtLaunch, "7790001⏎");
  EXPECT_EQ(launched.Items()[0], kInstaller);
  EXPECT_EQ(updater.Snapshot().Stage, Stage::Installing);
  EXPECT_TRUE(std::filesystem::exists(dir / "actualizacion" / kInstallRecordName));
}

TEST_F(UpdaterTest, WithAutoUpdateOffWaitsForTheClick) {
  site.Publish("0.4.0", kInstaller, kInstaller);
  auto o = options();
  o.autoUpdate = [] { return false; };
  Updater updater(o);
  // Before Start nothing has been downloaded, so the click gets an error and not a wait.
  EXPECT_EQ(updater.InstallNow().error().Message(), "No hay ninguna actualización lista para instalar.");
  updater.Start();
  ASSERT_TRUE(stageBecomes(updater, Stage::Ready));
  EXPECT_FALSE(launched.WaitForCount(1, 300ms));
  ASSERT_TRUE(updater.InstallNow());
  // Read without waiting: the launch has happened by the time InstallNow returns.
  EXPECT_EQ(launched.Items(), std::vector<std::string>{kInstaller});
  EXPECT_FALSE(updater.InstallNow()) << "started twice";
}

TEST_F(UpdaterTest, RefusesATamperedInstallerOnceAndRunsNothing) {
  std::string tampered = kInstaller;
  // Swaps one byte, "newer" becoming "Xewer", so the size still agrees with the feed and the hash
  // alone tells them apart.
  tampered[5] = 'X';
  site.Publish("0.4.0", tampered, kInstaller);
  testing::LogCapture log;
  Updater updater(options());
  updater.Start();
  ASSERT_TRUE(stageBecomes(updater, Stage::Failed));
  EXPECT_EQ(updater.Snapshot().Error, "el instalador descargado no coincide con el SHA-256 de la lista");
  updater.CheckNow();
  // The stage is still Failed from the first round, so waiting for it alone could end before the
  // second download. The second request shows that the new check got that far.
  ASSERT_TRUE(testing::Eventually([&] { return site.Requests("/VelotrandSetup-0.4.0.exe") == 2; }));
  ASSERT_TRUE(stageBecomes(updater, Stage::Failed));
  const std::string line =
      "Actualización rechazada: el instalador descargado no coincide con el SHA-256 de la lista. No se instaló nada.";
  const std::string text = log.Text();
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // The first and last places of the line are the same when it occurs once, although the installer
  // was refused twice.
  EXPECT_EQ(text.find(line), text.rfind(line)) << "logged twice:\n" << text;
  EXPECT_FALSE(std::filesystem::exists(dir / "actualizacion" / "VelotrandSetup-0.4.0.exe"));
  EXPECT_FALSE(launched.WaitForCount(1, 200ms));
}

TEST_F(UpdaterTest, AnInstallerChangedOnDiskAfterItsDownloadIsNotRun) {
  site.Publish("0.4.0", kInstaller, kInstaller);
  auto o = options();
  o.autoUpdate = [] { return false; };
  Updater updater(o);
  updater.Start();
  ASSERT_TRUE(stageBecomes(updater, Stage::Ready));
  // The file passed its check when it was downloaded; replacing it now shows that InstallNow
  // checks the bytes again before launching. No install record may remain from the refused
  // attempt.
  ASSERT_TRUE(base::WriteFileAtomic(dir / "actualizacion" / "VelotrandSetup-0.4.0.exe", "MZ something else"));
  EXPECT_FALSE(updater.InstallNow());
  EXPECT_EQ(updater.Snapshot().Stage, Stage::Failed);
  EXPECT_TRUE(launched.Items().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "actualizacion" / kInstallRecordName));
}

TEST_F(UpdaterTest, RefusesFeedsItCannotTrust) {
  struct Case {
    const char* name;
    // Run in its case's turn, because all cases share one site and each publication replaces the
    // feed and signature of the one before.
    std::function<void()> serve;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no signature",
       [&] {
         site.Publish("0.4.0", kInstaller, kInstaller);
         site.Remove("/estable.json.sig");
       },
       "la firma de la lista de versiones no llegó (el servidor respondió 404)"},
      {"a stranger's key", [&] { site.Publish("0.4.0", kInstaller, kInstaller, testing::kStrangerKey); },
       "la firma de la lista de versiones no es válida"},
      {"an older version", [&] { site.Publish("0.2.0", kInstaller, kInstaller); },
       "la lista ofrece la versión 0.2.0, más antigua que la instalada (0.3.0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    Updater updater(options());
    updater.Start();
    ASSERT_TRUE(stageBecomes(updater, Stage::Failed));
    EXPECT_EQ(updater.Snapshot().Error, c.error);
  }
  EXPECT_TRUE(launched.Items().empty());
  // Zero requests show that the feed is refused before its installer is fetched, not after.
  EXPECT_EQ(site.Requests("/VelotrandSetup-0.4.0.exe") + site.Requests("/VelotrandSetup-0.2.0.exe"), 0);
}

TEST_F(UpdaterTest, TheSameVersionIsCurrentAndASecondKeyIsTrusted) {
  // Signed with the second of the two keys in options(), so trust must not stop at the first. The
  // version equals the running one, which leaves nothing to download.
  site.Publish("0.3.0", kInstaller, kInstaller, testing::kKeyB);
  Updater updater(options());
  updater.Start();
  ASSERT_TRUE(stageBecomes(updater, Stage::Current)) << updater.Snapshot().Error;
  EXPECT_TRUE(updater.Snapshot().CheckedAt.has_value());
  EXPECT_EQ(site.Requests("/VelotrandSetup-0.3.0.exe"), 0);
}

TEST_F(UpdaterTest, WhenItOnlyTellsItNeverDownloadsOrRuns) {
  site.Publish("0.4.0", kInstaller, kInstaller);
  auto o = options();
  o.installs = false;
  Updater updater(o);
  updater.Start();
  // With installs off the stage stops at Available and does not go on to Ready, which would need
  // the download.
  ASSERT_TRUE(stageBecomes(updater, Stage::Available));
  const Status status = updater.Snapshot();
  EXPECT_EQ(status.Version, "0.4.0");
  EXPECT_EQ(status.Notes, "Escribe más rápido.");
  EXPECT_TRUE(status.URL.ends_with("/VelotrandSetup-0.4.0.exe"));
  EXPECT_FALSE(updater.InstallNow());
  EXPECT_EQ(site.Requests("/VelotrandSetup-0.4.0.exe"), 0);
  EXPECT_TRUE(launched.Items().empty());
}

TEST_F(UpdaterTest, AnUnreachableFeedIsAFailureToCheckNotARefusal) {
  testing::LogCapture log;
  auto o = options();
  o.feedURL = "http://127.0.0.1:1/estable.json";
  Updater updater(o);
  updater.Start();
  ASSERT_TRUE(stageBecomes(updater, Stage::Failed));
  // Compares the start alone, as the text in brackets is the cause of the failed connection.
  EXPECT_TRUE(updater.Snapshot().Error.starts_with("la lista de versiones no llegó (")) << updater.Snapshot().Error;
  EXPECT_EQ(log.Text().find("Actualización rechazada"), std::string::npos);
  // Plain http works for the loopback site of the other tests, but this address must be refused
  // for not being https.
  o.feedURL = "http://descargas.velotrand.com/estable.json";
  Updater plain(o);
  plain.Start();
  ASSERT_TRUE(stageBecomes(plain, Stage::Failed));
  EXPECT_EQ(plain.Snapshot().Error,
            "la dirección de la lista de versiones no es https: http://descargas.velotrand.com/estable.json");
}

TEST(FinishInstall, TellsOnceWhatTheLastRunInstalledAndClearsSpentInstallers) {
  testing::TempDir dir;
  const auto folder = dir / "actualizacion";
  ASSERT_TRUE(base::CreateDirectories(folder));
  // One installer older than the version that will be running, 0.4.0, one equal to it and one
  // newer. The first two are spent and get deleted; 0.5.0 may still be installed, so it stays.
  for (const char* name : {"VelotrandSetup-0.3.0.exe", "VelotrandSetup-0.4.0.exe", "VelotrandSetup-0.5.0.exe"}) {
    ASSERT_TRUE(base::WriteFileAtomic(folder / name, "MZ"));
  }
  ASSERT_TRUE(WriteInstallRecord(folder, "0.3.0", "0.4.0"));
  EXPECT_EQ(FinishInstall(folder, "0.4.0"), "Se actualizó de 0.3.0 a 0.4.0");
  // The first call used up the record, so the same start cannot be announced again.
  EXPECT_EQ(FinishInstall(folder, "0.4.0"), "") << "said twice";
  EXPECT_FALSE(std::filesystem::exists(folder / "VelotrandSetup-0.3.0.exe"));
  EXPECT_FALSE(std::filesystem::exists(folder / "VelotrandSetup-0.4.0.exe"));
  EXPECT_TRUE(std::filesystem::exists(folder / "VelotrandSetup-0.5.0.exe"));

  // The record now names 0.5.0 as its target while 0.4.0 still runs, so the install counts as not
  // completed: nothing is returned for the page, the log tells it, and the record is removed all
  // the same.
  ASSERT_TRUE(WriteInstallRecord(folder, "0.4.0", "0.5.0"));
  testing::LogCapture log;
  EXPECT_EQ(FinishInstall(folder, "0.4.0"), "") << "the installer did not run to its end";
  EXPECT_NE(log.Text().find("La actualización a la versión 0.5.0 no se completó: sigue la 0.4.0."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / kInstallRecordName));
}

}  // namespace
}  // namespace velotrand::update
