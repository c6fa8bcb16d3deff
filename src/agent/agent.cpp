#include "agent/agent.h"

namespace velotrand::agent {

std::shared_ptr<Agent> Agent::New(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer,
                                  window::Probe fg, const base::Clock& clock, cloud::StreamTiming streamTiming,
                                  bool waylandSession, std::shared_ptr<sound::Player> sound) {
  std::shared_ptr<Agent> agent(new Agent());
  agent->log_ = std::make_unique<EventLog>(clock);
  // The stream hands scans on until ~Agent stops it.
  agent->live_ = LiveConnection::New(
      store, clock, std::move(streamTiming),
      [raw = agent.get()](std::uint64_t generation, cloud::Scan scan) { raw->enqueue(generation, std::move(scan)); });
  agent->delivery_ = std::make_unique<Delivery>(std::move(store), std::move(typer), std::move(fg), clock, *agent->log_,
                                                *agent->live_, waylandSession, std::move(sound));
  return agent;
}

// The delivery worker runs for the life of the process; tests end it here,
// before the log and the live connection it uses.
Agent::~Agent() {
  live_->Stop();
  delivery_.reset();
}

agent::Snapshot Agent::Snapshot() const {
  LiveView live = live_->View();
  return {std::move(live.Status), std::move(live.Error), log_->Events(), std::move(live.Linked), live.FollowAll};
}

}  // namespace velotrand::agent
