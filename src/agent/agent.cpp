#include "agent/agent.h"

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

std::shared_ptr<Agent> Agent::New(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer,
                                  window::Probe fg, const base::Clock& clock, cloud::StreamTiming streamTiming) {
  std::shared_ptr<Agent> agent(
      new Agent(std::move(store), std::move(typer), std::move(fg), clock, std::move(streamTiming)));
  agent->worker = std::thread([raw = agent.get()] { raw->work(); });
  return agent;
}

Agent::Agent(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer, window::Probe fg,
             const base::Clock& clock, cloud::StreamTiming streamTiming)
    : store(std::move(store)), typer(std::move(typer)), fg(std::move(fg)), clock(clock), streamTiming(streamTiming) {}

// The worker runs for the life of the process; tests end it here.
Agent::~Agent() {
  if (cancel) cancel();
  queue.Close();
  if (worker.joinable()) worker.join();
}

void Agent::enqueue(std::uint64_t generation, cloud::Scan scan) {
  queued item{std::move(scan), clock.Now(), generation};
  if (queue.TryPush(item)) return;
  record(newEvent(item.scan), kFailed, kQueueFull);
}

std::uint64_t Agent::generation() const {
  std::lock_guard lock(mu);
  return gen;
}

void Agent::work() {
  while (auto item = queue.Pop()) deliver(*item);
}

void Agent::deliver(const queued& item) {
  if (item.gen != generation()) {
    record(newEvent(item.scan), kFailed, kDisconnectedBefore);
    return;
  }
  const auto waited = clock.Now() - item.at;
  if (waited > kMaxQueueWait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    record(newEvent(item.scan), kFailed, base::Fmt(kWaitedTooLong, seconds));
    return;
  }
  Handle(item.scan);
}

Event Agent::newEvent(const cloud::Scan& scan) {
  std::string from;
  bool unknown = false;
  {
    std::lock_guard lock(mu);
    const auto found = peers.find(scan.DeviceID);
    if (found != peers.end()) {
      from = found->second;
    } else {
      unknown = !scan.DeviceID.empty();
    }
  }
  if (unknown) reloadPeers();
  Event event;
  event.At = clock.Now();
  event.Value = scan.Value;
  event.From = from;
  event.DeviceID = scan.DeviceID;
  event.Session = scan.SessionName;
  event.SessionID = scan.SessionID;
  event.Test = scan.Test;
  return event;
}

Event Agent::Handle(const cloud::Scan& scan) {
  Event event = newEvent(scan);
  std::lock_guard typingLock(typing);
  const config::Settings settings = store->Settings();
  const window::Foreground foreground = fg();
  if (auto held = decide(settings, foreground)) return record(std::move(event), held->outcome, held->detail);

  event.Window = foreground.Title;
  const auto keys = typer::Plan(scan.Value, settings.Suffix);
  auto sent = typer->Send(keys, std::chrono::milliseconds(settings.KeyDelayMs), checkFocus(foreground.Handle));
  if (!sent) return record(std::move(event), kFailed, sent.error().Message());
  return record(std::move(event), kTyped, "");
}

// Why not to type now; nothing when the value may be typed.
std::optional<Agent::Decision> Agent::decide(const config::Settings& settings,
                                             const window::Foreground& foreground) const {
  if (settings.Paused) return Decision{kPaused, ""};
  if (foreground.Handle == 0) return Decision{kHeld, kNoWindow};
  if (window::Own(foreground)) return Decision{kHeld, kOwnWindow};
  if (!window::Allowed(foreground.Title, settings.WindowFilter)) {
    return Decision{kHeld, "Ventana activa: «" + foreground.Title + "»"};
  }
  return std::nullopt;
}

typer::Check Agent::checkFocus(std::uintptr_t handle) const {
  return [this, handle]() -> std::expected<void, base::Error> {
    const window::Foreground now = fg();
    if (now.Handle != handle) return std::unexpected(base::Error(base::Fmt(kFocusMoved, now.Title)));
    if (store->Settings().Paused) return std::unexpected(base::Error(kPausedWhileTyping));
    return {};
  };
}

Event Agent::record(Event event, std::string outcome, std::string detail) {
  event.Outcome = std::move(outcome);
  event.Detail = std::move(detail);
  std::lock_guard lock(mu);
  events.push_front(event);
  if (events.size() > kMaxEvents) events.resize(kMaxEvents);
  persist(event);
  return event;
}

std::vector<Event> Agent::Events() const {
  std::lock_guard lock(mu);
  return {events.begin(), events.end()};
}

}  // namespace velotrand::agent
