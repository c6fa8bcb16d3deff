/*
 * Plays back planned keys as text in place of a real keyboard. Typer hands out a thin adapter
 * whose Send forwards to FakeDesktop::Send, which waits if held, fails if told to, then types key
 * by key and records what this call added.
 */
#include "support/fake_desktop.h"

#include "base/utf.h"

namespace velotrand::testing {

namespace {

class desktopTyper final : public typer::Typer {
 public:
  explicit desktopTyper(FakeDesktop& desktop) : desktop_(desktop) {}
  std::expected<void, base::Error> Send(const std::vector<typer::Key>& keys, std::chrono::milliseconds delay,
                                        const typer::Check& check) override {
    return desktop_.Send(keys, delay, check);
  }

 private:
  // A plain reference: the desktop must outlive each typer it handed out.
  FakeDesktop& desktop_;
};

}  // namespace

std::shared_ptr<typer::Typer> FakeDesktop::Typer() { return std::make_shared<desktopTyper>(*this); }

std::expected<void, base::Error> FakeDesktop::Send(const std::vector<typer::Key>& keys, std::chrono::milliseconds delay,
                                                   const typer::Check& check) {
  {
    // The lock ends with this block, since Typed and type take the same non-recursive mutex.
    std::unique_lock lock(mu_);
    if (hold_) {
      holding_ = true;
      // Wakes WaitUntilHeld, which shares this condition variable with Release.
      released_.notify_all();
      released_.wait(lock, [&] { return !hold_; });
      holding_ = false;
    }
    if (!failure_.empty()) return std::unexpected(base::Error(failure_));
    viaLayout_ = !keys.empty() && keys.front().ViaLayout;
  }
  std::string before = Typed();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (delay.count() > 0 && check) {
      // A failed check leaves the keys already typed in typed_ but adds nothing to values_.
      if (auto ok = check(); !ok) return ok;
    }
    type(keys[i]);
    if (afterKey_) afterKey_(i);
  }
  std::lock_guard lock(mu_);
  values_.push_back(typed_.substr(before.size()));
  return {};
}

void FakeDesktop::type(const typer::Key& key) {
  std::lock_guard lock(mu_);
  if (key.Virtual == typer::kVirtualEnter) {
    typed_ += "⏎";
  } else if (key.Virtual == typer::kVirtualTab) {
    typed_ += "⇥";
  } else if (key.Virtual == typer::kVirtualCloseBracket && (key.Modifiers & typer::kControl)) {
    typed_ += "^]";
  } else {
    std::u16string unit(1, static_cast<char16_t>(key.Unit));
    typed_ += base::Utf16ToUtf8(unit);  // surrogate halves show as U+FFFD; tests use BMP text
  }
}

}  // namespace velotrand::testing
