#pragma once

#include <span>
#include <string_view>

namespace velotrand::window {

// A window class (Windows) or WM_CLASS class (X11) of a remote-desktop or virtual-machine
// client: programs that read key codes, not character events.
struct RemoteClientClass {
  std::string_view Class;
  std::string_view Client;
};

// Every class of the table, the one place it is kept (the README shows it).
std::span<const RemoteClientClass> RemoteClientClasses();

// True when `windowClass` is in the table, compared without regard to ASCII case.
bool RemoteClient(std::string_view windowClass);

}  // namespace velotrand::window
