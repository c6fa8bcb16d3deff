#pragma once

// One owned reference to a COM object declared as a plain C structure: an object
// whose first member, lpVtbl, is its table of functions with IUnknown's AddRef and
// Release. Only Windows files include this header.

#include <utility>

namespace velotrand::page_window {

template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : object_(other.detach()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) attach(other.detach());
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  // Takes over a reference the caller holds already, such as a new object's first one.
  static ComPtr Adopt(Interface* object) {
    ComPtr held;
    held.object_ = object;
    return held;
  }

  // Adds a reference of its own to a borrowed object.
  static ComPtr Share(Interface* object) {
    if (object != nullptr) object->lpVtbl->AddRef(object);
    return Adopt(object);
  }

  Interface* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Lets the reference go, if there is one.
  void reset() noexcept { attach(nullptr); }

  // For a call that hands a new reference out through a pointer: the one held so far
  // is let go first.
  Interface** put() noexcept {
    reset();
    return &object_;
  }

 private:
  Interface* detach() noexcept { return std::exchange(object_, nullptr); }

  void attach(Interface* object) noexcept {
    Interface* old = std::exchange(object_, object);
    if (old != nullptr) old->lpVtbl->Release(old);
  }

  Interface* object_ = nullptr;
};

}  // namespace velotrand::page_window
