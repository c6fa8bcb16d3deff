#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.h"
#include "page_window/gtk_library_linux.h"

namespace velotrand::page_window {

// The one thread that uses GTK: GTK is not thread-safe, so the page windows and the
// message boxes of the whole process are made and run there. Started on first use;
// it loads GTK, opens the display and runs GTK's main loop for the rest of the process
// (the object is never destroyed: the process ends with the thread still running).
class GtkThread {
 public:
  // The running thread, or why GTK cannot run (library or display missing); the
  // outcome of the first start holds for the life of the process.
  static std::expected<GtkThread*, base::Error> Get();

  const GtkLibrary& Gtk() const { return gtk_; }

  // Runs `work` on the GTK thread without waiting for it. Safe from any thread.
  void Post(std::function<void()> work);

  // Runs `work` on the GTK thread and waits for its result. Safe from any thread,
  // the GTK thread included (it then runs at once).
  template <class Work>
  auto Call(Work work) -> decltype(work()) {
    using Result = decltype(work());
    if (std::this_thread::get_id() == thread_.get_id()) return work();
    std::mutex mu;
    std::condition_variable done;
    std::optional<Result> result;
    Post([&] {
      Result made = work();
      std::lock_guard lock(mu);
      result.emplace(std::move(made));
      done.notify_one();
    });
    std::unique_lock lock(mu);
    done.wait(lock, [&] { return result.has_value(); });
    return std::move(*result);
  }

 private:
  explicit GtkThread(const GtkLibrary& gtk);
  std::expected<void, base::Error> start();

  const GtkLibrary& gtk_;
  std::thread thread_;
};

}  // namespace velotrand::page_window
