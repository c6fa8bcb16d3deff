/*
 * Starts the GTK thread and feeds it work. Get builds the one object and waits in start until the
 * display has opened or failed to; after that, Post queues work items in GLib, and the main loop
 * runs them one at a time.
 */
#include "page_window/gtk_thread_linux.h"

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "base/log.h"

namespace velotrand::page_window {

namespace {

// Runs one posted work item on the GTK thread, once.
int runPosted(void* data) {
  // Takes back the ownership that Post gave up, so the item is freed even when it throws.
  // Exceptions stop here because they must not unwind through GLib's C frames.
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  try {
    (*work)();
  } catch (const std::exception& e) {
    base::Logf("GTK: %v", e.what());
  } catch (...) {
    base::Log("GTK: error desconocido");
  }
  return 0;  // done: not called again
}

}  // namespace

std::expected<GtkThread*, base::Error> GtkThread::Get() {
  static const auto started = []() -> std::expected<GtkThread*, base::Error> {
    auto gtk = LoadGtk();
    if (!gtk) return std::unexpected(gtk.error());
    auto thread = std::unique_ptr<GtkThread>(new GtkThread(**gtk));
    if (auto ran = thread->start(); !ran) return std::unexpected(ran.error());
    return thread.release();  // runs until the process ends
  }();
  return started;
}

GtkThread::GtkThread(const GtkLibrary& gtk) : gtk_(gtk) {}

std::expected<void, base::Error> GtkThread::start() {
  std::promise<bool> opened;
  auto displayOpened = opened.get_future();
  thread_ = std::thread([this, opened = std::move(opened)]() mutable {
    gtk_.gtk_disable_setlocale();  // the process's locale stays "C": numbers keep their '.'
    const bool ok = gtk_.gtk_init_check(nullptr, nullptr) != 0;
    // Comes before gtk_main, which blocks while the loop runs; start would otherwise wait on.
    // Items posted before the loop begins stay queued.
    opened.set_value(ok);
    if (ok) gtk_.gtk_main();
  });
  if (!displayOpened.get()) {
    // The thread must be joined before Get drops the object: destroying a joinable std::thread
    // terminates the process.
    thread_.join();
    return std::unexpected(base::Error("GTK no pudo abrir la pantalla (DISPLAY o WAYLAND_DISPLAY)"));
  }
  return {};
}

void GtkThread::Post(std::function<void()> work) {
  gtk_.g_idle_add(runPosted, new std::function<void()>(std::move(work)));
}

}  // namespace velotrand::page_window
