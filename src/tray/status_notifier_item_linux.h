#pragma once

#include <functional>
#include <string>

#include "tray/sd_bus_linux.h"

namespace velotrand::tray {

// The icon a panel shows for the program (org.kde.StatusNotifierItem): its
// pixels, tooltip and the path of its menu. Used on the tray's thread only.
class StatusNotifierItem {
 public:
  static constexpr char kPath[] = "/StatusNotifierItem";
  static constexpr char kInterface[] = "org.kde.StatusNotifierItem";

  // `activate` runs when the panel's icon is clicked with the left button.
  StatusNotifierItem(std::string menuPath, std::function<void()> activate);

  // Serves the item on `bus` (a negative errno value when that failed) until
  // Withdraw, or until the bus is closed.
  int Export(sd_bus* bus);
  void Withdraw();

  // Change what is shown; a change is announced with NewIcon or NewToolTip.
  void SetIcon(bool active);
  void SetTooltip(const std::string& text);

 private:
  static const sd_bus_vtable vtable_[];
  static int getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*);
  static int getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                        sd_bus_error*);
  static int getMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*);
  static int onActivate(sd_bus_message* call, void* self, sd_bus_error*);
  void announce(const char* signal);

  const std::string menuPath_;
  const std::function<void()> activate_;
  bool active_ = false;
  std::string tooltip_;
  ExportedObject object_;
};

}  // namespace velotrand::tray
