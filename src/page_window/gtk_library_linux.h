#pragma once

#include <expected>
#include <string>

#include "base/error.h"

// The few functions of GTK 3 and WebKitGTK that the page window and the message box
// use, declared here and resolved when first needed: the program links neither, and
// runs without them (the page then opens in the browser).
namespace velotrand::page_window {

// Opaque objects of the libraries; only pointers to them are passed around.
struct GtkWidget;
struct GtkWindow;
struct GtkContainer;
struct GtkDialog;
struct GdkDisplay;
struct GdkMonitor;
struct WebKitWebView;
struct WebKitWebContext;
struct WebKitWebsiteDataManager;
struct WebKitSettings;
struct WebKitPolicyDecision;
struct WebKitNavigationAction;
struct WebKitURIRequest;

struct GdkRectangle {
  int x;
  int y;
  int width;
  int height;
};

// GLib's callback types, with the parameters written as each use has them.
using GCallback = void (*)();
using GSourceFunc = int (*)(void* data);
using GClosureNotify = void (*)(void* data, void* closure);

inline constexpr int kGtkWindowToplevel = 0;
inline constexpr int kGtkWinPosCenter = 1;
inline constexpr int kGtkMessageInfo = 0;
inline constexpr int kGtkMessageWarning = 1;
inline constexpr int kGtkMessageQuestion = 2;
inline constexpr int kGtkMessageError = 3;
inline constexpr int kGtkMessageOther = 4;
inline constexpr int kGtkButtonsNone = 0;
inline constexpr int kGtkResponseDeleteEvent = -4;
inline constexpr int kGtkResponseOk = -5;
inline constexpr int kGtkResponseYes = -8;
inline constexpr int kGtkResponseNo = -9;
inline constexpr int kWebKitPolicyNavigationAction = 0;
inline constexpr int kWebKitPolicyNewWindowAction = 1;

struct GtkLibrary {
  // GLib and GObject (loaded with GTK)
  unsigned (*g_idle_add)(GSourceFunc function, void* data);
  unsigned long (*g_signal_connect_data)(void* instance, const char* signal, GCallback handler, void* data,
                                         GClosureNotify destroyData, int flags);
  void (*g_object_unref)(void* object);
  void (*g_object_set_data)(void* object, const char* key, void* data);
  void* (*g_object_get_data)(void* object, const char* key);
  // GDK
  GdkDisplay* (*gdk_display_get_default)();
  GdkMonitor* (*gdk_display_get_primary_monitor)(GdkDisplay* display);
  GdkMonitor* (*gdk_display_get_monitor)(GdkDisplay* display, int number);
  void (*gdk_monitor_get_workarea)(GdkMonitor* monitor, GdkRectangle* area);
  // GTK
  void (*gtk_disable_setlocale)();
  int (*gtk_init_check)(int* argc, char*** argv);
  void (*gtk_main)();
  GtkWidget* (*gtk_window_new)(int type);
  void (*gtk_window_set_title)(GtkWindow* window, const char* title);
  void (*gtk_window_set_icon_name)(GtkWindow* window, const char* name);
  void (*gtk_window_set_default_size)(GtkWindow* window, int width, int height);
  void (*gtk_window_move)(GtkWindow* window, int x, int y);
  void (*gtk_window_set_position)(GtkWindow* window, int position);
  void (*gtk_window_set_keep_above)(GtkWindow* window, int above);
  void (*gtk_window_deiconify)(GtkWindow* window);
  void (*gtk_window_present)(GtkWindow* window);
  void (*gtk_container_add)(GtkContainer* container, GtkWidget* child);
  void (*gtk_widget_show_all)(GtkWidget* widget);
  void (*gtk_widget_grab_focus)(GtkWidget* widget);
  void (*gtk_widget_destroy)(GtkWidget* widget);
  GtkWidget* (*gtk_message_dialog_new)(GtkWindow* parent, int flags, int type, int buttons, const char* format, ...);
  GtkWidget* (*gtk_dialog_add_button)(GtkDialog* dialog, const char* text, int response);
  void (*gtk_dialog_set_default_response)(GtkDialog* dialog, int response);
  GtkWidget* (*gtk_dialog_get_widget_for_response)(GtkDialog* dialog, int response);
  int (*gtk_dialog_run)(GtkDialog* dialog);
};

struct WebKitLibrary {
  unsigned (*webkit_get_major_version)();
  unsigned (*webkit_get_minor_version)();
  unsigned (*webkit_get_micro_version)();
  WebKitWebsiteDataManager* (*webkit_website_data_manager_new)(const char* firstProperty, ...);
  WebKitWebContext* (*webkit_web_context_new_with_website_data_manager)(WebKitWebsiteDataManager* manager);
  GtkWidget* (*webkit_web_view_new_with_context)(WebKitWebContext* context);
  WebKitSettings* (*webkit_web_view_get_settings)(WebKitWebView* view);
  void (*webkit_settings_set_enable_developer_extras)(WebKitSettings* settings, int enabled);
  void (*webkit_web_view_load_uri)(WebKitWebView* view, const char* uri);
  const char* (*webkit_web_view_get_title)(WebKitWebView* view);
  WebKitNavigationAction* (*webkit_navigation_policy_decision_get_navigation_action)(WebKitPolicyDecision* decision);
  WebKitURIRequest* (*webkit_navigation_action_get_request)(WebKitNavigationAction* action);
  const char* (*webkit_uri_request_get_uri)(WebKitURIRequest* request);
  void (*webkit_policy_decision_use)(WebKitPolicyDecision* decision);
  void (*webkit_policy_decision_ignore)(WebKitPolicyDecision* decision);
};

// GTK 3 ("libgtk-3.so.0"), loaded once; the error says what is missing.
std::expected<const GtkLibrary*, base::Error> LoadGtk();

// WebKitGTK from the library `name` (normally kWebKitLibrary), loaded once per name.
inline constexpr char kWebKitLibrary[] = "libwebkit2gtk-4.1.so.0";
std::expected<const WebKitLibrary*, base::Error> LoadWebKit(const std::string& name);

// Connects `handler` to `signal` of `instance`; `data` is passed to it and handed to
// `destroyData` when the connection goes.
template <class Handler>
void ConnectSignal(const GtkLibrary& gtk, void* instance, const char* signal, Handler handler, void* data,
                   GClosureNotify destroyData) {
  gtk.g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, destroyData, 0);
}

}  // namespace velotrand::page_window
