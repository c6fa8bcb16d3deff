/*
 * Supplies the tray's state, pushes changes to its view and hands single clicks to a waiting
 * thread.
 */
#include "gui/tray_menu.h"

namespace velotrand::gui {

gui::State trayStateOf(const Options& options) {
  if (options.State) return options.State();
  gui::State neutral;
  neutral.Text = "Velotrand";
  return neutral;
}

void trayRefresh::Pass(const gui::State& now) {
  if (shown_ && *shown_ == now) return;
  view_.SetIcon(now.Active());
  view_.SetTooltip(kTooltipPrefix + now.Text);
  view_.SetStatusLine(now.Text);
  view_.SetPauseTitle(now.Paused ? kResumeTitle : kPauseTitle);
  shown_ = now;
}

void clickBox::Offer(TrayItem item) {
  {
    std::lock_guard lock(mu_);
    // A click is dropped when no thread waits or another is still untaken, so the first one wins.
    if (!waiting_ || click_) return;
    click_ = item;
  }
  ready_.notify_one();
}

TrayItem clickBox::Wait() {
  std::unique_lock lock(mu_);
  waiting_ = true;
  // The predicate keeps a spurious wakeup from reading an empty click_.
  ready_.wait(lock, [this] { return click_.has_value(); });
  waiting_ = false;
  const TrayItem item = *click_;
  click_.reset();
  return item;
}

}  // namespace velotrand::gui
