/*
 * Updates the tray's view when the state differs from the one last shown, and passes menu clicks
 * to a waiting task through a mutex-guarded slot that holds one click.
 */
#include "tray/menu.h"

#include <utility>

namespace velotrand::tray {

State trayStateOf(const std::function<State()>& source) {
  if (source) return source();
  State neutral;
  neutral.Text = "Velotrand";
  return neutral;
}

void trayRefresh::Pass(const State& now) {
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
    // The second of two quick clicks is dropped as well: waiting_ stays true until Wait has woken
    // up.
    if (!waiting_ || click_) return;
    click_ = item;
  }
  ready_.notify_one();
}

std::optional<TrayItem> clickBox::Wait() {
  std::unique_lock lock(mu_);
  waiting_ = true;
  ready_.wait(lock, [this] { return click_.has_value() || closed_; });
  waiting_ = false;
  return std::exchange(click_, std::nullopt);
}

void clickBox::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    click_.reset();
  }
  ready_.notify_all();
}

}  // namespace velotrand::tray
