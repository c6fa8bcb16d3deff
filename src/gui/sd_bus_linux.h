#pragma once

// Owning holders for sd-bus objects. Only Linux files include this header.

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string>

namespace velotrand::gui {

struct busClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct slotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct messageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using BusPtr = std::unique_ptr<sd_bus, busClose>;
using SlotPtr = std::unique_ptr<sd_bus_slot, slotUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, messageUnref>;

// The text of a negative errno value that sd-bus returned.
inline std::string busErrorText(int result) { return std::strerror(-result); }

}  // namespace velotrand::gui
