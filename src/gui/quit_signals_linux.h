#pragma once

// The quit requests of a Linux desktop session: SIGINT and SIGTERM, which start-up blocks
// in every thread so that they wait here. Linux only.

namespace velotrand::gui {

class quitSignals {
 public:
  quitSignals();
  ~quitSignals();
  quitSignals(const quitSignals&) = delete;
  quitSignals& operator=(const quitSignals&) = delete;

  // Waits for a quit signal (true) or for Stop (false); after Stop, returns false at once.
  bool Wait();
  // Ends every Wait, now and later. Safe from any thread.
  void Stop();

 private:
  int signals_ = -1;  // a signalfd for SIGINT and SIGTERM
  int stop_ = -1;     // an eventfd that Stop writes to
};

}  // namespace velotrand::gui
