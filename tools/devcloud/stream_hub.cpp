/*
 * Maps each PC to its open streams and fans calls out to them. The mutex guards only the map:
 * senders take a snapshot through live and call the sinks after releasing it, so a sink may call
 * back into the hub without deadlock.
 */
#include "stream_hub.h"

namespace velotrand::devcloud {

void StreamHub::Add(const std::string& pcId, const std::shared_ptr<StreamSink>& sink) {
  std::lock_guard lock(mu_);
  sinks_[pcId].push_back(sink);
}

void StreamHub::Remove(const std::string& pcId, const StreamSink* sink) {
  std::lock_guard lock(mu_);
  const auto it = sinks_.find(pcId);
  if (it == sinks_.end()) return;
  // Also sweeps out entries whose stream has already been destroyed.
  std::erase_if(it->second, [sink](const std::weak_ptr<StreamSink>& weak) {
    const auto strong = weak.lock();
    return !strong || strong.get() == sink;
  });
  if (it->second.empty()) sinks_.erase(it);
}

// The strong pointers returned keep each stream alive until the caller has finished with it, even
// if Remove runs meanwhile.
std::vector<std::shared_ptr<StreamSink>> StreamHub::live(const std::string& pcId) {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<StreamSink>> out;
  const auto it = sinks_.find(pcId);
  if (it == sinks_.end()) return out;
  for (const auto& weak : it->second) {
    if (auto strong = weak.lock()) out.push_back(std::move(strong));
  }
  return out;
}

// The count says how many streams were handed the text, not how many clients received it.
int StreamHub::Send(const std::string& pcId, const std::string& text) {
  const auto sinks = live(pcId);
  for (const auto& sink : sinks) sink->Send(text);
  return static_cast<int>(sinks.size());
}

int StreamHub::Close(const std::string& pcId, int code, const std::string& reason) {
  const auto sinks = live(pcId);
  for (const auto& sink : sinks) sink->Close(code, reason);
  return static_cast<int>(sinks.size());
}

int StreamHub::Silence(const std::string& pcId) {
  const auto sinks = live(pcId);
  for (const auto& sink : sinks) sink->Silence();
  return static_cast<int>(sinks.size());
}

int StreamHub::Count(const std::string& pcId) { return static_cast<int>(live(pcId).size()); }

}  // namespace velotrand::devcloud
