#pragma once

#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace velotrand::testing {

// Eventually with the bus tests' shorter default limit.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return Eventually(done, limit);
}

// A session bus of the test's own (dbus-daemon), named in DBUS_SESSION_BUS_ADDRESS
// while it lives.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  const std::string& Address() const { return address_; }

 private:
  std::string previous_;
  std::string address_;
  pid_t daemon_ = -1;
};

// A panel's StatusNotifierWatcher as far as an item sees it: it owns the
// watcher's name, records the items that register and counts the signals
// items and menus send. Serves on a thread of its own while it lives.
class StandInWatcher {
 public:
  StandInWatcher();
  ~StandInWatcher();
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  // The services registered so far, in order.
  std::vector<std::string> Items();
  // Waits until more than `count` services have registered; returns them all.
  std::vector<std::string> ItemsPast(std::size_t count);
  // How many signals named `member` arrived from items and menus.
  int Signals(const std::string& member);

  void record(const std::string& service);
  void count(const std::string& member);

 private:
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::mutex mu_;
  std::condition_variable registered_;
  std::vector<std::string> items_;
  std::map<std::string, int> signals_;
  std::thread thread_;
};

// A pixmap as the item sends it: width, height, A R G B bytes.
struct BusPixmap {
  int Width = 0;
  int Height = 0;
  std::string Bytes;
  bool operator==(const BusPixmap&) const = default;
};

// Calls an item and its menu as a panel does, waiting for each reply.
class PanelClient {
 public:
  PanelClient();
  ~PanelClient();
  PanelClient(const PanelClient&) = delete;
  PanelClient& operator=(const PanelClient&) = delete;

  std::string String(const std::string& item, const std::string& property);
  std::string ObjectPath(const std::string& item, const std::string& property);
  bool Bool(const std::string& item, const std::string& property);
  std::vector<BusPixmap> IconPixmap(const std::string& item);
  std::string ToolTipTitle(const std::string& item);
  // The menu's entries from GetLayout: the label, "[label]" when disabled, "---" for a separator.
  std::vector<std::string> MenuLines(const std::string& item);
  bool Activate(const std::string& item);
  bool Click(const std::string& item, std::int32_t id);
  bool HasOwner(const std::string& name);

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace velotrand::testing
