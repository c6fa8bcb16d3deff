/*
 * Loads GTK 3 and WebKitGTK at run time and hands out tables of pointers to their functions. A
 * load gives either a table in which each function looked up was found or an error that lists the
 * absent ones. LoadGtk and LoadWebKit keep the outcome, good or bad, for the life of the process:
 * the pointers they return stay valid, and a failed load is not tried again. Both can be called
 * from several threads.
 */
#include "page_window/gtk_library_linux.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace velotrand::page_window {

namespace {

// Fills `slot` with the library's function `name`; a missing one is added to `missing`.
template <class Function>
void resolve(void* library, const char* name, Function& slot, std::string& missing) {
  // The cast takes the type of the slot on trust, as dlsym knows only names: the type declared for
  // a member must match the library's real function.
  slot = reinterpret_cast<Function>(::dlsym(library, name));
  // Names are gathered rather than failing on the first, so one error shows them all, as in
  // "gtk_main, gtk_window_new".
  if (slot == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
}

// Makes the symbol's name and the member's name from the same word, so each member has to be
// called exactly what the library exports.
#define VELOTRAND_RESOLVE(library, functions, name, missing) resolve(library, #name, (functions).name, missing)

std::expected<void*, base::Error> open(const std::string& name) {
  // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later. The handle is not closed
  // afterwards, since the tables point into the library.
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read and may return null, so it is called once and the
    // result kept.
    const char* why = ::dlerror();
    return std::unexpected(base::Error("no se pudo cargar " + name + ": " + (why ? why : "motivo desconocido")));
  }
  return library;
}

std::expected<GtkLibrary, base::Error> loadGtk() {
  auto library = open("libgtk-3.so.0");
  if (!library) return std::unexpected(library.error());
  void* const l = *library;
  // Starts with null pointers. A function added to GtkLibrary needs a line below as well, or its
  // pointer stays null without being reported as missing.
  GtkLibrary f{};
  std::string missing;
  // The GLib and GDK functions are found through GTK's handle too, because dlsym also searches the
  // libraries that it depends on.
  VELOTRAND_RESOLVE(l, f, g_idle_add, missing);
  VELOTRAND_RESOLVE(l, f, g_signal_connect_data, missing);
  VELOTRAND_RESOLVE(l, f, g_object_unref, missing);
  VELOTRAND_RESOLVE(l, f, g_object_set_data, missing);
  VELOTRAND_RESOLVE(l, f, g_object_get_data, missing);
  VELOTRAND_RESOLVE(l, f, gdk_display_get_default, missing);
  VELOTRAND_RESOLVE(l, f, gdk_display_get_primary_monitor, missing);
  VELOTRAND_RESOLVE(l, f, gdk_display_get_monitor, missing);
  VELOTRAND_RESOLVE(l, f, gdk_monitor_get_workarea, missing);
  VELOTRAND_RESOLVE(l, f, gtk_disable_setlocale, missing);
  VELOTRAND_RESOLVE(l, f, gtk_init_check, missing);
  VELOTRAND_RESOLVE(l, f, gtk_main, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_new, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_set_title, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_set_icon_name, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_set_default_size, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_move, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_set_position, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_set_keep_above, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_deiconify, missing);
  VELOTRAND_RESOLVE(l, f, gtk_window_present, missing);
  VELOTRAND_RESOLVE(l, f, gtk_container_add, missing);
  VELOTRAND_RESOLVE(l, f, gtk_widget_show_all, missing);
  VELOTRAND_RESOLVE(l, f, gtk_widget_grab_focus, missing);
  VELOTRAND_RESOLVE(l, f, gtk_widget_destroy, missing);
  VELOTRAND_RESOLVE(l, f, gtk_message_dialog_new, missing);
  VELOTRAND_RESOLVE(l, f, gtk_dialog_add_button, missing);
  VELOTRAND_RESOLVE(l, f, gtk_dialog_set_default_response, missing);
  VELOTRAND_RESOLVE(l, f, gtk_dialog_get_widget_for_response, missing);
  VELOTRAND_RESOLVE(l, f, gtk_dialog_run, missing);
  if (!missing.empty()) return std::unexpected(base::Error("a libgtk-3.so.0 le faltan funciones: " + missing));
  return f;
}

// Works like loadGtk, but the caller chooses the library file, and that name appears in the
// errors. A library that lacks even one of these functions is refused as a whole.
std::expected<WebKitLibrary, base::Error> loadWebKit(const std::string& name) {
  auto library = open(name);
  if (!library) return std::unexpected(library.error());
  void* const l = *library;
  WebKitLibrary f{};
  std::string missing;
  VELOTRAND_RESOLVE(l, f, webkit_get_major_version, missing);
  VELOTRAND_RESOLVE(l, f, webkit_get_minor_version, missing);
  VELOTRAND_RESOLVE(l, f, webkit_get_micro_version, missing);
  VELOTRAND_RESOLVE(l, f, webkit_website_data_manager_new, missing);
  VELOTRAND_RESOLVE(l, f, webkit_web_context_new_with_website_data_manager, missing);
  VELOTRAND_RESOLVE(l, f, webkit_web_view_new_with_context, missing);
  VELOTRAND_RESOLVE(l, f, webkit_web_view_get_settings, missing);
  VELOTRAND_RESOLVE(l, f, webkit_settings_set_enable_developer_extras, missing);
  VELOTRAND_RESOLVE(l, f, webkit_web_view_load_uri, missing);
  VELOTRAND_RESOLVE(l, f, webkit_web_view_get_title, missing);
  VELOTRAND_RESOLVE(l, f, webkit_navigation_policy_decision_get_navigation_action, missing);
  VELOTRAND_RESOLVE(l, f, webkit_navigation_action_get_request, missing);
  VELOTRAND_RESOLVE(l, f, webkit_uri_request_get_uri, missing);
  VELOTRAND_RESOLVE(l, f, webkit_policy_decision_use, missing);
  VELOTRAND_RESOLVE(l, f, webkit_policy_decision_ignore, missing);
  if (!missing.empty()) return std::unexpected(base::Error("a " + name + " le faltan funciones: " + missing));
  return f;
}

#undef VELOTRAND_RESOLVE

}  // namespace

std::expected<const GtkLibrary*, base::Error> LoadGtk() {
  // Loaded once and kept for the life of the process, as GTK cannot be unloaded.
  static const auto loaded = [] {
    // Runs on the first call only; other threads that arrive meanwhile wait for it, as C++
    // guarantees for a local static.
    auto found = loadGtk();
    return found ? std::expected<std::unique_ptr<GtkLibrary>, base::Error>(std::make_unique<GtkLibrary>(*found))
                 : std::unexpected(found.error());
  }();
  if (!loaded) return std::unexpected(loaded.error());
  return loaded->get();
}

// Keeps one outcome for each name. The tables live on the heap and entries are never removed, so a
// returned pointer stays good when other libraries are added.
std::expected<const WebKitLibrary*, base::Error> LoadWebKit(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, std::expected<std::unique_ptr<WebKitLibrary>, base::Error>> loaded;
  // Held during the load as well, so two threads asking for the same name cannot both load it; a
  // call for another name waits too.
  std::lock_guard lock(mu);
  auto found = loaded.find(name);
  if (found == loaded.end()) {
    auto library = loadWebKit(name);
    // A failure is stored like a success, so later calls with this name get the same error without
    // another dlopen.
    found = loaded
                .emplace(name, library ? std::expected<std::unique_ptr<WebKitLibrary>, base::Error>(
                                             std::make_unique<WebKitLibrary>(*library))
                                       : std::unexpected(library.error()))
                .first;
  }
  if (!found->second) return std::unexpected(found->second.error());
  return found->second->get();
}

}  // namespace velotrand::page_window
