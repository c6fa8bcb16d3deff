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

// A program file name (Windows) of such a client whose windows have no class of their
// own (WinForms, Qt and GTK windows).
struct RemoteClientProgram {
  std::string_view Program;
  std::string_view Client;
};

// Every entry of the tables, the one place they are kept (the README shows them).
std::span<const RemoteClientClass> RemoteClientClasses();
std::span<const RemoteClientProgram> RemoteClientPrograms();

// True when `windowClass` or `program` is in its table, compared without regard to ASCII case.
bool RemoteClient(std::string_view windowClass, std::string_view program);

}  // namespace velotrand::window
