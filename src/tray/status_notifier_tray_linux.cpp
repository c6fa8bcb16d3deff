/*
 * Runs the tray on one thread: run passes on the first state, connects to the session bus, then
 * handles bus messages, sleeps and refreshes in turn until ended_ is set. Quit, called from
 * another thread, sets ended_ under mu_ and writes to the eventfd, which cuts the sleep short.
 * Registration is asynchronous, so its answer comes back through process. When the connection
 * fails or is lost, bus_ is empty and the loop goes on refreshing without it.
 */
#include "tray/status_notifier_tray_linux.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/log.h"

namespace velotrand::tray {

namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// The ids skipped here, 2 and 5, are the separators in trayMenu.
enum menuId : std::int32_t { kOpenId = 1, kStatusId = 3, kPauseId = 4, kQuitId = 6 };

// The Windows tray's menu: id, label, enabled, separator, description.
std::vector<MenuEntry> trayMenu() {
  return {
      {kOpenId, kOpenTitle, true, false, ""},
      {2, "", true, true, ""},
      {kStatusId, kStatusBeforeFirstRefresh, false, false, ""},
      {kPauseId, kPauseTitle, true, false, ""},
      {5, "", true, true, ""},
      {kQuitId, kQuitTitle, true, false, kQuitTooltip},
  };
}

// A bus name of its own for every tray the process makes.
std::string itemBusName() {
  static std::atomic<int> made = 0;
  // The first tray of process 4242 gets "org.kde.StatusNotifierItem-4242-1", the next one ends in
  // "-2".
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
}

// Carries an absolute CLOCK_MONOTONIC time over by its distance from now: 5000000 read at 4800000
// becomes 200 ms from now. The subtraction is signed, so a time already past gives a point in the
// past.
std::chrono::steady_clock::time_point monotonicToSteady(std::uint64_t usec) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto nowUsec = static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  return std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(usec) - nowUsec);
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(Callbacks callbacks, std::chrono::milliseconds refreshEvery)
    : callbacks_(std::move(callbacks)),
      refreshEvery_(refreshEvery),
      item_(DbusMenu::kPath, callbacks_.Activate),
      menu_(trayMenu(),
            [this](std::int32_t id) {
              // Clicked may be empty. Ids without a branch here, such as the status line, do
              // nothing.
              if (!callbacks_.Clicked) return;
              if (id == kOpenId) callbacks_.Clicked(TrayItem::Open);
              if (id == kPauseId) callbacks_.Clicked(TrayItem::Pause);
              if (id == kQuitId) callbacks_.Clicked(TrayItem::Quit);
            }),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  item_.SetTooltip(kTooltipBeforeFirstRefresh);
}

// Quit joins the thread before the eventfd is closed, since wait polls it until then.
StatusNotifierTray::~StatusNotifierTray() {
  Quit();
  if (wake_ >= 0) ::close(wake_);
}

void StatusNotifierTray::Start() {
  // Held while thread_ is assigned, so Quit either comes first and nothing starts, or finds a
  // thread to join. Call Start once at most: assigning over a joinable std::thread terminates the
  // process.
  std::lock_guard lock(mu_);
  if (ended_) return;  // quit before it started
  thread_ = std::thread([this] {
    // A std::exception from run or a callback ends this thread; if it got out, it would end the
    // process.
    try {
      run();
    } catch (const std::exception& e) {
      base::Logf("Ícono junto al reloj: %v", e.what());
    }
  });
}

void StatusNotifierTray::Quit() {
  {
    // Set before the write, so the woken loop finds it. The lock is dropped before the join,
    // because run takes mu_ in Ended and could not finish otherwise.
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // Concurrent callers block here until the one join is done.
  std::call_once(joinOnce_, [this] {
    if (thread_.joinable()) thread_.join();
  });
}

bool StatusNotifierTray::Ended() {
  std::lock_guard lock(mu_);
  return ended_;
}

void StatusNotifierTray::SetStatusLine(const std::string& text) { menu_.SetLabel(kStatusId, text); }

void StatusNotifierTray::SetPauseTitle(const std::string& text) { menu_.SetLabel(kPauseId, text); }

void StatusNotifierTray::run() {
  trayRefresh refresh(*this);
  refresh.Pass(callbacks_.State());
  connect();
  auto next = std::chrono::steady_clock::now() + refreshEvery_;
  while (!Ended()) {
    // Comes before the wait because sd-bus may already hold queued messages that poll would not
    // report.
    process();
    wait(next);
    // Bus traffic also ends the wait, so the time is checked again. The next refresh counts from
    // the end of this one: with a 1000 ms interval, a pass that ends at 1300 is followed at 2300.
    if (std::chrono::steady_clock::now() >= next) {
      refresh.Pass(callbacks_.State());
      next = std::chrono::steady_clock::now() + refreshEvery_;
    }
  }
  disconnect();
}

void StatusNotifierTray::connect() {
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user(&raw);
  if (r < 0) {
    tellNoTray("sin bus de sesión D-Bus: " + busErrorText(r));
    return;
  }
  bus_.reset(raw);
  name_ = itemBusName();
  r = sd_bus_request_name(raw, name_.c_str(), 0);
  // Each step runs only if the one before succeeded, so one check below handles every failure. The
  // exports and the match come before registerItem: a watcher may read the item at once, and one
  // that appears meanwhile is noticed.
  if (r >= 0) r = item_.Export(raw);
  if (r >= 0) r = menu_.Export(raw);
  sd_bus_slot* slot = nullptr;
  if (r >= 0) {
    r = sd_bus_add_match(
        raw, &slot,
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
        onWatcherOwner, this);
  }
  if (r < 0) {
    tellNoTray("el bus de sesión D-Bus no aceptó el ícono: " + busErrorText(r));
    disconnect();
    return;
  }
  watcherOwner_.reset(slot);
  registerItem();
}

void StatusNotifierTray::registerItem() {
  // A negative result means the call could not be sent; a missing watcher is reported to
  // onRegistered instead.
  const int r = sd_bus_call_method_async(bus_.get(), nullptr, kWatcher, kWatcherPath, kWatcher,
                                         "RegisterStatusNotifierItem", onRegistered, this, "s", name_.c_str());
  if (r < 0) tellNoTray("no se pudo avisar a la bandeja: " + busErrorText(r));
}

int StatusNotifierTray::onRegistered(sd_bus_message* reply, void* self, sd_bus_error*) {
  // The connection is kept after an error, so a watcher that appears later can still get the icon.
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    static_cast<StatusNotifierTray*>(self)->tellNoTray(error->message ? error->message : error->name);
  }
  return 0;
}

// A watcher that starts after the tray, or starts again with a restarted panel,
// knows nothing of the icon: it is registered with it once more.
int StatusNotifierTray::onWatcherOwner(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  // The new owner is empty when the watcher leaves the bus, and then there is nobody to register
  // with. A panel restart usually gives two signals, and the second one registers.
  if (std::string_view(name) == kWatcher && *newOwner != '\0') static_cast<StatusNotifierTray*>(self)->registerItem();
  return 0;
}

// Handles what has arrived on the bus; a lost connection leaves the tray without one.
void StatusNotifierTray::process() {
  while (bus_) {
    // One call handles one message at most, so it repeats until nothing is left. After a failure
    // disconnect empties bus_, which ends the loop.
    const int r = sd_bus_process(bus_.get(), nullptr);
    if (r == 0) return;
    if (r < 0) {
      base::Logf("Ícono junto al reloj: se perdió la conexión con el bus de sesión D-Bus (%v)", busErrorText(r));
      disconnect();
    }
  }
}

// Waits for the bus, for Quit, or until `until`, whichever comes first.
void StatusNotifierTray::wait(std::chrono::steady_clock::time_point until) {
  // poll skips a negative descriptor, so the same call serves with and without a bus.
  pollfd fds[2] = {{.fd = wake_, .events = POLLIN, .revents = 0}, {.fd = -1, .events = 0, .revents = 0}};
  if (bus_) {
    fds[1].fd = sd_bus_get_fd(bus_.get());
    fds[1].events = static_cast<short>(sd_bus_get_events(bus_.get()));
    std::uint64_t busTimeout = 0;
    // UINT64_MAX means that sd-bus has no deadline of its own.
    if (sd_bus_get_timeout(bus_.get(), &busTimeout) >= 0 && busTimeout != UINT64_MAX) {
      until = std::min(until, monotonicToSteady(busTimeout));
    }
  }
  // Rounded up: with 0.4 ms left, rounding down would poll for 0 ms and spin until the time came.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  (void)::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
  // Reading resets the eventfd, or every later poll would return at once. It is non-blocking, so
  // nothing hangs when Quit has not written.
  std::uint64_t count = 0;
  (void)!::read(wake_, &count, sizeof count);
}

// Closing the connection gives up the bus name: the panel drops the icon.
void StatusNotifierTray::disconnect() {
  // What hangs on the connection is released before the connection itself. run calls this at its
  // end even after a failed connect or a lost bus, so the steps must bear repeating.
  watcherOwner_.reset();
  item_.Withdraw();
  menu_.Withdraw();
  bus_.reset();
}

void StatusNotifierTray::tellNoTray(const std::string& why) {
  // Each new watcher can bring another failed registration; the log gets the first.
  if (toldNoTray_) return;
  toldNoTray_ = true;
  base::Logf(
      "Ícono junto al reloj: no hay bandeja del sistema en esta sesión (%v); Velotrand sigue funcionando sin ícono",
      why);
}

}  // namespace velotrand::tray
