/*
 * Recognises remote-desktop and virtual-machine clients from two constant tables, one of window
 * classes and one of program names. A match in either is enough, and both lookups share one
 * comparison that ignores case. The accessors hand out views of the same tables, which stay valid
 * for the whole run.
 */
#include "window/remote_clients.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velotrand::window {

namespace {

// The array takes its size from the list, so a new entry needs no other change here. Entries are
// whole names, not prefixes: "Vmware" does not cover "Vmware-view", which has its own.
constexpr std::array kClasses = {
    // Windows window classes of the top-level window that has the focus.
    RemoteClientClass{"TscShellContainerClass", "Conexión a Escritorio remoto (mstsc) y app Escritorio remoto"},
    RemoteClientClass{"RAIL_WINDOW", "RemoteApp de Escritorio remoto"},
    RemoteClientClass{"Transparent Windows Client", "Citrix Workspace"},
    RemoteClientClass{"CtxICADisp", "Citrix Workspace (escritorio)"},
    RemoteClientClass{"CDViewer", "Citrix Workspace (Desktop Viewer)"},
    RemoteClientClass{"VMUIFrame", "VMware Workstation y Player"},
    RemoteClientClass{"FreeRDP", "FreeRDP (wfreerdp)"},
    RemoteClientClass{"vwr::CDesktopWin", "RealVNC Viewer"},
    // X11 WM_CLASS classes.
    RemoteClientClass{"xfreerdp", "FreeRDP"},
    RemoteClientClass{"sdl-freerdp", "FreeRDP (SDL)"},
    RemoteClientClass{"rdesktop", "rdesktop"},
    RemoteClientClass{"Remmina", "Remmina"},
    RemoteClientClass{"org.remmina.Remmina", "Remmina"},
    RemoteClientClass{"Vncviewer", "TigerVNC y RealVNC Viewer"},
    RemoteClientClass{"Xtightvncviewer", "TightVNC Viewer"},
    RemoteClientClass{"Virt-viewer", "virt-viewer"},
    RemoteClientClass{"Remote-viewer", "remote-viewer (virt-viewer)"},
    RemoteClientClass{"VirtualBox Machine", "VirtualBox"},
    RemoteClientClass{"VirtualBoxVM", "VirtualBox"},
    RemoteClientClass{"Vmware", "VMware Workstation"},
    RemoteClientClass{"Vmplayer", "VMware Player"},
    RemoteClientClass{"Vmware-view", "VMware Horizon Client"},
    RemoteClientClass{"Wfica", "Citrix Workspace"},
    RemoteClientClass{"krdc", "KRDC"},
    RemoteClientClass{"org.gnome.Connections", "GNOME Conexiones"},
};

// File names only: a full path passed as the program would match none of these.
constexpr std::array kPrograms = {
    RemoteClientProgram{"vmconnect.exe", "Conexión a máquina virtual de Hyper-V (VMConnect)"},
    RemoteClientProgram{"VirtualBoxVM.exe", "VirtualBox"},
    RemoteClientProgram{"remote-viewer.exe", "remote-viewer (virt-viewer)"},
    RemoteClientProgram{"virt-viewer.exe", "virt-viewer"},
    RemoteClientProgram{"vncviewer.exe", "TigerVNC y RealVNC Viewer"},
    RemoteClientProgram{"wfreerdp.exe", "FreeRDP"},
};

// Lengths must agree as well. The bytes are taken as unsigned char because tolower is undefined
// for negative values, which a plain char above 0x7F can give.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::span<const RemoteClientClass> RemoteClientClasses() { return kClasses; }
std::span<const RemoteClientProgram> RemoteClientPrograms() { return kPrograms; }

// The class is tried first; an empty class matches nothing, since no entry is empty.
bool RemoteClient(std::string_view windowClass, std::string_view program) {
  return std::ranges::any_of(kClasses,
                             [&](const RemoteClientClass& c) { return sameIgnoringCase(c.Class, windowClass); }) ||
         (!program.empty() && std::ranges::any_of(kPrograms, [&](const RemoteClientProgram& p) {
           // Reached only with a program name and when no class matched.
           return sameIgnoringCase(p.Program, program);
         }));
}

}  // namespace velotrand::window
