/*
 * Types scans into the foreground window one at a time and records how each attempt ended. enqueue
 * stamps a scan with its arrival time and connection generation; the worker thread pops it,
 * deliver turns away stale ones, and Handle decides, types and records. Handle can also be called
 * directly from another thread, so a lock around it keeps two values from mixing. Destruction
 * wakes a pending suffix pause, closes the queue and joins the worker.
 */
#include "agent/delivery.h"

#include <algorithm>
#include <exception>

#include "base/format.h"
#include "base/free_memory.h"
#include "base/log.h"
#include "agent/scan_template.h"
#include "window/remote_clients.h"

namespace velotrand::agent {

namespace {

constexpr std::size_t kTrimAfterScans = 100;
constexpr char kQueueFull[] = "Cola llena: llegaron más escaneos de los que se alcanzan a escribir.";
constexpr char kDisconnectedBefore[] = "No se escribió: la PC se desconectó antes.";
constexpr char kWaitedTooLong[] = "No se escribió: esperó %d s en la cola.";
constexpr char kNoWindow[] = "No había ninguna ventana activa (escritorio bloqueado o cambiando de ventana).";
constexpr char kNoX11Window[] =
    "No había ninguna ventana X11 activa: en una sesión Wayland, Velotrand solo escribe en ventanas X11 (XWayland). "
    "Inicie sesión con X11 («GNOME en Xorg») o use un programa que corra en XWayland.";
constexpr char kOwnWindow[] = "La ventana de Velotrand tenía el foco: ponga el cursor en el programa de destino.";
constexpr char kPausedWhileTyping[] = "Se pausó mientras se escribía: se cortó sin enviar el Enter.";
constexpr char kFocusMoved[] = "La ventana activa cambió a «%s» mientras se escribía: se cortó sin enviar el Enter.";
constexpr char kElevated[] =
    "No se escribió: el programa de destino se abrió como administrador y Windows no deja que Velotrand escriba en "
    "él. Ciérrelo y vuelva a abrirlo de la forma normal (sin «Ejecutar como administrador»).";
constexpr char kClosedWhileTyping[] = "Velotrand se cerró mientras se escribía: se cortó sin enviar el Enter.";
constexpr char kRepeated[] =
    "No se escribió: el mismo código llegó de este teléfono hace %s (filtro de repetidos de Opciones › Escritura).";
constexpr char kInternalFailure[] =
    "No se escribió: falló algo dentro de Velotrand. Vuelva a escanear; si se repite, el detalle quedó en agent.log.";

// "0,4 s": tenths of a second, the least one tenth.
std::string secondsText(std::chrono::milliseconds length) {
  // Rounds to the nearest tenth: 349 ms gives "0,3 s", 350 ms gives "0,4 s", and 20 ms rounds to
  // zero and is raised to "0,1 s".
  const auto tenths = std::max<std::int64_t>(1, (length.count() + 50) / 100);
  return base::Fmt("%d,%d s", tenths / 10, tenths % 10);
}

std::string reasonOf(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "excepción desconocida";
  }
}

}  // namespace

std::optional<std::string_view> NoWindowDetail(const window::Foreground& foreground, bool waylandSession) {
  // The returned view points at a constant with static storage, so callers may keep it.
  if (foreground.Handle != 0) return std::nullopt;
  return waylandSession ? kNoX11Window : kNoWindow;
}

// The worker thread starts inside this constructor, and members are initialised in the order of
// their declaration, not of this list. Whatever work() uses must therefore be declared before
// worker_.
Delivery::Delivery(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer, window::Probe foreground,
                   const base::Clock& clock, EventLog& log, LiveConnection& live, bool waylandSession,
                   std::shared_ptr<sound::Player> sound)
    : store_(std::move(store)),
      typer_(std::move(typer)),
      foreground_(std::move(foreground)),
      wayland_(waylandSession),
      clock_(clock),
      log_(log),
      live_(live),
      sound_(std::move(sound)),
      lastFinished_(clock.Now().time_since_epoch() / std::chrono::nanoseconds(1)),
      worker_([this] { work(); }) {}

// A scan being typed is finished or cut short before join returns. Scans still queued are dropped
// without an event, because Pop returns nothing once the queue is closed.
Delivery::~Delivery() {
  {
    std::lock_guard lock(stopMu_);
    stopping_ = true;
  }
  stopped_.notify_all();
  queue_.Close();
  if (worker_.joinable()) worker_.join();
}

void Delivery::enqueue(std::uint64_t generation, cloud::Scan scan) {
  // Counted before the push: the worker could otherwise finish the scan and decrement first, and
  // IdleFor could report idle time with a scan queued.
  ++inFlight_;  // until the worker has delivered it
  queued item{std::move(scan), clock_.Now(), generation};
  // Pushes a copy, because a refused scan is still needed for its failure event.
  if (queue_.TryPush(item)) return;
  record(newEvent(item.scan), kFailed, kQueueFull);
  finished();
}

void Delivery::finished() {
  // Stored before the count drops, so that a reader who sees zero scans in flight does not measure
  // from an older finish.
  lastFinished_ = clock_.Now().time_since_epoch() / std::chrono::nanoseconds(1);
  --inFlight_;
}

std::chrono::milliseconds Delivery::IdleFor() const {
  if (inFlight_ > 0) return std::chrono::milliseconds(0);
  const auto since = clock_.Now().time_since_epoch() - std::chrono::nanoseconds(lastFinished_.load());
  // A clock that was set back would give a negative time, which becomes zero.
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(since), std::chrono::milliseconds(0));
}

void Delivery::work() {
  std::size_t sinceTrim = 0;
  while (auto item = queue_.Pop()) {
    try {
      deliver(*item);
    } catch (...) {
      survive(item->scan, std::current_exception());
    }
    // Runs after success and after a caught exception alike, which keeps the in-flight count
    // balanced with enqueue.
    finished();
    // A burst is over: the memory it took goes back to the system.
    if (++sinceTrim >= kTrimAfterScans && queue_.Empty()) {
      // The count may run past the threshold while scans still wait: with 250 queued at once,
      // memory is released after the 250th, not the 100th.
      sinceTrim = 0;
      base::ReleaseFreeMemory();
    }
  }
}

// The worker goes on with the next scan whatever one scan threw; the scan counts as not typed.
void Delivery::survive(const cloud::Scan& scan, const std::exception_ptr& thrown) {
  base::Logf("Error interno al entregar un escaneo (se sigue con el siguiente): %s", reasonOf(thrown));
  // Recording can throw as well, and an exception leaving the thread function would end the
  // process.
  try {
    record(newEvent(scan), kFailed, kInternalFailure);
  } catch (...) {
    base::Logf("Tampoco se pudo anotar el escaneo como no escrito: %s", reasonOf(std::current_exception()));
  }
}

void Delivery::deliver(const queued& item) {
  // Every stop raises the generation, so a scan queued under generation 3 fails here once a stop
  // has made it 4.
  if (item.generation != live_.Generation()) {
    record(newEvent(item.scan), kFailed, kDisconnectedBefore);
    return;
  }
  const auto waited = clock_.Now() - item.at;
  // A scan that waited exactly the limit is still typed. The message shows whole seconds, rounded
  // down.
  if (waited > kMaxQueueWait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    record(newEvent(item.scan), kFailed, base::Fmt(kWaitedTooLong, seconds));
    return;
  }
  Handle(item.scan);
}

// The event's time is when handling begins, not when the scan was queued. The caller adds the
// outcome through record.
Event Delivery::newEvent(const cloud::Scan& scan) {
  Event event;
  event.From = live_.PhoneName(scan.DeviceID);
  event.At = clock_.Now();
  event.Value = scan.Value;
  event.DeviceID = scan.DeviceID;
  event.Session = scan.SessionName;
  event.SessionID = scan.SessionID;
  event.Test = scan.Test;
  event.Quantity = scan.Quantity;
  event.Symbology = scan.Symbology;
  return event;
}

Event Delivery::Handle(const cloud::Scan& scan) {
  const activity typing(*this);
  Event event = newEvent(scan);
  // Also guards lastTyped_. Settings and foreground are read after the lock is taken, so they
  // describe the moment of typing and not the start of a wait behind another scan.
  std::lock_guard typingLock(typing_);
  const config::Settings settings = store_->Settings();
  const window::Foreground foreground = foreground_();
  std::optional<Decision> held = decide(settings, foreground);
  if (!held) {
    // Checked only when nothing else holds the scan, so a repeat during a pause is reported as
    // paused.
    if (auto repeat = repeated(scan, settings, event.At)) held = Decision{kHeld, std::move(*repeat)};
  }
  if (held) {
    sound(settings, held->outcome);
    return record(std::move(event), held->outcome, held->detail);
  }

  const ScanFacts facts{scan.Value, scan.Quantity, scan.Symbology, event.From, scan.SessionName, event.At};
  const std::vector<typer::Piece> pieces = ExpandTemplate(settings.Template, facts);
  // Planned with the same options as the real typing but without the suffix, so Typed shows what
  // the template and separator settings made of the value. It stays unset when that equals the
  // scanned value.
  const std::string shown =
      typer::KeysText(typer::Plan(pieces, config::kSuffixNone, planOptions(settings, foreground)));
  if (shown != scan.Value) event.Typed = shown;
  event.Window = foreground.Title;
  auto typed = type(pieces, settings, foreground);
  const std::string outcome = typed ? kTyped : kFailed;
  sound(settings, outcome);
  if (!typed) return record(std::move(event), kFailed, typed.error().Message());
  // Only typed, non-test scans count, so a failed one can be scanned again at once. A held repeat
  // does not restart the period: with RepeatMs 1000 and a value typed at 0 ms, a repeat at 600 ms
  // is held and one at 1100 ms is typed.
  if (!scan.Test) lastTyped_[scan.DeviceID] = {scan.Value, event.At};
  return record(std::move(event), kTyped, "");
}

// Why the scan repeats the phone's last typed value too soon; nothing when it does not.
std::optional<std::string> Delivery::repeated(const cloud::Scan& scan, const config::Settings& settings,
                                              base::TimePoint now) const {
  if (settings.RepeatMs <= 0 || scan.Test) return std::nullopt;
  const auto last = lastTyped_.find(scan.DeviceID);
  if (last == lastTyped_.end() || last->second.value != scan.Value) return std::nullopt;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last->second.at);
  // With RepeatMs 500, a repeat after 499 ms is held and one after 500 ms is typed. The difference
  // is negative if the clock went back, or if this scan took its time before waiting for the lock
  // while another was typed; neither counts as a repeat.
  if (since.count() < 0 || since.count() >= settings.RepeatMs) return std::nullopt;
  return base::Fmt(kRepeated, secondsText(since));
}

void Delivery::sound(const config::Settings& settings, const std::string& outcome) const {
  if (!sound_ || settings.Sound == config::kSoundOff) return;
  // Any setting other than off sounds for scans that were not typed; typed ones need kSoundAll.
  // Scans refused before Handle make no sound.
  if (outcome != kTyped) {
    sound_->Play(sound::Cue::kNotTyped);
  } else if (settings.Sound == config::kSoundAll) {
    sound_->Play(sound::Cue::kTyped);
  }
}

// The pieces, then the suffix key: in one go, or after the suffix pause with the focus checked again.
std::expected<void, base::Error> Delivery::type(const std::vector<typer::Piece>& pieces,
                                                const config::Settings& settings,
                                                const window::Foreground& foreground) {
  const typer::PlanOptions options = planOptions(settings, foreground);
  const std::chrono::milliseconds delay(settings.KeyDelayMs);
  const typer::Check check = checkFocus(foreground.Handle);
  if (settings.SuffixDelayMs <= 0) return typer_->Send(typer::Plan(pieces, settings.Suffix, options), delay, check);

  // A failure here returns at once, so no Enter follows a value that was cut short.
  if (auto sent = typer_->Send(typer::Plan(pieces, config::kSuffixNone, options), delay, check); !sent) return sent;
  // An empty value leaves only the suffix key in the plan, and with no suffix there is nothing to
  // wait for.
  const std::vector<typer::Key> suffix = typer::Plan("", settings.Suffix, options);
  if (suffix.empty()) return {};
  if (!pause(std::chrono::milliseconds(settings.SuffixDelayMs))) {
    return std::unexpected(base::Error(kClosedWhileTyping));
  }
  // The focus may have moved or the user may have paused during the wait; without this check the
  // suffix could land in another window.
  if (auto allowed = check(); !allowed) return allowed;
  return typer_->Send(suffix, delay, check);
}

// Layout keys: "keys" always, "auto" for the windows of remote-desktop and virtual-machine clients.
typer::PlanOptions Delivery::planOptions(const config::Settings& settings, const window::Foreground& foreground) {
  const std::string& mode = settings.TypingMode;
  const bool remote = window::RemoteClient(foreground.Class, foreground.Program);
  // An unknown setting falls through to dropping the separators.
  const auto separator = settings.GroupSeparator == config::kSeparatorKeys   ? typer::GroupSeparator::kKeys
                         : settings.GroupSeparator == config::kSeparatorText ? typer::GroupSeparator::kText
                                                                             : typer::GroupSeparator::kDrop;
  return {.breaksAsKeys = settings.ValueBreaks == config::kBreaksKeys,
          .layoutKeys = mode == config::kTypingKeys || (mode == config::kTypingAuto && remote),
          .groupSeparator = separator,
          .separatorText = settings.GroupSeparatorText};
}

// Waits `length`; false when the delivery is shutting down first.
bool Delivery::pause(std::chrono::milliseconds length) {
  std::unique_lock lock(stopMu_);
  // wait_for returns the predicate's value, so the result is inverted. If shutdown has already
  // begun, it returns without waiting.
  return !stopped_.wait_for(lock, length, [this] { return stopping_; });
}

// Why not to type now; nothing when the value may be typed.
std::optional<Delivery::Decision> Delivery::decide(const config::Settings& settings,
                                                   const window::Foreground& foreground) const {
  // The order decides which reason the user sees. The own-window test precedes the filter, so no
  // filter can admit Velotrand's window, and elevation is reported only for a window that the
  // filter allows.
  if (settings.Paused) return Decision{kPaused, ""};
  if (auto missing = NoWindowDetail(foreground, wayland_)) return Decision{kHeld, std::string(*missing)};
  if (window::Own(foreground)) return Decision{kHeld, kOwnWindow};
  if (!window::Allowed(foreground.Title, settings.WindowFilter)) {
    return Decision{kHeld, "Ventana activa: «" + foreground.Title + "»"};
  }
  if (foreground.Elevated) return Decision{kFailed, kElevated};
  return std::nullopt;
}

typer::Check Delivery::checkFocus(std::uintptr_t handle) const {
  // The function captures this, so it must not outlive the delivery. It compares handles only, so
  // a title change in the same window does not stop typing, and it rereads the settings because
  // Handle's copy would miss a pause made meanwhile.
  return [this, handle]() -> std::expected<void, base::Error> {
    const window::Foreground now = foreground_();
    if (now.Handle != handle) return std::unexpected(base::Error(base::Fmt(kFocusMoved, now.Title)));
    if (store_->Settings().Paused) return std::unexpected(base::Error(kPausedWhileTyping));
    return {};
  };
}

// Called from the worker and from threads that call enqueue or Handle, so it relies on the event
// log's own lock.
Event Delivery::record(Event event, std::string outcome, std::string detail) {
  event.Outcome = std::move(outcome);
  event.Detail = std::move(detail);
  log_.Record(event);
  return event;
}

}  // namespace velotrand::agent
