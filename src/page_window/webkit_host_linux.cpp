#include "page_window/webkit_host_linux.h"

#include <filesystem>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "page_window/gtk_thread_linux.h"
#include "page_window/webkit_window_linux.h"

namespace velotrand::page_window {

namespace {

constexpr char kEngineName[] = "WebKitGTK";

// A web context whose cookies, storage and cache live in `folder` (none: kept in
// memory only), never in the user's own WebKit profile. On the GTK thread.
WebKitWebContext* newContext(const GtkLibrary& gtk, const WebKitLibrary& webkit, const std::string& folder) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (folder.empty()) {
    manager = webkit.webkit_website_data_manager_new("is-ephemeral", 1, nullptr);
  } else {
    std::error_code ec;
    const std::filesystem::path data = std::filesystem::absolute(base::PathFromUtf8(folder), ec);
    const std::string cache = base::PathToUtf8(data / "cache");
    manager = webkit.webkit_website_data_manager_new("base-data-directory", base::PathToUtf8(data).c_str(),
                                                     "base-cache-directory", cache.c_str(), nullptr);
  }
  if (manager == nullptr) return nullptr;
  WebKitWebContext* context = webkit.webkit_web_context_new_with_website_data_manager(manager);
  gtk.g_object_unref(manager);  // the context keeps it
  return context;
}

class webkitHost : public WindowHost {
 public:
  explicit webkitHost(WebKitHostOptions options) : options_(std::move(options)) {}

  std::string EngineName() override { return kEngineName; }
  std::string RuntimeName() override { return kEngineName; }

  std::expected<std::string, base::Error> RuntimeVersion() override {
    auto webkit = LoadWebKit(options_.Library);
    if (!webkit) return std::unexpected(webkit.error());
    return std::to_string((*webkit)->webkit_get_major_version()) + "." +
           std::to_string((*webkit)->webkit_get_minor_version()) + "." +
           std::to_string((*webkit)->webkit_get_micro_version());
  }

  std::unique_ptr<Window> Create(const WindowOptions& options) override {
    auto webkit = LoadWebKit(options_.Library);
    if (!webkit) {
      base::Logf("WebKitGTK: %v", webkit.error());
      return nullptr;
    }
    auto thread = GtkThread::Get();
    if (!thread) {
      base::Logf("WebKitGTK: %v", thread.error());
      return nullptr;
    }
    GtkThread& gtkThread = **thread;
    const WebKitLibrary& library = **webkit;
    return gtkThread.Call([&]() -> std::unique_ptr<Window> {
      if (context_ == nullptr) context_ = newContext(gtkThread.Gtk(), library, options.UserDataFolder);
      if (context_ == nullptr) {
        base::Log("WebKitGTK: no se pudo crear el contexto web");
        return nullptr;
      }
      return OpenWebKitWindow(gtkThread, library, context_, options);
    });
  }

 private:
  const WebKitHostOptions options_;
  // The GTK thread's; made with the first window and kept for the life of the process,
  // as WebKit expects of its contexts (finalizing one under its own processes crashes).
  WebKitWebContext* context_ = nullptr;
};

}  // namespace

std::shared_ptr<WindowHost> NewWebKitHost(WebKitHostOptions options) {
  return std::make_shared<webkitHost>(std::move(options));
}

}  // namespace velotrand::page_window
