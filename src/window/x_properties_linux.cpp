/*
 * Reads window properties and turns them into numbers or UTF-8 text. Every read goes through one
 * helper that fills a self-freeing holder; the callers then check the item format before they
 * touch the bytes. Text is decoded according to the type the property itself declares.
 */
#include "window/x_properties_linux.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "base/utf.h"

namespace velotrand::window {

namespace {

// Longest property read, in 32-bit units.
constexpr long kMaxLength = 1 << 16;

// Owns the buffer Xlib allocated. Pass it by reference: a copy would free the same data twice.
struct rawProperty {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;

  ~rawProperty() {
    if (data) XFree(data);
  }
};

bool readProperty(Display* display, Window window, Atom property, Atom type, rawProperty& out) {
  if (property == None) return false;
  unsigned long after = 0;
  // The length is in 32-bit units whatever the format, so at most 65536 × 4 = 262144 bytes arrive.
  const int status = XGetWindowProperty(display, window, property, 0, kMaxLength, False, type, &out.type, &out.format,
                                        &out.count, &after, &out.data);
  return status == Success && out.type != None && out.data != nullptr;
}

// A Latin-1 byte equals its Unicode code point: 0xF1 is U+00F1 (ñ), two bytes in UTF-8.
std::string latin1(const unsigned char* data, unsigned long count) {
  std::string out;
  for (unsigned long i = 0; i < count; ++i) base::AppendUtf8(out, data[i]);
  return out;
}

std::string converted(Display* display, const rawProperty& raw) {
  XTextProperty text{raw.data, raw.type, raw.format, raw.count};
  char** list = nullptr;
  int count = 0;
  std::string out;
  // A positive result counts characters that could not be converted, and the list is still usable;
  // only negative results are errors.
  if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
  }
  return base::ValidUtf8(out);
}

}  // namespace

Atom ExistingAtom(Display* display, const char* name) { return XInternAtom(display, name, True); }

std::vector<unsigned long> Property32(Display* display, Window window, Atom property, Atom type) {
  rawProperty raw;
  if (!readProperty(display, window, property, type, raw) || raw.format != 32) return {};
  // Xlib delivers 32-bit items as C longs, 8 bytes each on 64-bit Linux, so they cannot be read as
  // uint32_t.
  const auto* items = reinterpret_cast<const unsigned long*>(raw.data);
  return std::vector<unsigned long>(items, items + raw.count);
}

unsigned long Property32First(Display* display, Window window, Atom property, Atom type) {
  const std::vector<unsigned long> items = Property32(display, window, property, type);
  return items.empty() ? 0 : items.front();
}

std::optional<std::string> TextProperty(Display* display, Window window, Atom property) {
  rawProperty raw;
  if (!readProperty(display, window, property, AnyPropertyType, raw) || raw.format != 8) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(raw.data);
  // If the atom does not exist this compares with None, which readProperty has already ruled out
  // as a type.
  if (raw.type == ExistingAtom(display, "UTF8_STRING")) return base::ValidUtf8(std::string_view(bytes, raw.count));
  if (raw.type == XA_STRING) return latin1(raw.data, raw.count);
  return converted(display, raw);
}

}  // namespace velotrand::window
