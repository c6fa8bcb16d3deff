#pragma once

// Identifiers of the program's resources, shared by velotrand.rc and the code.
#define VELOTRAND_PROGRAM_ICON 1
#define VELOTRAND_ACTIVE_TRAY_ICON 2
#define VELOTRAND_IDLE_TRAY_ICON 3

#ifndef RC_INVOKED
namespace velotrand::gui {
inline constexpr int kProgramIcon = VELOTRAND_PROGRAM_ICON;         // icon group: 256, 48, 32, 16 px
inline constexpr int kActiveTrayIcon = VELOTRAND_ACTIVE_TRAY_ICON;  // violet, 16 to 256 px
inline constexpr int kIdleTrayIcon = VELOTRAND_IDLE_TRAY_ICON;      // grey, 16 to 256 px
}  // namespace velotrand::gui
#endif
