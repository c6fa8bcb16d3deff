#include <X11/Xlib.h>
#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "sound/player.h"
#include "x11/display.h"

namespace velotrand::sound {

namespace {

// The few calls of libcanberra that play a sound of the desktop's theme by its name.
struct canberra {
  using Create = int (*)(void** context);
  using PlayByName = int (*)(void* context, std::uint32_t id, ...);
  Create create = nullptr;
  PlayByName play = nullptr;
  void* context = nullptr;

  static std::optional<canberra> Load() {
    void* library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    canberra lib;
    lib.create = reinterpret_cast<Create>(::dlsym(library, "ca_context_create"));
    lib.play = reinterpret_cast<PlayByName>(::dlsym(library, "ca_context_play"));
    if (lib.create == nullptr || lib.play == nullptr || lib.create(&lib.context) != 0) return std::nullopt;
    return lib;
  }

  bool Play(const char* event) const {
    return play(context, 0, "event.id", event, static_cast<const char*>(nullptr)) == 0;
  }
};

// Plays on a thread of its own, so that a slow sound server never holds up typing.
// Cues that come while one plays are dropped but the last.
class desktopPlayer : public Player {
 public:
  desktopPlayer() : worker_([this] { run(); }) {}
  ~desktopPlayer() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }

  void Play(Cue cue) override {
    {
      std::lock_guard lock(mu_);
      next_ = cue;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::optional<canberra> theme;
    bool loaded = false;
    for (;;) {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || next_; });
      if (stopping_) return;
      const Cue cue = *std::exchange(next_, std::nullopt);
      lock.unlock();
      if (!loaded) theme = canberra::Load(), loaded = true;
      if (theme && theme->Play(cue == Cue::kNotTyped ? "dialog-error" : "message")) continue;
      ringBell(cue);
    }
  }

  static void ringBell(Cue cue) {
    auto display = x11::OpenDisplay();
    if (!display) return;
    XBell(display->get(), cue == Cue::kNotTyped ? 100 : -50);
    XFlush(display->get());
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::optional<Cue> next_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<Player> NewSystemPlayer() { return std::make_unique<desktopPlayer>(); }

}  // namespace velotrand::sound
