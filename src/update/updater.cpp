/*
 * Runs a background thread that waits for the next check, fetches the feed and its signature,
 * verifies them and brings a newer installer to disk. The status, `ready_` and `installer_` carry
 * the result from `check` to `install`; other threads reach them too, so `mu_` guards them and is
 * not held during network, disk or launch work. The thread installs by itself only from the Ready
 * stage and once the queue is idle, while `InstallNow` skips that wait; both go through `install`.
 */
#include "update/updater.h"

#include <algorithm>
#include <span>

#include "base/file_io.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/random.h"
#include "update/install_record.h"

namespace velotrand::update {

namespace {

constexpr char kNothingReady[] = "No hay ninguna actualización lista para instalar.";

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

net::HttpRequest get(std::string url) {
  net::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  return request;
}

// The body of a 200 answer; otherwise what went wrong, for «… no llegó (<why>)».
std::expected<std::string, std::string> fetch(const base::Context& ctx, net::HttpClient& client,
                                              const net::HttpRequest& request) {
  auto answer = client.Do(ctx, request);
  if (!answer) return std::unexpected(answer.error().Message());
  if (answer->status != 200) return std::unexpected(base::Fmt("el servidor respondió %d", answer->status));
  return std::move(answer->body);
}

}  // namespace

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Idle: return "idle";
    case Stage::Checking: return "checking";
    case Stage::Current: return "current";
    case Stage::Downloading: return "downloading";
    case Stage::Ready: return "ready";
    case Stage::Installing: return "installing";
    case Stage::Available: return "available";
    case Stage::Failed: return "failed";
  }
  return "idle";
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
  std::tie(ctx_, cancel_) = base::WithCancel(base::Context());
}

// The flag is set under the lock so that the waiting thread cannot miss the wake-up. The cancel
// comes before the join, which could otherwise wait out a running download.
Updater::~Updater() {
  {
    const std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  cancel_();
  if (thread_.joinable()) thread_.join();
}

void Updater::Start() {
  thread_ = std::thread([this] {
    // An exception leaving the thread function would end the whole program through std::terminate.
    try {
      run();
    } catch (const std::exception& e) {
      base::Logf("Error interno en la búsqueda de actualizaciones (no se buscan más hasta reiniciar): %s", e.what());
    }
  });
}

Status Updater::Snapshot() const {
  const std::lock_guard lock(mu_);
  return status_;
}

void Updater::CheckNow() {
  {
    const std::lock_guard lock(mu_);
    checkAsked_ = true;
    // Changed at once, so the page shows the check before the thread wakes. A download or install
    // keeps its stage, and the request waits in `checkAsked_`.
    if (status_.Stage != Stage::Downloading && status_.Stage != Stage::Installing) status_.Stage = Stage::Checking;
  }
  wake_.notify_all();
}

// `change` runs with `mu_` held, so it must not call anything that locks it again, such as
// `Snapshot`.
void Updater::set(const std::function<void(Status&)>& change) {
  const std::lock_guard lock(mu_);
  change(status_);
}

std::chrono::milliseconds Updater::nextPeriod() const {
  std::uint64_t random = 0;
  (void)base::RandomBytes(std::as_writable_bytes(std::span(&random, 1)));
  // At least 1, as a zero spread would divide by zero. By default the remainder is 0 to 3,599,999
  // ms, so the next check comes 24 to just under 25 hours later.
  const auto spread = static_cast<std::uint64_t>(std::max<std::int64_t>(options_.spread.count(), 1));
  return options_.period + std::chrono::milliseconds(random % spread);
}

// Sleeps until `when`, a check is asked for, or the updater stops; false when it stops.
bool Updater::waitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mu_);
  wake_.wait_until(lock, when, [this] { return stopping_ || checkAsked_; });
  return !stopping_;
}

void Updater::run() {
  auto next = std::chrono::steady_clock::now() + options_.firstCheck;
  while (true) {
    bool ready = false;
    {
      const std::lock_guard lock(mu_);
      ready = status_.Stage == Stage::Ready;
    }
    const auto now = std::chrono::steady_clock::now();
    // A ready update shortens the wait to `poll`, 5 seconds by default, so the idle test is
    // repeated without moving the next check.
    if (!waitUntil(ready ? std::min(next, now + options_.poll) : next)) return;
    bool asked = false;
    {
      const std::lock_guard lock(mu_);
      // Read and cleared in one locked step, so a request made during the check below stands for
      // another round.
      asked = std::exchange(checkAsked_, false);
    }
    if (asked || std::chrono::steady_clock::now() >= next) {
      check();
      // Counted from the end of the check, so a long download does not shorten the pause.
      next = std::chrono::steady_clock::now() + nextPeriod();
    } else if (ready && options_.autoUpdate() && options_.idleFor() >= options_.idleBeforeInstall) {
      (void)install();
    }
  }
}

void Updater::check() {
  {
    const std::lock_guard lock(mu_);
    // A check while installing is one after an installer that did not close this
    // agent: it finds the update again, for another try.
    if (status_.Stage == Stage::Downloading) return;
    status_.Stage = Stage::Checking;
  }
  auto checked = readFeed(ctx_);
  // Cancelled means the updater is being destroyed; the cut-off request is not reported as a
  // failure.
  if (ctx_.Done()) return;
  if (!checked) {
    fail(checked.error());
    return;
  }
  const Feed& feed = checked->Feed;
  const auto now = options_.clock->Now();
  // Built afresh, so the error, version and percentage of an earlier round do not linger.
  Status found;
  found.CheckedAt = now;
  if (!checked->Newer) {
    found.Stage = Stage::Current;
    const std::lock_guard lock(mu_);
    status_ = found;
    // The feed names nothing newer any more, so an update made ready earlier is withdrawn.
    ready_.reset();
    return;
  }
  found.Version = feed.Version;
  found.Notes = feed.Notes;
  if (!options_.installs) {
    found.Stage = Stage::Available;
    found.URL = feed.URL;
    set([&](Status& s) { s = found; });
    return;
  }
  found.Stage = Stage::Downloading;
  set([&](Status& s) { s = found; });
  auto file = download(ctx_, feed);
  if (ctx_.Done()) return;
  if (!file) {
    fail(file.error());
    return;
  }
  // Feed, path and stage change under one lock, so `install` cannot pair this feed with an earlier
  // file. Clearing `lastLogged_` lets an old failure be logged again if it returns after this
  // success.
  const std::lock_guard lock(mu_);
  ready_ = feed;
  installer_ = *file;
  status_.Stage = Stage::Ready;
  status_.Percent = 100;
  lastLogged_.clear();
}

std::expected<CheckedFeed, Updater::Failure> Updater::readFeed(const base::Context& ctx) {
  if (!AllowedAddress(options_.feedURL)) {
    return std::unexpected(
        Failure{base::Fmt("la dirección de la lista de versiones no es https: %s", options_.feedURL), true});
  }
  auto client = options_.newClient({.timeout = std::chrono::seconds(30), .maxBodyBytes = kMaxFeedBytes + 1});
  auto feed = fetch(ctx, *client, get(options_.feedURL));
  if (!feed) return std::unexpected(Failure{base::Fmt("la lista de versiones no llegó (%s)", feed.error())});
  auto signature = fetch(ctx, *client, get(options_.feedURL + ".sig"));
  // A feed without its signature cannot be verified, so this counts as a refusal, unlike a feed
  // that did not arrive.
  if (!signature) {
    return std::unexpected(
        Failure{base::Fmt("la firma de la lista de versiones no llegó (%s)", signature.error()), true});
  }
  auto checked = VerifyFeed(*feed, bytesOf(*signature), options_.keys, options_.clock->Now(), options_.running);
  if (!checked) return std::unexpected(Failure{checked.error().Message(), true});
  return std::move(*checked);
}

std::expected<std::filesystem::path, Updater::Failure> Updater::download(const base::Context& ctx, const Feed& feed) {
  const std::filesystem::path target = options_.folder / InstallerName(feed.Version);
  // A file kept from an earlier check or run is used again if it still passes; otherwise the
  // download replaces it.
  if (auto kept = base::ReadFile(target); kept && CheckDownload(feed, bytesOf(*kept))) return target;

  const auto size = static_cast<std::size_t>(feed.Size);
  int shown = 0;
  auto client =
      options_.newClient({.timeout = options_.downloadLimit, .maxBodyBytes = size + 1, .onBody = [&](std::size_t read) {
                            // With 10 MB read of 40 MB this gives 25. The status is locked only
                            // when the whole number changes, not for each piece received.
                            const int percent = static_cast<int>(std::min(read, size) * 100 / size);
                            if (percent == shown) return;
                            shown = percent;
                            set([percent](Status& s) { s.Percent = percent; });
                          }});
  auto body = fetch(ctx, *client, get(feed.URL));
  if (!body) return std::unexpected(Failure{base::Fmt("la descarga del instalador falló (%s)", body.error())});
  // Told apart before `CheckDownload`, whose failures are logged as refusals, because a short body
  // points to a broken transfer.
  if (body->size() < size) return std::unexpected(Failure{"la descarga del instalador se cortó"});
  if (auto good = CheckDownload(feed, bytesOf(*body)); !good)
    return std::unexpected(Failure{good.error().Message(), true});
  auto saved = base::CreateDirectories(options_.folder);
  // The body was checked in memory first, so bytes that fail never reach `target`.
  if (saved) saved = base::WriteFileAtomic(target, *body);
  if (!saved) return std::unexpected(Failure{base::Fmt("no se pudo guardar el instalador (%v)", saved.error())});
  return target;
}

std::expected<void, base::Error> Updater::InstallNow() { return install(); }

std::expected<void, base::Error> Updater::install() {
  Feed feed;
  std::filesystem::path installer;
  {
    const std::lock_guard lock(mu_);
    // Testing and claiming the stage under one lock lets only one of two simultaneous callers
    // launch; the other gets `kNothingReady`.
    const bool busy = status_.Stage == Stage::Downloading || status_.Stage == Stage::Installing;
    if (!ready_ || busy) return std::unexpected(base::Error(kNothingReady));
    status_.Stage = Stage::Installing;
    feed = *ready_;
    installer = installer_;
  }
  // The file sat in the data folder since its download: it is checked again before it runs.
  auto bytes = base::ReadFile(installer);
  auto good =
      bytes ? CheckDownload(feed, bytesOf(*bytes))
            : std::expected<void, base::Error>(std::unexpected(base::Error("el instalador descargado ya no está")));
  if (!good) {
    {
      const std::lock_guard lock(mu_);
      // Forgotten here and deleted below, so the next check has to download again. The scope ends
      // before `fail`, which locks `mu_` itself.
      ready_.reset();
    }
    std::error_code ignored;
    std::filesystem::remove(installer, ignored);
    fail({good.error().Message(), true});
    return std::unexpected(good.error());
  }
  // Written before the launch, since the program the installer starts reads it. A failed write is
  // only logged and the install goes on.
  if (auto noted = WriteInstallRecord(options_.folder, options_.running, feed.Version); !noted) {
    base::Logf("No se pudo anotar la actualización en curso: %v", noted.error());
  }
  base::Logf("Se inicia el instalador de la versión %s: Velotrand se cerrará y volverá a abrirse.", feed.Version);
  auto started = options_.launch ? options_.launch(installer)
                                 : std::expected<void, base::Error>(std::unexpected(base::Error("no hay instalador")));
  if (!started) {
    // No installer started, so the next start must not find the note. `ready_` stays set, so
    // `InstallNow` can try again.
    RemoveInstallRecord(options_.folder);
    const std::string text = base::Fmt("el instalador no se pudo iniciar (%v)", started.error());
    fail({text});
    return std::unexpected(base::Error(text));
  }
  return {};
}

void Updater::fail(const Failure& failure) {
  {
    const std::lock_guard lock(mu_);
    status_.Stage = Stage::Failed;
    status_.Error = failure.text;
    // The status takes each failure, the log only a changed one: a server down for seven checks
    // with the same text leaves one line.
    if (failure.text == lastLogged_) return;
    lastLogged_ = failure.text;
  }
  // Logged after the lock: the page's state reads never wait for the log's disk.
  if (failure.refusal) {
    base::Logf("Actualización rechazada: %s. No se instaló nada.", failure.text);
  } else {
    base::Logf("No se pudo buscar la versión nueva: %s", failure.text);
  }
}

}  // namespace velotrand::update
