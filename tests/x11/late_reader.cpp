/*
 * Plays a program that is slow to handle its keys, in a window of its own. A thread takes events
 * off its connection as they arrive, holds each for the set lag, then translates key presses
 * through the mapping of that later moment and appends the result to a text. The caller reads that
 * text through Text(), which sends a numbered marker into the same queue over a second connection
 * and waits until the thread has reached it. Text, Enter times and the marker count are shared
 * under one mutex, while each connection serves one side once the thread runs.
 */
#include "x11/late_reader.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/utf.h"
#include "typer/x11_layout_linux.h"
#include "x11/display.h"

namespace velotrand::testing {

namespace {

using steady = std::chrono::steady_clock;

// Tries 20 times, 50 ms apart, so about a second at worst, then returns null. The constructor then
// makes no window and open() is false.
x11::DisplayPtr openDisplay() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto opened = x11::OpenDisplay()) return std::move(*opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The keysym a press of `key` means under the mapping the display has now: the first
// group's plain and Shift levels, its AltGr levels (Mod5), and Caps Lock on letters.
KeySym keysymNow(Display* display, const XKeyEvent& key) {
  // Asks the server each time instead of using Xlib's cached mapping, which could still hold the
  // keycode's former meaning.
  int perCode = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(key.keycode), 1, &perCode);
  if (!syms) return NoSymbol;
  // A row may have fewer columns than are asked for; a missing one counts as NoSymbol.
  const auto at = [&](int i) { return i < perCode ? syms[i] : NoSymbol; };
  const bool shift = key.state & ShiftMask;
  const auto upper = [](KeySym keysym) {
    KeySym lower = NoSymbol, capital = NoSymbol;
    XConvertCase(keysym, &lower, &capital);
    return capital;
  };
  KeySym keysym = at(0);
  if (key.state & Mod5Mask) {
    keysym = at(shift ? 5 : 4);
  } else if (shift) {
    keysym = at(1) != NoSymbol ? at(1) : upper(at(0));
  }
  XFree(syms);
  // Caps Lock alone turns a into A and leaves 1 alone. With Shift held, the Shift level stands as
  // it is.
  return (key.state & LockMask) && !shift ? upper(keysym) : keysym;
}

// With Ctrl held, the keys from @ to _ (and the letters) type the control characters,
// as XLookupString has them: Ctrl+] is the group separator.
std::string textOf(KeySym keysym, unsigned int state) {
  // Keeps the low five bits: ] is 0x5D and gives 0x1D.
  if ((state & ControlMask) && keysym >= 0x40 && keysym <= 0x7E)
    return std::string(1, static_cast<char>(keysym & 0x1F));
  if (keysym == XK_Return) return "\n";
  if (keysym == XK_Tab) return "\t";
  // A press whose keycode has no meaning by now leaves a visible mark, so a test sees it instead
  // of just missing a character.
  if (keysym == NoSymbol) return "<vacía>";
  if (IsModifierKey(keysym)) return "";
  if (const char32_t rune = typer::KeysymCharacter(keysym)) {
    std::string out;
    base::AppendUtf8(out, rune);
    return out;
  }
  return "<keysym " + std::to_string(keysym) + ">";
}

}  // namespace

class LateReader::impl {
 public:
  impl(std::string_view title, std::uint32_t pid, std::chrono::milliseconds lag);
  ~impl();

  bool open() const { return window_ != None; }
  void focus();
  std::string text();
  std::vector<steady::time_point> enters();

 private:
  struct arrival {
    // When the event was taken off the connection; the lag counts from here.
    steady::time_point at;
    XEvent event;
  };

  void run();
  void handle(const XEvent& event);

  x11::DisplayPtr display_;  // the reader's own, used by its thread only once it runs
  x11::DisplayPtr control_;  // the caller's, to focus and to mark the end of what was sent
  Window window_ = None;
  Atom marker_ = None;
  const std::chrono::milliseconds lag_;

  std::mutex mu_;
  std::condition_variable handled_;
  std::string text_;                        // guarded by mu_
  std::vector<steady::time_point> enters_;  // guarded by mu_
  long markersSeen_ = 0;                    // guarded by mu_
  bool stopping_ = false;                   // guarded by mu_
  long markersSent_ = 0;                    // caller's thread only
  std::deque<arrival> queue_;               // reader's thread only
  std::thread thread_;
};

LateReader::LateReader(std::string_view title, std::uint32_t pid, std::chrono::milliseconds lag)
    : impl_(std::make_unique<impl>(title, pid, lag)) {}
LateReader::~LateReader() = default;
bool LateReader::open() const { return impl_->open(); }
void LateReader::Focus() { impl_->focus(); }
std::string LateReader::Text() { return impl_->text(); }
std::vector<std::chrono::steady_clock::time_point> LateReader::Enters() { return impl_->enters(); }

LateReader::impl::impl(std::string_view title, std::uint32_t pid, std::chrono::milliseconds lag)
    : display_(openDisplay()), control_(openDisplay()), lag_(lag) {
  // The thread is not started either, so the destructor has nothing to join and no window to
  // destroy.
  if (!display_ || !control_) return;
  Display* d = display_.get();
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 120, 0, 0, WhitePixel(d, DefaultScreen(d)));
  XSelectInput(d, window_, KeyPressMask | StructureNotifyMask);
  XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  // Xlib takes format 32 data as an array of long, which may be 64 bits wide, so the 32-bit id has
  // to be widened first.
  const unsigned long item = pid;
  XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&item), 1);
  marker_ = XInternAtom(d, "VELOTRAND_TEST_MARKER", False);
  XMapWindow(d, window_);
  XEvent event;
  // The server refuses the focus to a window that is not viewable yet, so this waits for the map
  // to be reported.
  do {
    XWindowEvent(d, window_, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  focus();
  // Started last: up to here this thread uses display_ itself, and from here on it belongs to the
  // reader.
  thread_ = std::thread([this] { run(); });
}

LateReader::impl::~impl() {
  {
    const std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Joined before the window goes, because the thread still uses display_. It wakes at least every
  // 10 ms to see stopping_, and what is still queued is dropped.
  if (thread_.joinable()) thread_.join();
  if (window_ != None) XDestroyWindow(display_.get(), window_);
}

void LateReader::impl::focus() {
  XSetInputFocus(control_.get(), window_, RevertToPointerRoot, CurrentTime);
  XSync(control_.get(), False);
}

std::string LateReader::impl::text() {
  XClientMessageEvent mark{};
  mark.type = ClientMessage;
  mark.window = window_;
  mark.message_type = marker_;
  mark.format = 32;
  mark.data.l[0] = ++markersSent_;
  // With an empty event mask the message goes to the client that created the window, which is the
  // reader's connection. It arrives behind the key presses the server has already delivered and
  // waits out the same lag.
  XSendEvent(control_.get(), window_, False, NoEventMask, reinterpret_cast<XEvent*>(&mark));
  XSync(control_.get(), False);
  std::unique_lock lock(mu_);
  // After 20 seconds it gives up and returns what has been read so far. Markers are numbered, so
  // one that comes late from such a call cannot end the wait of the next: call 4 needs marker 4.
  handled_.wait_for(lock, std::chrono::seconds(20), [&] { return markersSeen_ >= markersSent_; });
  return text_;
}

std::vector<steady::time_point> LateReader::impl::enters() {
  const std::lock_guard lock(mu_);
  return enters_;
}

void LateReader::impl::run() {
  Display* d = display_.get();
  while (true) {
    {
      const std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    // Emptied before anything is handled, so arrival times stay close to the real ones. They never
    // decrease, so the front of the queue is the next one due.
    while (XPending(d) > 0) {
      arrival next{steady::now(), {}};
      XNextEvent(d, &next.event);
      queue_.push_back(next);
    }
    while (!queue_.empty() && queue_.front().at + lag_ <= steady::now()) {
      handle(queue_.front().event);
      queue_.pop_front();
    }
    auto wait = std::chrono::milliseconds(10);
    if (!queue_.empty()) {
      // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the event is due. An
      // overdue event gives 0, and 10 ms is the most.
      const auto due = std::chrono::ceil<std::chrono::milliseconds>(queue_.front().at + lag_ - steady::now());
      wait = std::clamp(due, std::chrono::milliseconds(0), wait);
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    // Fetching the mapping can pull events into Xlib's own queue, where poll does not see them.
    // The 10 ms limit gets them picked up all the same.
    poll(&fd, 1, static_cast<int>(wait.count()));
  }
}

void LateReader::impl::handle(const XEvent& event) {
  if (event.type == KeyPress) {
    // Done before locking, because it makes a round trip to the server and callers would have to
    // wait for it.
    const std::string text = textOf(keysymNow(display_.get(), event.xkey), event.xkey.state);
    const std::lock_guard lock(mu_);
    text_ += text;
    // The time of handling, so at least the lag after the press arrived.
    if (text == "\n") enters_.push_back(steady::now());
  } else if (event.type == ClientMessage && event.xclient.message_type == marker_) {
    const std::lock_guard lock(mu_);
    markersSeen_ = std::max(markersSeen_, event.xclient.data.l[0]);
    handled_.notify_all();
  }
}

}  // namespace velotrand::testing
