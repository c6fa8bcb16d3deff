#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "update/feed.h"
#include "update/signature.h"

namespace velotrand::update {

// What the updater is doing, as the page shows it.
enum class Stage { Idle, Checking, Current, Downloading, Ready, Installing, Available, Failed };

struct Status {
  update::Stage Stage = Stage::Idle;
  std::string Version;  // the newer version found; empty when none
  std::string Notes;
  int Percent = 0;                           // of the download
  std::optional<base::TimePoint> CheckedAt;  // the last check that read a verified feed
  std::string Error;                         // in Failed: why, a Spanish sentence
  std::string URL;                           // in Available: where the package is
};

struct UpdaterOptions {
  std::string feedURL;  // its signature is at feedURL + ".sig"
  std::vector<PublicKey> keys;
  std::string running;           // this program's version
  std::filesystem::path folder;  // where the installer is downloaded ("actualizacion" in the data folder)
  bool installs = true;          // false: the updater only tells of a newer version (Linux)
  std::chrono::milliseconds firstCheck = std::chrono::minutes(3);
  std::chrono::milliseconds period = std::chrono::hours(24);
  std::chrono::milliseconds spread = std::chrono::hours(1);  // a random part added to each period
  std::chrono::milliseconds idleBeforeInstall = std::chrono::minutes(1);
  std::chrono::milliseconds poll = std::chrono::seconds(5);  // how often a ready update looks at the queue
  std::chrono::milliseconds downloadLimit = std::chrono::minutes(30);
  std::function<std::shared_ptr<net::HttpClient>(net::HttpClientOptions)> newClient = &net::NewHttpClient;
  std::function<bool()> autoUpdate = [] { return true; };
  // How long no scan has been queued or typed; zero while one is.
  std::function<std::chrono::milliseconds()> idleFor = [] { return std::chrono::hours(1); };
  // Starts the installer silently and does not wait for it.
  std::function<std::expected<void, base::Error>(const std::filesystem::path& installer)> launch;
  const base::Clock* clock = &base::RealClock();
};

// Reads the signed feed a few minutes after start and then about daily;
// on Windows downloads a newer installer into `folder`, checks it, and starts
// it once the scan queue has been idle long enough (or when asked). Every
// refusal is logged once. Its thread starts with Start and ends with the object.
class Updater {
 public:
  explicit Updater(UpdaterOptions options);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void Start();
  Status Snapshot() const;
  // Checks now, unless a check or download is running.
  void CheckNow();
  // Starts the installer of a ready update now, whatever the queue does.
  std::expected<void, base::Error> InstallNow();

 private:
  void run();
  bool waitUntil(std::chrono::steady_clock::time_point when);
  // Why a step failed: a refusal (the feed or installer broke a rule) or a failure to reach them.
  struct Failure {
    std::string text;
    bool refusal = false;
  };
  void check();
  std::expected<CheckedFeed, Failure> readFeed(const base::Context& ctx);
  std::expected<std::filesystem::path, Failure> download(const base::Context& ctx, const Feed& feed);
  std::expected<void, base::Error> install();
  void fail(const Failure& failure);
  void set(const std::function<void(Status&)>& change);
  std::chrono::milliseconds nextPeriod() const;

  const UpdaterOptions options_;
  base::Context ctx_;
  base::CancelFunc cancel_;

  mutable std::mutex mu_;  // guards the members below
  std::condition_variable wake_;
  Status status_;
  std::optional<Feed> ready_;  // the feed of the downloaded installer
  std::filesystem::path installer_;
  bool checkAsked_ = false;
  bool installAsked_ = false;
  bool stopping_ = false;
  std::string lastLogged_;  // the last failure logged, so that a repeated one is logged once

  std::thread thread_;
};

// The text of a stage in the page's wire form ("idle", "checking", ...).
const char* StageName(Stage stage);

}  // namespace velotrand::update
