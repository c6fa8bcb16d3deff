#pragma once

#include <functional>
#include <string>

#include "tray/state.h"

namespace velotrand::gui {

// What start-up hands to the desktop shell.
struct Options {
  std::string URL;  // the page's address, with the per-install key
  bool StartHidden = false;
  std::string DataDir;
  std::function<tray::State()> State;  // may be empty
  std::function<void()> TogglePause;   // may be empty
  std::function<void()> OnQuit;        // may be empty; called before the process quits
};

}  // namespace velotrand::gui
