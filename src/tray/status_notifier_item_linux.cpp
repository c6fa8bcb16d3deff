/*
 * Serves the tray icon to a panel over D-Bus. The panel reads the properties through the getters;
 * a setter stores the new value and then sends a signal that carries no value, so the panel has to
 * read the property again. The getters and the handler that need the item get it through the
 * userdata pointer passed in Export. Only active_ is kept for the icon, and its pixels are
 * converted anew on each read.
 */
#include "tray/status_notifier_item_linux.h"

#include <utility>

#include "tray/pixels_linux.h"

namespace velotrand::tray {

namespace {

// These are named arrays because a string literal cannot be a template argument of getString.
constexpr char kId[] = "velotrand";
constexpr char kCategory[] = "ApplicationStatus";
constexpr char kTitle[] = "Velotrand";
constexpr char kStatus[] = "Active";
constexpr char kNone[] = "";

// Makes one getter for each constant, so the fixed strings need no userdata.
template <const char* Value>
int getString(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", Value);
}

int getWindowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

int getNoPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The 0 is the array's length: no image follows.
  return sd_bus_message_append(reply, "a(iiay)", 0);
}

int getItemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // False tells the panel that the item is more than a menu, so a left click calls Activate.
  return sd_bus_message_append(reply, "b", 0);
}

// Calls the panel may make that have nothing to do here: the menu is shown by the
// panel itself from the Menu property.
int ignore(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

// a(iiay): each image as width, height and its pixels as A, R, G, B bytes.
int appendPixmaps(sd_bus_message* reply, bool active) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const TrayPixmap& image : trayPixmaps(active)) {
    if (r < 0) return r;
    std::string bytes;
    // An image of size 22 has 484 pixels and takes 1936 bytes.
    bytes.reserve(static_cast<std::size_t>(image.Size * image.Size) * 4);
    for (int i = 0; i < image.Size * image.Size; ++i) {
      const std::uint32_t argb = image.Argb[i];
      // Shifting from the top byte down gives the same order whatever the machine's own byte
      // order: 0xFF102030 becomes FF 10 20 30.
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((argb >> shift) & 0xFF));
    }
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", image.Size, image.Size);
    // sd-bus copies the bytes into the message, so `bytes` may end with this pass of the loop.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace

// IconPixmap and ToolTip are the two properties that can change, so they lack the CONST flag that
// lets a client keep a value for good. Their changes are told by NewIcon and NewToolTip. Menu may
// carry the flag because menuPath_ is const.
const sd_bus_vtable StatusNotifierItem::vtable_[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", getString<kId>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Category", "s", getString<kCategory>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", getString<kTitle>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getString<kStatus>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", getWindowId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", getString<kNone>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", getString<kNone>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getIconPixmap, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", getString<kNone>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", getNoPixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", getString<kNone>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", getNoPixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", getString<kNone>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getToolTip, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getItemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", getMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

StatusNotifierItem::StatusNotifierItem(std::string menuPath, std::function<void()> activate)
    : menuPath_(std::move(menuPath)), activate_(std::move(activate)) {}

// The handlers get `this` as `self`, so the item must not move while it is exported.
int StatusNotifierItem::Export(sd_bus* bus) { return object_.Export(bus, kPath, kInterface, vtable_, this); }

void StatusNotifierItem::Withdraw() { object_.Withdraw(); }

void StatusNotifierItem::SetIcon(bool active) {
  // active_ starts as false, so a first SetIcon(false) sends nothing; the grey icon is what the
  // panel reads anyway.
  if (active == active_) return;
  active_ = active;
  announce("NewIcon");
}

void StatusNotifierItem::SetTooltip(const std::string& text) {
  if (text == tooltip_) return;
  // Stored before the signal goes out, because getToolTip answers the panel's next read from here.
  tooltip_ = text;
  announce("NewToolTip");
}

void StatusNotifierItem::announce(const char* signal) {
  // Before Export and after Withdraw there is no bus and nothing is sent. A failed send is ignored
  // too, since the stored value is served on the next read.
  if (object_.Bus()) (void)sd_bus_emit_signal(object_.Bus(), kPath, kInterface, signal, "");
}

int StatusNotifierItem::getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                                      sd_bus_error*) {
  return appendPixmaps(reply, static_cast<StatusNotifierItem*>(self)->active_);
}

int StatusNotifierItem::getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                                   sd_bus_error*) {
  // No icon of its own: the title is the whole text, as on Windows.
  return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, static_cast<StatusNotifierItem*>(self)->tooltip_.c_str(),
                               "");
}

int StatusNotifierItem::getMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                                sd_bus_error*) {
  // An "o" must be a well-formed object path, or the append fails and with it the read of Menu.
  return sd_bus_message_append(reply, "o", static_cast<StatusNotifierItem*>(self)->menuPath_.c_str());
}

int StatusNotifierItem::onActivate(sd_bus_message* call, void* self, sd_bus_error*) {
  const auto* item = static_cast<StatusNotifierItem*>(self);
  // Runs before the reply is sent, so the panel's call lasts as long as the callback does. The
  // click's coordinates are not read.
  if (item->activate_) item->activate_();
  return sd_bus_reply_method_return(call, "");
}

}  // namespace velotrand::tray
