#pragma once

// Owning holders for sd-bus objects. Only Linux files include this header.

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string>

namespace velotrand::tray {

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

// An object served on a bus: the slot of its interface's table, and the bus it is
// on while exported (null otherwise).
class ExportedObject {
 public:
  // Serves `table` for `self` at `path`; a negative errno value when the bus refuses.
  int Export(sd_bus* bus, const char* path, const char* interface, const sd_bus_vtable* table, void* self) {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(bus, &slot, path, interface, table, self);
    if (r < 0) return r;
    slot_.reset(slot);
    bus_ = bus;
    return 0;
  }
  void Withdraw() {
    slot_.reset();
    bus_ = nullptr;
  }
  sd_bus* Bus() const { return bus_; }

 private:
  sd_bus* bus_ = nullptr;
  SlotPtr slot_;
};

// The text of a negative errno value that sd-bus returned.
inline std::string busErrorText(int result) { return std::strerror(-result); }

}  // namespace velotrand::tray
