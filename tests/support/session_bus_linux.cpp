/*
 * Runs a private session bus for tests, plays the panel's watcher and queries items and menus as a
 * panel would. The watcher and the client find the bus through the environment when constructed,
 * so a PrivateSessionBus, where used, has to exist before them and outlive them. The watcher's
 * thread dispatches bus callbacks, which store registrations and signal counts under mu_; other
 * threads read copies under the same lock. PanelClient blocks the calling thread and has a
 * connection of its own.
 */
#include "support/session_bus_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/env.h"

extern char** environ;

namespace velotrand::testing {

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

sd_bus* openSessionBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) throw std::runtime_error("no session bus for the test");
  return bus;
}

int onRegisterItem(sd_bus_message* call, void* self, sd_bus_error*) {
  const char* service = nullptr;
  const int r = sd_bus_message_read(call, "s", &service);
  if (r < 0) return r;
  static_cast<StandInWatcher*>(self)->record(service);
  return sd_bus_reply_method_return(call, "");
}

int onRegisterHost(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

// `r` holds the first failure: later appends are skipped and the array is closed only if all went
// well.
int getItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const auto& item : static_cast<StandInWatcher*>(self)->Items()) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int getHostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

int getProtocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

// The signatures here must match what the handlers read and append. The object pointer given at
// registration reaches them as `self`, because the property offsets are 0.
const sd_bus_vtable watcherVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegisterItem, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", onRegisterHost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", getItems, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", getHostRegistered, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ProtocolVersion", "i", getProtocolVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

// Counts by member name alone, so equal names from items and menus share one counter. Returning 0
// leaves the signal to other handlers too.
int onSignal(sd_bus_message* signal, void* self, sd_bus_error*) {
  static_cast<StandInWatcher*>(self)->count(sd_bus_message_get_member(signal));
  return 0;
}

// sd-bus reports failure as a negative errno, hence the sign change for strerror.
void check(int r, const char* what) {
  if (r < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(-r));
}

// Reads a variant holding a string or a boolean, as text ("true"/"false" for a boolean).
std::string readVariantText(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  check(sd_bus_message_peek_type(m, &type, &contents), "peek");
  check(sd_bus_message_enter_container(m, 'v', contents), "enter variant");
  std::string text;
  if (std::string(contents) == "s") {
    const char* s = nullptr;
    check(sd_bus_message_read(m, "s", &s), "read string");
    text = s;
  } else if (std::string(contents) == "b") {
    int b = 0;
    check(sd_bus_message_read(m, "b", &b), "read boolean");
    text = b ? "true" : "false";
  } else {
    // An unread value would make leaving the variant fail, so other types are stepped over and
    // give empty text.
    check(sd_bus_message_skip(m, contents), "skip");
  }
  check(sd_bus_message_exit_container(m), "exit variant");
  return text;
}

// (ia{sv}av) of one entry: its properties, its children skipped.
std::map<std::string, std::string> readEntry(sd_bus_message* m) {
  std::map<std::string, std::string> properties;
  std::int32_t id = 0;
  check(sd_bus_message_read(m, "i", &id), "read id");
  check(sd_bus_message_enter_container(m, 'a', "{sv}"), "enter properties");
  // Entering gives 0 at the end of the array, which ends the loop. Each container entered has to
  // be left again, innermost first.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    check(sd_bus_message_read(m, "s", &name), "read name");
    const std::string key = name;
    properties[key] = readVariantText(m);
    check(sd_bus_message_exit_container(m), "exit property");
  }
  check(sd_bus_message_exit_container(m), "exit properties");
  check(sd_bus_message_skip(m, "av"), "skip children");
  properties["id"] = std::to_string(id);
  return properties;
}

}  // namespace

// Saves the old address, starts the daemon and learns the new address through a pipe: the child
// inherits the write end, whose number is passed in --print-address. With --nofork the spawned
// process is the daemon itself, so daemon_ is the pid the destructor must stop.
PrivateSessionBus::PrivateSessionBus() : previous_(base::GetEnv("DBUS_SESSION_BUS_ADDRESS")) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its notes on resource limits
  const std::string printAddress = "--print-address=" + std::to_string(out[1]);
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", printAddress.c_str(), nullptr};
  const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("dbus-daemon did not start");
  }
  // Stops at the newline, as the daemon may keep its end open. The parent's write end is closed
  // above, so a daemon that dies without printing gives end of file instead of an endless wait.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  ::close(out[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
  base::SetEnv("DBUS_SESSION_BUS_ADDRESS", address_);
}

// Waiting after the signal reaps the child and ensures that the daemon is gone before the old
// address returns.
PrivateSessionBus::~PrivateSessionBus() {
  ::kill(daemon_, SIGTERM);
  ::waitpid(daemon_, nullptr, 0);
  base::SetEnv("DBUS_SESSION_BUS_ADDRESS", previous_);
}

// The object and matches are set up before the name is requested, so the object exists once the
// name is visible. The thread starts last because an sd-bus connection must not be used by two
// threads at once, and the constructor uses it until then.
StandInWatcher::StandInWatcher() : bus_(openSessionBus()) {
  check(sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", kWatcher, watcherVtable, this), "vtable");
  check(sd_bus_add_match(bus_, nullptr, "type='signal',interface='org.kde.StatusNotifierItem'", onSignal, this),
        "item match");
  check(sd_bus_add_match(bus_, nullptr, "type='signal',interface='com.canonical.dbusmenu'", onSignal, this),
        "menu match");
  // With flags 0 this fails if the name already has another owner, so a second watcher on the same
  // bus throws.
  check(sd_bus_request_name(bus_, kWatcher, 0), "watcher name");
  thread_ = std::thread([this] {
    while (!stop_) {
      // Handles everything queued before waiting. The wait lasts at most 20000 microseconds (20
      // ms), which bounds how long an idle thread takes to notice stop_.
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      sd_bus_wait(bus_, 20000);
    }
  });
}

// The thread uses bus_, so it is joined before the connection is released.
StandInWatcher::~StandInWatcher() {
  stop_ = true;
  thread_.join();
  sd_bus_flush_close_unref(bus_);
}

std::vector<std::string> StandInWatcher::Items() {
  std::lock_guard lock(mu_);
  return items_;
}

// Has no time limit. The predicate is checked before sleeping, so an earlier registration is not
// missed: with one item recorded, count 0 returns at once and count 1 waits for the second.
std::vector<std::string> StandInWatcher::ItemsPast(std::size_t count) {
  std::unique_lock lock(mu_);
  registered_.wait(lock, [&] { return items_.size() > count; });
  return items_;
}

int StandInWatcher::Signals(const std::string& member) {
  std::lock_guard lock(mu_);
  return signals_[member];
}

// Repeated registrations are kept as separate entries. Waiters are woken after the lock is
// released, so they need not block on it again.
void StandInWatcher::record(const std::string& service) {
  {
    std::lock_guard lock(mu_);
    items_.push_back(service);
  }
  registered_.notify_all();
}

void StandInWatcher::count(const std::string& member) {
  std::lock_guard lock(mu_);
  ++signals_[member];
}

PanelClient::PanelClient() : bus_(openSessionBus()) {}

PanelClient::~PanelClient() { sd_bus_flush_close_unref(bus_); }

// A failed call gives the error text in angle brackets, such as "<Connection timed out>", so a
// failing comparison shows the cause.
std::string PanelClient::String(const std::string& item, const std::string& property) {
  char* value = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r =
      sd_bus_get_property_string(bus_, item.c_str(), kItemPath, kItemInterface, property.c_str(), &error, &value);
  sd_bus_error_free(&error);
  if (r < 0) return "<" + std::string(std::strerror(-r)) + ">";
  std::string text = value;
  std::free(value);
  return text;
}

std::string PanelClient::ObjectPath(const std::string& item, const std::string& property) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_get_property(bus_, item.c_str(), kItemPath, kItemInterface, property.c_str(), &error, &reply, "o");
  sd_bus_error_free(&error);
  const char* path = "";
  if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
  // `path` points into the reply, so it is copied before the unref; a failure gives an empty
  // string.
  std::string text = r < 0 ? "" : path;
  sd_bus_message_unref(reply);
  return text;
}

bool PanelClient::Bool(const std::string& item, const std::string& property) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // sd-bus writes a 'b' as an int, not a bool. A failed call leaves the 0, so false also stands
  // for no answer.
  int value = 0;
  (void)sd_bus_get_property_trivial(bus_, item.c_str(), kItemPath, kItemInterface, property.c_str(), &error, 'b',
                                    &value);
  sd_bus_error_free(&error);
  return value;
}

std::vector<BusPixmap> PanelClient::IconPixmap(const std::string& item) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r =
      sd_bus_get_property(bus_, item.c_str(), kItemPath, kItemInterface, "IconPixmap", &error, &reply, "a(iiay)");
  sd_bus_error_free(&error);
  std::vector<BusPixmap> pixmaps;
  if (r < 0) return pixmaps;
  check(sd_bus_message_enter_container(reply, 'a', "(iiay)"), "enter pixmaps");
  while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
    BusPixmap pixmap;
    const void* bytes = nullptr;
    std::size_t size = 0;
    check(sd_bus_message_read(reply, "ii", &pixmap.Width, &pixmap.Height), "read size");
    check(sd_bus_message_read_array(reply, 'y', &bytes, &size), "read bytes");
    // The explicit size keeps zero bytes in the pixel data, and the copy outlives the reply.
    pixmap.Bytes.assign(static_cast<const char*>(bytes), size);
    check(sd_bus_message_exit_container(reply), "exit pixmap");
    pixmaps.push_back(std::move(pixmap));
  }
  sd_bus_message_unref(reply);
  return pixmaps;
}

std::string PanelClient::ToolTipTitle(const std::string& item) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_get_property(bus_, item.c_str(), kItemPath, kItemInterface, "ToolTip", &error, &reply, "(sa(iiay)ss)");
  sd_bus_error_free(&error);
  if (r < 0) return "";
  const char* title = "";
  r = sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
  // The title is the third member, behind a string and the pixmap array.
  if (r >= 0) r = sd_bus_message_skip(reply, "sa(iiay)");
  if (r >= 0) r = sd_bus_message_read(reply, "s", &title);
  std::string text = r < 0 ? "" : title;
  sd_bus_message_unref(reply);
  return text;
}

// Asks for the layout below root entry 0, at depth -1 (no limit), with an empty list of property
// names, which means all of them. The reply is a revision and the root struct, whose children are
// variants that each hold a struct. Only the first level becomes lines, as readEntry skips deeper
// children.
std::vector<std::string> PanelClient::MenuLines(const std::string& item) {
  const std::string menu = ObjectPath(item, "Menu");
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus_, item.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout", &error,
                                   &reply, "iias", 0, -1, 0);
  sd_bus_error_free(&error);
  std::vector<std::string> lines;
  if (r < 0) return lines;
  check(sd_bus_message_skip(reply, "u"), "skip revision");
  check(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), "enter root");
  check(sd_bus_message_skip(reply, "ia{sv}"), "skip root");
  check(sd_bus_message_enter_container(reply, 'a', "v"), "enter children");
  while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
    check(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), "enter child");
    auto properties = readEntry(reply);
    check(sd_bus_message_exit_container(reply), "exit child");
    check(sd_bus_message_exit_container(reply), "exit variant");
    // An absent property reads as empty text, so an entry without "enabled" counts as enabled.
    // Label "Quit" with enabled false gives "[Quit]".
    if (properties["type"] == "separator") {
      lines.push_back("---");
    } else {
      lines.push_back(properties["enabled"] == "false" ? "[" + properties["label"] + "]" : properties["label"]);
    }
  }
  sd_bus_message_unref(reply);
  return lines;
}

bool PanelClient::Activate(const std::string& item) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r =
      sd_bus_call_method(bus_, item.c_str(), kItemPath, kItemInterface, "Activate", &error, nullptr, "ii", 10, 10);
  sd_bus_error_free(&error);
  return r >= 0;
}

// Fetches the menu path first, so one click takes two calls. In "isvu" the variant uses up two
// arguments, its type "s" and the value "", before the final 0U.
bool PanelClient::Click(const std::string& item, std::int32_t id) {
  const std::string menu = ObjectPath(item, "Menu");
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus_, item.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event", &error, nullptr,
                                   "isvu", id, "clicked", "s", "", 0U);
  sd_bus_error_free(&error);
  return r >= 0;
}

bool PanelClient::HasOwner(const std::string& name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", name.c_str());
  sd_bus_error_free(&error);
  int has = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  return r >= 0 && has;
}

}  // namespace velotrand::testing
