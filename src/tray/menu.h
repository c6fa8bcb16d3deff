#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tray/state.h"

// The tray's menu and its refresh, apart from the platform's notification-area icon.
namespace velotrand::tray {

inline constexpr char kOpenTitle[] = "Abrir Velotrand";
inline constexpr char kStatusBeforeFirstRefresh[] = "…";
inline constexpr char kPauseTitle[] = "Pausar escritura";
inline constexpr char kResumeTitle[] = "Reanudar escritura";
inline constexpr char kQuitTitle[] = "Salir de Velotrand";
inline constexpr char kQuitTooltip[] = "Deja de escribir en esta PC";
inline constexpr char kTooltipBeforeFirstRefresh[] = "Velotrand";
inline constexpr char kTooltipPrefix[] = "Velotrand · ";

inline constexpr char kQuitQuestionTitle[] = "Velotrand";
inline constexpr char kQuitQuestion[] =
    "¿Salir de Velotrand?\n\nLos escaneos de los teléfonos dejarán de escribirse en esta PC hasta que vuelva a abrir "
    "Velotrand.";
// Yes and No, a question mark, No as the default, to the front and above all windows.
inline constexpr unsigned kQuitQuestionFlags = 0x50124;

// The menu's items that act when clicked.
enum class TrayItem { Open, Pause, Quit };

// What the refresh changes of the notification-area icon and its menu.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void SetIcon(bool active) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  virtual void SetStatusLine(const std::string& text) = 0;
  virtual void SetPauseTitle(const std::string& text) = 0;
};

// The state to show: the source's, or a neutral one when there is none.
State trayStateOf(const std::function<State()>& source);

// Shows a state on the view: the first one, then only states that differ from the
// one last shown.
class trayRefresh {
 public:
  explicit trayRefresh(TrayView& view) : view_(view) {}
  void Pass(const State& now);

 private:
  TrayView& view_;
  std::optional<State> shown_;
};

// Hands menu clicks to the one task that acts on them. A click is delivered only
// while that task waits for one; clicks made while it is busy are dropped.
class clickBox {
 public:
  void Offer(TrayItem item);
  // The next click; nothing once the box is closed.
  std::optional<TrayItem> Wait();
  // Ends every Wait, now and later.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  bool waiting_ = false;
  std::optional<TrayItem> click_;
  bool closed_ = false;
};

}  // namespace velotrand::tray
