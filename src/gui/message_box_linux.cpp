#include <cstdio>

#include "base/log.h"
#include "page_window/gtk_thread_linux.h"
#include "gui/message_box.h"

namespace velotrand::gui {

// The dialog is a GTK window, made with the page window's GTK library and on its thread.
using namespace page_window;

namespace {

// The parts of the flags, as the system's message boxes number them.
constexpr unsigned kButtonsMask = 0xF;
constexpr unsigned kYesNo = 0x4;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconWarning = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr unsigned kDefaultSecond = 0x100;
constexpr unsigned kTopmost = 0x40000;

int messageType(unsigned flags) {
  switch (flags & kIconMask) {
    case kIconError: return kGtkMessageError;
    case kIconQuestion: return kGtkMessageQuestion;
    case kIconWarning: return kGtkMessageWarning;
    case kIconInformation: return kGtkMessageInfo;
    default: return kGtkMessageOther;
  }
}

// A modal GTK dialog with «Sí» and «No»; Escape and closing it answer No. On the GTK thread.
int askInDialog(const GtkLibrary& gtk, const std::string& title, const std::string& text, unsigned flags) {
  GtkWidget* widget = gtk.gtk_message_dialog_new(nullptr, 0, messageType(flags), kGtkButtonsNone, "%s", text.c_str());
  auto* dialog = reinterpret_cast<GtkDialog*>(widget);
  auto* window = reinterpret_cast<GtkWindow*>(widget);
  gtk.gtk_window_set_title(window, title.c_str());
  gtk.gtk_window_set_icon_name(window, "velotrand");
  gtk.gtk_window_set_position(window, kGtkWinPosCenter);
  if ((flags & kTopmost) != 0) gtk.gtk_window_set_keep_above(window, 1);
  gtk.gtk_dialog_add_button(dialog, "_Sí", kGtkResponseYes);
  gtk.gtk_dialog_add_button(dialog, "_No", kGtkResponseNo);
  const int preferred = (flags & kDefaultSecond) != 0 ? kGtkResponseNo : kGtkResponseYes;
  gtk.gtk_dialog_set_default_response(dialog, preferred);
  if (GtkWidget* button = gtk.gtk_dialog_get_widget_for_response(dialog, preferred)) gtk.gtk_widget_grab_focus(button);
  const int response = gtk.gtk_dialog_run(dialog);
  gtk.gtk_widget_destroy(widget);
  return response == kGtkResponseYes ? kAnswerYes : kAnswerNo;
}

void print(const std::string& title, const std::string& text) {
  std::printf("%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stdout);
}

}  // namespace

// A question (Yes/No) is asked in a GTK dialog. Plain notices stay printed: they come
// before the program ends, where a dialog would wait for someone who may not be there.
// Without GTK or a display the question is printed and answered Yes: the user asked
// for what it confirms (the tray's «Salir»), and nothing else could confirm it.
int messageBox(const std::string& title, const std::string& text, unsigned flags) {
  if ((flags & kButtonsMask) != kYesNo) {
    print(title, text);
    return kAnswerOk;
  }
  auto thread = GtkThread::Get();
  if (!thread) {
    base::Logf("No se puede mostrar la pregunta «%v» (%v): se responde Sí", title, thread.error());
    print(title, text);
    return kAnswerYes;
  }
  GtkThread& gtkThread = **thread;
  return gtkThread.Call([&] { return askInDialog(gtkThread.Gtk(), title, text, flags); });
}

}  // namespace velotrand::gui
