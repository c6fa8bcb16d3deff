#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velotrand::devcloud {

// One open live stream as the rest of the stand-in sees it. Every call only
// queues work for the connection, so it may be made from any thread.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Sends a text message after the ones already queued.
  virtual void Send(std::string text) = 0;
  // Sends a close frame after the queued messages; later messages are dropped.
  virtual void Close(int code, std::string reason) = 0;
  // Drops every later message, heartbeats included, for the life of the connection.
  virtual void Silence() = 0;
};

// The open streams of every PC. It holds them weakly: a connection lives only
// as long as its own network work.
class StreamHub {
 public:
  void Add(const std::string& pcId, const std::shared_ptr<StreamSink>& sink);
  void Remove(const std::string& pcId, const StreamSink* sink);

  // Each returns how many open streams of the PC it reached.
  int Send(const std::string& pcId, const std::string& text);
  int Close(const std::string& pcId, int code, const std::string& reason);
  int Silence(const std::string& pcId);
  int Count(const std::string& pcId);

 private:
  std::vector<std::shared_ptr<StreamSink>> live(const std::string& pcId);

  std::mutex mu_;
  std::map<std::string, std::vector<std::weak_ptr<StreamSink>>> sinks_;
};

}  // namespace velotrand::devcloud
