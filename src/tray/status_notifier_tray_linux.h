#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tray/dbus_menu_linux.h"
#include "tray/sd_bus_linux.h"
#include "tray/state.h"
#include "tray/status_notifier_item_linux.h"
#include "tray/menu.h"

namespace velotrand::tray {

// The tray on a Linux desktop: the icon and its menu served on the session bus and
// registered with the panel's StatusNotifierWatcher, again whenever a watcher
// (re)appears. All bus work and the refresh run on a thread of the tray's own.
// Without a session bus or a watcher the tray logs it once and waits for Quit.
class StatusNotifierTray final : TrayView {
 public:
  struct Callbacks {
    std::function<tray::State()> State;     // read at start and every refresh interval
    std::function<void()> Activate;         // the icon was clicked
    std::function<void(TrayItem)> Clicked;  // a menu item was clicked
  };
  // The callbacks run on the tray's thread and must return promptly.
  StatusNotifierTray(Callbacks callbacks, std::chrono::milliseconds refreshEvery);
  ~StatusNotifierTray() override;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  void Start();
  // Takes the icon off the bus and ends the tray's thread; returns once both are
  // done. Only the first call acts. Not to be called from the tray's callbacks.
  void Quit();
  bool Ended();

 private:
  void SetIcon(bool active) override { item_.SetIcon(active); }
  void SetTooltip(const std::string& text) override { item_.SetTooltip(text); }
  void SetStatusLine(const std::string& text) override;
  void SetPauseTitle(const std::string& text) override;

  void run();
  void connect();
  void registerItem();
  void process();
  void wait(std::chrono::steady_clock::time_point until);
  void disconnect();
  void tellNoTray(const std::string& why);
  static int onRegistered(sd_bus_message* reply, void* self, sd_bus_error*);
  static int onWatcherOwner(sd_bus_message* signal, void* self, sd_bus_error*);

  const Callbacks callbacks_;
  const std::chrono::milliseconds refreshEvery_;
  StatusNotifierItem item_;
  DbusMenu menu_;
  BusPtr bus_;
  SlotPtr watcherOwner_;
  std::string name_;
  bool toldNoTray_ = false;
  int wake_ = -1;  // an eventfd that Quit writes to
  std::mutex mu_;  // guards ended_, and thread_ until ended_ is set
  bool ended_ = false;
  std::once_flag joinOnce_;
  std::thread thread_;
};

}  // namespace velotrand::tray
