#pragma once

// Owning holders of Windows handles. Only Windows files include this header.

#include <windows.h>

#include <utility>

namespace velotrand::base {

// Owns one handle and gives it back through `Close` once. `Invalid` returns the value
// that stands for no handle: what the creating call returns when it fails.
template <class Handle, Handle (*Invalid)(), auto Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Invalid(); }

  // Gives the handle up without closing it.
  Handle release() noexcept { return std::exchange(handle_, Invalid()); }

  // Closes the handle held, if any, and takes `handle`.
  void reset(Handle handle = Invalid()) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != Invalid()) Close(old);
  }

  // Closes the handle held (there must be one) and returns what `Close` returns, for
  // callers that check whether the close itself worked.
  auto close() noexcept { return Close(release()); }

 private:
  Handle handle_ = Invalid();
};

template <class Handle>
constexpr Handle nullHandle() {
  return nullptr;
}

inline HANDLE invalidHandleValue() { return INVALID_HANDLE_VALUE; }

// A kernel object from a call that returns null on failure (CreateProcessW's process
// and thread, events, mutexes).
using UniqueKernelHandle = UniqueHandle<HANDLE, &nullHandle<HANDLE>, &::CloseHandle>;

// A file from CreateFileW, which returns INVALID_HANDLE_VALUE on failure.
using UniqueFileHandle = UniqueHandle<HANDLE, &invalidHandleValue, &::CloseHandle>;

// An open registry key.
using UniqueRegKey = UniqueHandle<HKEY, &nullHandle<HKEY>, &::RegCloseKey>;

}  // namespace velotrand::base
