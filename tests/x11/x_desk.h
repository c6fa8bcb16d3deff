#pragma once

// The tests' own connection to the X display: windows to type into and to probe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "x11/display.h"

namespace velotrand::testing {

class XDesk {
 public:
  XDesk();

  bool open() const { return display_ != nullptr; }
  Display* display() const { return display_.get(); }
  Window root() const { return DefaultRootWindow(display_.get()); }

  // A mapped top-level window with _NET_WM_NAME `title` and _NET_WM_PID `pid` (none when 0)
  // that reports its key presses.
  Window CreateWindow(std::string_view title, std::uint32_t pid);
  void Focus(Window window);

  void SetText(Window window, const char* property, const char* type, std::string_view bytes);
  void SetItem(Window window, const char* property, Atom type, unsigned long item);
  void Delete(Window window, const char* property);

  // Everything typed into this desk's windows so far, as UTF-8 ("\t" for Tab, "\n" for
  // Enter); each key is translated with the mapping the display has when it is read.
  const std::string& Typed();

  struct Press {
    unsigned keycode;
    unsigned state;  // the modifiers held, as the event reports them
  };
  // Every key press read by Typed so far.
  const std::vector<Press>& Presses() const { return presses_; }

 private:
  Atom atom(const char* name) const;

  x11::DisplayPtr display_;
  std::string typed_;
  std::vector<Press> presses_;
};

}  // namespace velotrand::testing
