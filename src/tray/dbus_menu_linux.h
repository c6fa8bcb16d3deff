#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tray/sd_bus_linux.h"

namespace velotrand::tray {

// One entry of a flat menu.
struct MenuEntry {
  std::int32_t Id = 0;  // 1 and up; 0 is the menu itself
  std::string Label;
  bool Enabled = true;
  bool Separator = false;
  std::string Description;  // read out by screen readers; may be empty
};

// A flat menu served to the panel (com.canonical.dbusmenu), which draws it.
// Used on the tray's thread only.
class DbusMenu {
 public:
  static constexpr char kPath[] = "/MenuBar";
  static constexpr char kInterface[] = "com.canonical.dbusmenu";

  // `clicked` runs with the entry's id when an enabled entry is clicked.
  DbusMenu(std::vector<MenuEntry> entries, std::function<void(std::int32_t id)> clicked);

  // Serves the menu on `bus` (a negative errno value when that failed) until
  // Withdraw, or until the bus is closed.
  int Export(sd_bus* bus);
  void Withdraw();

  // Changes an entry's label and announces it with ItemsPropertiesUpdated.
  void SetLabel(std::int32_t id, const std::string& label);

 private:
  static const sd_bus_vtable vtable_[];
  static int onGetLayout(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onEvent(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onEventGroup(sd_bus_message* call, void* self, sd_bus_error* error);

  const MenuEntry* find(std::int32_t id) const;
  int appendLayout(sd_bus_message* m, const MenuEntry* entry, int depth, const std::vector<std::string>& names) const;
  // True when the id was known.
  bool handleEvent(std::int32_t id, const std::string& event);

  std::vector<MenuEntry> entries_;
  const std::function<void(std::int32_t)> clicked_;
  std::uint32_t revision_ = 1;
  ExportedObject object_;
};

}  // namespace velotrand::tray
