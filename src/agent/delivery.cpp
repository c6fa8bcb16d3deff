#include "agent/delivery.h"

#include "base/format.h"

namespace velotrand::agent {

namespace {

constexpr char kQueueFull[] = "Cola llena: llegaron más escaneos de los que se alcanzan a escribir.";
constexpr char kDisconnectedBefore[] = "No se escribió: la PC se desconectó antes.";
constexpr char kWaitedTooLong[] = "No se escribió: esperó %d s en la cola.";
constexpr char kNoWindow[] = "No había ninguna ventana activa (escritorio bloqueado o cambiando de ventana).";
constexpr char kOwnWindow[] = "La ventana de Velotrand tenía el foco: ponga el cursor en el programa de destino.";
constexpr char kPausedWhileTyping[] = "Se pausó mientras se escribía: se cortó sin enviar el Enter.";
constexpr char kFocusMoved[] = "La ventana activa cambió a «%s» mientras se escribía: se cortó sin enviar el Enter.";

}  // namespace

Delivery::Delivery(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer, window::Probe foreground,
                   const base::Clock& clock, EventLog& log, LiveConnection& live)
    : store_(std::move(store)),
      typer_(std::move(typer)),
      foreground_(std::move(foreground)),
      clock_(clock),
      log_(log),
      live_(live),
      worker_([this] { work(); }) {}

Delivery::~Delivery() {
  queue_.Close();
  if (worker_.joinable()) worker_.join();
}

void Delivery::enqueue(std::uint64_t generation, cloud::Scan scan) {
  queued item{std::move(scan), clock_.Now(), generation};
  if (queue_.TryPush(item)) return;
  record(newEvent(item.scan), kFailed, kQueueFull);
}

void Delivery::work() {
  while (auto item = queue_.Pop()) deliver(*item);
}

void Delivery::deliver(const queued& item) {
  if (item.generation != live_.Generation()) {
    record(newEvent(item.scan), kFailed, kDisconnectedBefore);
    return;
  }
  const auto waited = clock_.Now() - item.at;
  if (waited > kMaxQueueWait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    record(newEvent(item.scan), kFailed, base::Fmt(kWaitedTooLong, seconds));
    return;
  }
  Handle(item.scan);
}

Event Delivery::newEvent(const cloud::Scan& scan) {
  Event event;
  event.From = live_.PhoneName(scan.DeviceID);
  event.At = clock_.Now();
  event.Value = scan.Value;
  event.DeviceID = scan.DeviceID;
  event.Session = scan.SessionName;
  event.SessionID = scan.SessionID;
  event.Test = scan.Test;
  return event;
}

Event Delivery::Handle(const cloud::Scan& scan) {
  Event event = newEvent(scan);
  std::lock_guard typingLock(typing_);
  const config::Settings settings = store_->Settings();
  const window::Foreground foreground = foreground_();
  if (auto held = decide(settings, foreground)) return record(std::move(event), held->outcome, held->detail);

  event.Window = foreground.Title;
  const auto keys = typer::Plan(scan.Value, settings.Suffix);
  auto sent = typer_->Send(keys, std::chrono::milliseconds(settings.KeyDelayMs), checkFocus(foreground.Handle));
  if (!sent) return record(std::move(event), kFailed, sent.error().Message());
  return record(std::move(event), kTyped, "");
}

// Why not to type now; nothing when the value may be typed.
std::optional<Delivery::Decision> Delivery::decide(const config::Settings& settings,
                                                   const window::Foreground& foreground) const {
  if (settings.Paused) return Decision{kPaused, ""};
  if (foreground.Handle == 0) return Decision{kHeld, kNoWindow};
  if (window::Own(foreground)) return Decision{kHeld, kOwnWindow};
  if (!window::Allowed(foreground.Title, settings.WindowFilter)) {
    return Decision{kHeld, "Ventana activa: «" + foreground.Title + "»"};
  }
  return std::nullopt;
}

typer::Check Delivery::checkFocus(std::uintptr_t handle) const {
  return [this, handle]() -> std::expected<void, base::Error> {
    const window::Foreground now = foreground_();
    if (now.Handle != handle) return std::unexpected(base::Error(base::Fmt(kFocusMoved, now.Title)));
    if (store_->Settings().Paused) return std::unexpected(base::Error(kPausedWhileTyping));
    return {};
  };
}

Event Delivery::record(Event event, std::string outcome, std::string detail) {
  event.Outcome = std::move(outcome);
  event.Detail = std::move(detail);
  log_.Record(event);
  return event;
}

}  // namespace velotrand::agent
