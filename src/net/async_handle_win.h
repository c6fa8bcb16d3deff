#pragma once

#include <windows.h>
#include <winhttp.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/winhttp_handle_win.h"

namespace velotrand::net {

// One WinHTTP request or WebSocket handle of an asynchronous session. The
// thread that starts an operation waits for its completion here; the end of
// that wait's Context, or Close from any thread, closes the handle, which
// makes the pending operation fail. The state outlives its last owner until
// WinHTTP reports the handle closed, because a pending operation may still
// write into the buffers kept here.
class AsyncHandle : public std::enable_shared_from_this<AsyncHandle> {
 public:
  enum class Kind { kRequest, kWebSocket };
  // Where an operation's completion is kept: the request's steps and the
  // WebSocket's receives go to kMain, the WebSocket's close frame to kShutdown.
  enum class Slot { kMain, kShutdown };
  struct Completion {
    DWORD bytes = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE bufferType = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
  };
  // Starts an operation: 0 when its completion will be reported, kCompletedAtOnce
  // when it has already completed, else a Windows error code.
  using Call = std::function<DWORD(HINTERNET)>;
  static constexpr DWORD kCompletedAtOnce = ~DWORD{0};

  // The state before its handle exists, so that ContextValue can be given to WinHTTP.
  static std::shared_ptr<AsyncHandle> Make(Kind kind);
  // Installed on a session; every handle made under it reports here.
  static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info, DWORD length);

  DWORD_PTR ContextValue() { return reinterpret_cast<DWORD_PTR>(this); }
  // Takes `handle`, whose context value is ContextValue(); Close closes it.
  void Own(WinHttpHandle handle);

  // Starts `call` and waits for its completion. Fails when the start or the
  // completion fails, when the handle is closed, or when `ctx` ends (the
  // error then wraps the Context's reason).
  std::expected<Completion, base::Error> Run(Slot slot, const base::Context& ctx, std::string_view what,
                                             const Call& call);
  // Runs a call that completes at once (a query), unless the handle is closed.
  DWORD Query(const Call& call);
  void Close();
  bool Closed();

  // Memory that stays valid until the handle has closed, for WinHTTP to read or write.
  std::vector<char>& Buffer(Slot slot) { return buffers_[index(slot)]; }
  // Places for the results that a WebSocket receive also writes when it completes at once.
  DWORD* ReceivedBytes() { return &receivedBytes_; }
  WINHTTP_WEB_SOCKET_BUFFER_TYPE* ReceivedType() { return &receivedType_; }

 private:
  AsyncHandle(Kind kind) : kind_(kind) {}
  static std::size_t index(Slot slot) { return static_cast<std::size_t>(slot); }
  DWORD start(std::optional<Slot> slot, const Call& call);
  std::expected<Completion, base::Error> wait(Slot slot, const base::Context& ctx, std::string_view what);
  base::Error failure(const base::Context& ctx, std::string_view what, DWORD error);
  void complete(Slot slot, DWORD error, Completion completion);
  void deliver(DWORD status, void* info, DWORD length);
  void deliverError(void* info);

  const Kind kind_;
  std::mutex mu_;
  std::condition_variable cv_;
  WinHttpHandle handle_;
  bool closeRequested_ = false;
  bool handleClosed_ = false;
  int calling_ = 0;  // calls that are using the handle right now
  struct Outcome {
    DWORD error = 0;
    Completion completion;
  };
  std::array<std::optional<Outcome>, 2> outcomes_;
  std::array<std::vector<char>, 2> buffers_;
  DWORD receivedBytes_ = 0;
  WINHTTP_WEB_SOCKET_BUFFER_TYPE receivedType_ = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
  std::shared_ptr<AsyncHandle> self_;  // dropped when WinHTTP reports the handle closed
};

// The shared owner of an AsyncHandle: releasing the last copy closes the handle.
using AsyncHandlePtr = std::shared_ptr<AsyncHandle>;

}  // namespace velotrand::net
