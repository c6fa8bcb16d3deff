/*
 * Answers a panel's D-Bus calls about a flat menu and turns its click events into calls of
 * clicked_. The handlers that need the menu get it through sd-bus's userdata pointer, look entries
 * up by id and write the reply container by container. Id 0 is the menu itself and is passed on as
 * a null entry, so an unknown id has to be told apart before that. Errors travel as negative
 * results: once r is negative, the remaining steps are skipped and the unfinished message is
 * dropped unsent.
 */
#include "tray/dbus_menu_linux.h"

#include <utility>
#include <variant>

namespace velotrand::tray {

namespace {

using Value = std::variant<std::string, bool>;
using Properties = std::vector<std::pair<std::string, Value>>;

// The menu draws "_x" as an underlined x; a plain underscore is written twice.
std::string menuLabel(const std::string& text) {
  std::string label;
  for (const char c : text) {
    label += c;
    // "a_b" becomes "a__b", which the panel draws as a_b without underlining the b.
    if (c == '_') label += '_';
  }
  return label;
}

// The properties of an entry, or of the menu itself when `entry` is null.
Properties propertiesOf(const MenuEntry* entry) {
  if (!entry) return {{"children-display", std::string("submenu")}};
  if (entry->Separator) return {{"type", std::string("separator")}, {"visible", true}};
  Properties properties{{"label", menuLabel(entry->Label)}, {"enabled", entry->Enabled}, {"visible", true}};
  // An entry without a description lacks this property altogether, so onGetProperty answers a
  // request for it with an error, not with an empty string.
  if (!entry->Description.empty()) properties.emplace_back("accessible-desc", entry->Description);
  return properties;
}

bool wanted(const std::vector<std::string>& names, const std::string& name) {
  // No names given means that the panel wants every property.
  if (names.empty()) return true;
  for (const auto& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Writes a variant: its content's signature comes first, then the value. A "b" is read from the
// variadic arguments as an int, hence the cast.
int appendValue(sd_bus_message* m, const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return sd_bus_message_append(m, "v", "s", text->c_str());
  return sd_bus_message_append(m, "v", "b", static_cast<int>(std::get<bool>(value)));
}

// a{sv}
int appendProperties(sd_bus_message* m, const MenuEntry* entry, const std::vector<std::string>& names) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& [name, value] : propertiesOf(entry)) {
    // Stops on a failure of the array's opening or of the property before; a failure in the last
    // property is caught after the loop.
    if (r < 0) return r;
    if (!wanted(names, name)) continue;
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
    if (r >= 0) r = appendValue(m, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  return r < 0 ? r : sd_bus_message_close_container(m);
}

int readStrings(sd_bus_message* m, std::vector<std::string>& out) {
  int r = sd_bus_message_enter_container(m, 'a', "s");
  if (r < 0) return r;
  // The text belongs to the message, so it is copied into `out`. A read gives 0 at the end of the
  // array and a negative value on an error, and the last r tells the two apart.
  const char* text = nullptr;
  while ((r = sd_bus_message_read(m, "s", &text)) > 0) out.emplace_back(text);
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

int readIds(sd_bus_message* m, std::vector<std::int32_t>& out) {
  const void* data = nullptr;
  std::size_t size = 0;
  const int r = sd_bus_message_read_array(m, 'i', &data, &size);
  if (r < 0) return r;
  const auto* ids = static_cast<const std::int32_t*>(data);
  // `size` counts bytes: 12 bytes make 3 ids. The data lies inside the message, so the ids are
  // copied out; an empty array leaves `out` empty.
  out.assign(ids, ids + size / sizeof(std::int32_t));
  return 0;
}

// Fills `error` and gives back a negative errno value. A handler returns that value as it is, and
// sd-bus then sends the error as the reply.
int unknownId(sd_bus_error* error, std::int32_t id) {
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "unknown menu item %d", static_cast<int>(id));
}

int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The suffix matters: "u" takes an unsigned 32-bit value from the variadic arguments.
  return sd_bus_message_append(reply, "u", 3U);
}

int getTextDirection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "ltr");
}

int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "normal");
}

int getIconThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The 0 is the number of strings that follow, so this is an empty array.
  return sd_bus_message_append(reply, "as", 0);
}

// Nothing is built lazily: the menu never needs an update before it opens.
int onAboutToShow(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "b", 0); }

int onAboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
  // Both zeros are array lengths: no entry needs an update and no id is reported as unknown. The
  // ids in the call are not read.
  return sd_bus_reply_method_return(call, "aiai", 0, 0);
}

}  // namespace

// Ties each D-Bus name to its handler. The signatures must agree with what the handlers read and
// append, because sd-bus checks a call's arguments against them before it runs the handler. sd-bus
// keeps a pointer to the table instead of a copy, so it must outlive the export; being static, it
// does.
const sd_bus_vtable DbusMenu::vtable_[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", getTextDirection, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getStatus, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", getIconThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", onGetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", onGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", onAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

DbusMenu::DbusMenu(std::vector<MenuEntry> entries, std::function<void(std::int32_t id)> clicked)
    : entries_(std::move(entries)), clicked_(std::move(clicked)) {}

// `this` becomes the `self` of the handlers, so the menu must stay at its address while exported.
// object_ is the last member and thus destroyed first, which ends the export before entries_ goes
// away.
int DbusMenu::Export(sd_bus* bus) { return object_.Export(bus, kPath, kInterface, vtable_, this); }

void DbusMenu::Withdraw() { object_.Withdraw(); }

void DbusMenu::SetLabel(std::int32_t id, const std::string& label) {
  for (auto& entry : entries_) {
    // An unknown id or an unchanged label falls through the loop, and nothing is announced.
    if (entry.Id != id || entry.Label == label) continue;
    entry.Label = label;
    // The label is already stored here, so a menu that is exported later serves the new one.
    if (!object_.Bus()) return;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(object_.Bus(), &raw, kPath, kInterface, "ItemsPropertiesUpdated") < 0) return;
    // Owns the message from here on, so that each way out below releases it.
    const MessagePtr signal(raw);
    int r = sd_bus_message_open_container(raw, 'a', "(ia{sv})");
    if (r >= 0) r = sd_bus_message_open_container(raw, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(raw, "i", id);
    // The filter leaves only the label, with its underscores doubled by menuLabel. A separator has
    // no label property and would be announced with an empty list.
    if (r >= 0) r = appendProperties(raw, &entry, {"label"});
    if (r >= 0) r = sd_bus_message_close_container(raw);
    if (r >= 0) r = sd_bus_message_close_container(raw);
    // The second array is for properties that were removed; a new label removes none.
    if (r >= 0) r = sd_bus_message_append(raw, "a(ias)", 0);
    // A failed send is ignored: the stored label is right, and the panel gets it when it next
    // asks.
    if (r >= 0) (void)sd_bus_send(object_.Bus(), raw, nullptr);
    return;
  }
}

// The pointer leads into entries_, which no method here grows or shrinks, so it holds as long as
// the menu does. Null means that no entry has the id; callers test for id 0 themselves.
const MenuEntry* DbusMenu::find(std::int32_t id) const {
  for (const auto& entry : entries_) {
    if (entry.Id == id) return &entry;
  }
  return nullptr;
}

// (ia{sv}av): the entry, and below the menu itself its entries down to `depth`
// levels (-1: all).
int DbusMenu::appendLayout(sd_bus_message* m, const MenuEntry* entry, int depth,
                           const std::vector<std::string>& names) const {
  // Recurses one level at most, because only the null entry, the menu, has children. Depth 0 gives
  // the menu with an empty child array, while 1 and -1 both give all entries. An entry's own child
  // array is always empty, so the -2 that it gets when `depth` is -1 does no harm.
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(m, "i", entry ? entry->Id : 0);
  if (r >= 0) r = appendProperties(m, entry, names);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  if (!entry && depth != 0) {
    for (const auto& child : entries_) {
      // The child array holds variants, so each child's structure is wrapped in one that names its
      // full signature.
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
      if (r >= 0) r = appendLayout(m, &child, depth - 1, names);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r < 0 ? r : sd_bus_message_close_container(m);
}

int DbusMenu::onGetLayout(sd_bus_message* call, void* self, sd_bus_error* error) {
  const auto* menu = static_cast<DbusMenu*>(self);
  std::int32_t parent = 0;
  std::int32_t depth = -1;
  std::vector<std::string> names;
  int r = sd_bus_message_read(call, "ii", &parent, &depth);
  if (r >= 0) r = readStrings(call, names);
  if (r < 0) return r;
  const MenuEntry* entry = parent == 0 ? nullptr : menu->find(parent);
  // Must come before appendLayout, which would take the null entry for the menu and answer with
  // the whole layout.
  if (parent != 0 && !entry) return unknownId(error, parent);
  sd_bus_message* raw = nullptr;
  r = sd_bus_message_new_method_return(call, &raw);
  if (r < 0) return r;
  const MessagePtr reply(raw);
  // SetLabel leaves the revision alone: it announces a changed property, not a new layout.
  r = sd_bus_message_append(raw, "u", menu->revision_);
  if (r >= 0) r = menu->appendLayout(raw, entry, depth, names);
  // With a null bus, sd-bus sends the message on the bus it was created for.
  return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

int DbusMenu::onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
  const auto* menu = static_cast<DbusMenu*>(self);
  std::vector<std::int32_t> ids;
  std::vector<std::string> names;
  int r = readIds(call, ids);
  if (r >= 0) r = readStrings(call, names);
  if (r < 0) return r;
  if (ids.empty()) {
    // No ids given means all entries. The menu itself is not added; a panel gets its properties by
    // naming id 0.
    for (const auto& entry : menu->entries_) ids.push_back(entry.Id);
  }
  sd_bus_message* raw = nullptr;
  r = sd_bus_message_new_method_return(call, &raw);
  if (r < 0) return r;
  const MessagePtr reply(raw);
  r = sd_bus_message_open_container(raw, 'a', "(ia{sv})");
  // With entries 1 to 5, a request for 0, 2 and 99 is answered with two structures, the menu's and
  // entry 2's.
  for (const std::int32_t id : ids) {
    const MenuEntry* entry = id == 0 ? nullptr : menu->find(id);
    if (r < 0) return r;
    if (id != 0 && !entry) continue;  // unknown ids are left out
    r = sd_bus_message_open_container(raw, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(raw, "i", id);
    if (r >= 0) r = appendProperties(raw, entry, names);
    if (r >= 0) r = sd_bus_message_close_container(raw);
  }
  if (r >= 0) r = sd_bus_message_close_container(raw);
  return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

int DbusMenu::onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error) {
  const auto* menu = static_cast<DbusMenu*>(self);
  std::int32_t id = 0;
  const char* name = nullptr;
  const int r = sd_bus_message_read(call, "is", &id, &name);
  if (r < 0) return r;
  const MenuEntry* entry = id == 0 ? nullptr : menu->find(id);
  if (id != 0 && !entry) return unknownId(error, id);
  for (const auto& [key, value] : propertiesOf(entry)) {
    if (key != name) continue;
    if (const auto* text = std::get_if<std::string>(&value)) {
      return sd_bus_reply_method_return(call, "v", "s", text->c_str());
    }
    return sd_bus_reply_method_return(call, "v", "b", static_cast<int>(std::get<bool>(value)));
  }
  // Reached when the entry exists but lacks the property, such as "label" on a separator.
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu item %d has no property %s", static_cast<int>(id),
                           name);
}

// The result tells only whether the id is known. A click on a disabled entry or a separator, or
// another kind of event, does nothing and still gives true, and so does id 0.
bool DbusMenu::handleEvent(std::int32_t id, const std::string& event) {
  const MenuEntry* entry = find(id);
  if (id != 0 && !entry) return false;
  // clicked_ runs inside the bus handler, before the reply is sent, so a slow callback keeps the
  // panel waiting.
  if (entry && event == "clicked" && entry->Enabled && !entry->Separator && clicked_) clicked_(id);
  return true;
}

int DbusMenu::onEvent(sd_bus_message* call, void* self, sd_bus_error* error) {
  std::int32_t id = 0;
  const char* event = nullptr;
  // The event's data and timestamp come last in the call and can stay unread.
  const int r = sd_bus_message_read(call, "is", &id, &event);
  if (r < 0) return r;
  if (!static_cast<DbusMenu*>(self)->handleEvent(id, event)) return unknownId(error, id);
  return sd_bus_reply_method_return(call, "");
}

int DbusMenu::onEventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  auto* menu = static_cast<DbusMenu*>(self);
  std::vector<std::int32_t> unknown;
  int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
    std::int32_t id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(call, "is", &id, &event);
    // Unlike in onEvent, the rest must be skipped here: sd-bus refuses to leave a container that
    // has unread members.
    if (r >= 0) r = sd_bus_message_skip(call, "vu");
    if (r >= 0) r = sd_bus_message_exit_container(call);
    if (r < 0) return r;
    // Events act as they are read, so if a later one cannot be parsed, the clicks before it have
    // already run.
    if (!menu->handleEvent(id, event)) unknown.push_back(id);
  }
  if (r < 0) return r;
  sd_bus_message* raw = nullptr;
  r = sd_bus_message_new_method_return(call, &raw);
  if (r < 0) return r;
  const MessagePtr reply(raw);
  // The length is in bytes: two unknown ids make 8. With none, the reply is an empty array.
  r = sd_bus_message_append_array(raw, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
  return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

}  // namespace velotrand::tray
