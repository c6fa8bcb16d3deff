/*
 * Turns WinHTTP's asynchronous callbacks into blocking calls that a Context or another thread can
 * cut short. Run starts an operation through start, then sleeps in wait until OnStatus, by way of
 * deliver and complete, fills that operation's slot, or until Close is requested. The mutex guards
 * the handle, the slots and the close flag, and is released before WinHTTP is called. Own must
 * come before Run or Query, which otherwise report a cancelled operation.
 */
#include "net/async_handle_win.h"

#include <utility>

#include "net/winhttp_error_win.h"

namespace velotrand::net {

// Two separate reference counts cover one object. Callers share the outer one, whose deleter
// closes the handle; the inner one frees the memory. shared_from_this yields the inner count,
// because that pointer was made first, so self_ doesn't keep the outer count from reaching zero.
std::shared_ptr<AsyncHandle> AsyncHandle::Make(Kind kind) {
  std::shared_ptr<AsyncHandle> state(new AsyncHandle(kind));
  return std::shared_ptr<AsyncHandle>(state.get(), [state](AsyncHandle* handle) mutable {
    handle->Close();
    state.reset();
  });
}

void AsyncHandle::Own(WinHttpHandle handle) {
  {
    std::lock_guard lock(mu_);
    // Set even when Close came first: the handle closed below still reports its closing to this
    // object, which must be alive then.
    self_ = shared_from_this();
    if (!closeRequested_) {
      handle_ = std::move(handle);
      return;
    }
  }
  handle.reset();
}

void CALLBACK AsyncHandle::OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* state = reinterpret_cast<AsyncHandle*>(context);
  if (!state) return;
  if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    state->deliver(status, info, length);
    return;
  }
  // Declared before the lock so that it is destroyed after it; otherwise the mutex could be freed
  // while still held.
  std::shared_ptr<AsyncHandle> last;  // may end the state's life when this function returns
  std::lock_guard lock(state->mu_);
  last = std::move(state->self_);
}

std::expected<AsyncHandle::Completion, base::Error> AsyncHandle::Run(Slot slot, const base::Context& ctx,
                                                                     std::string_view what, const Call& call) {
  if (ctx.Done()) return std::unexpected(failure(ctx, what, ERROR_WINHTTP_OPERATION_CANCELLED));
  if (const DWORD error = start(slot, call); error != 0) return std::unexpected(failure(ctx, what, error));
  return wait(slot, ctx, what);
}

DWORD AsyncHandle::Query(const Call& call) { return start(std::nullopt, call); }

// Handles are closed outside the lock: WinHTTP may report the closing on the
// closing thread, and that report takes the lock.
void AsyncHandle::Close() {
  WinHttpHandle handle;
  {
    std::lock_guard lock(mu_);
    if (closeRequested_) return;
    closeRequested_ = true;
    // With a call in progress the handle stays in handle_, and start closes it when calling_
    // returns to 0.
    if (calling_ == 0) handle = std::move(handle_);
  }
  cv_.notify_all();
  handle.reset();
}

bool AsyncHandle::Closed() {
  std::lock_guard lock(mu_);
  return closeRequested_;
}

// The handle is never closed while a call uses it: a close that comes meanwhile
// is left to the call's end, which is prompt because the calls only start work.
DWORD AsyncHandle::start(std::optional<Slot> slot, const Call& call) {
  HINTERNET handle = nullptr;
  {
    std::lock_guard lock(mu_);
    if (closeRequested_ || !handle_) return ERROR_WINHTTP_OPERATION_CANCELLED;
    // Cleared before the call, since the completion may arrive on another thread before the call
    // returns and must not be erased.
    if (slot) outcomes_[index(*slot)].reset();
    ++calling_;
    handle = handle_.get();
  }
  DWORD error = call(handle);
  WinHttpHandle closing;
  {
    std::lock_guard lock(mu_);
    if (error == kCompletedAtOnce) {
      error = 0;
      // No callback will fill the slot in this case, so an empty success is stored for wait; its
      // byte count is 0, and the real results are in ReceivedBytes and ReceivedType.
      if (slot) outcomes_[index(*slot)] = Outcome{};
    }
    // If two calls overlap a Close, the first to end takes calling_ from 2 to 1 and leaves the
    // handle; the second reaches 0 and closes it.
    if (--calling_ == 0 && closeRequested_) closing = std::move(handle_);
  }
  closing.reset();
  return error;
}

std::expected<AsyncHandle::Completion, base::Error> AsyncHandle::wait(Slot slot, const base::Context& ctx,
                                                                      std::string_view what) {
  auto subscription = ctx.OnDone([this] { Close(); });
  std::optional<Outcome> outcome;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return outcomes_[index(slot)].has_value() || closeRequested_; });
    outcome = std::exchange(outcomes_[index(slot)], std::nullopt);
  }
  // A completion that arrived before the wake-up wins over a simultaneous close.
  if (outcome && outcome->error == 0) return outcome->completion;
  return std::unexpected(failure(ctx, what, outcome ? outcome->error : ERROR_WINHTTP_OPERATION_CANCELLED));
}

// The Context's reason is checked first because its end also closes the handle, and would
// otherwise be reported as a plain closed connection. Call without mu_ held, as Closed locks it.
base::Error AsyncHandle::failure(const base::Context& ctx, std::string_view what, DWORD error) {
  if (auto reason = ctx.Err()) return base::Error::Wrap(std::string(what) + ": " + reason->Message(), *reason);
  if (Closed()) return base::Error(std::string(what) + ": la conexión está cerrada");
  return WinHttpError(what, error);
}

void AsyncHandle::complete(Slot slot, DWORD error, Completion completion) {
  {
    std::lock_guard lock(mu_);
    outcomes_[index(slot)] = Outcome{error, completion};
  }
  // Waiters on both slots share cv_, so all are woken and each checks its own slot.
  cv_.notify_all();
}

void AsyncHandle::deliver(DWORD status, void* info, DWORD length) {
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: complete(Slot::kMain, 0, {}); break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: complete(Slot::kMain, 0, {.bytes = *static_cast<DWORD*>(info)}); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (kind_ == Kind::kWebSocket) {
        const auto* received = static_cast<WINHTTP_WEB_SOCKET_STATUS*>(info);
        complete(Slot::kMain, 0, {received->dwBytesTransferred, received->eBufferType});
      } else {
        complete(Slot::kMain, 0, {.bytes = length});
      }
      break;
    case WINHTTP_CALLBACK_STATUS_SHUTDOWN_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE: complete(Slot::kShutdown, 0, {}); break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: deliverError(info); break;
    default: break;
  }
}

void AsyncHandle::deliverError(void* info) {
  if (kind_ == Kind::kRequest) {
    const auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
    // An error of 0 means success in an Outcome, so a failure reported without a code gets a
    // nonzero one.
    complete(Slot::kMain, result->dwError ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, {});
    return;
  }
  const auto* result = static_cast<WINHTTP_WEB_SOCKET_ASYNC_RESULT*>(info);
  const DWORD error = result->AsyncResult.dwError ? result->AsyncResult.dwError : ERROR_WINHTTP_INTERNAL_ERROR;
  switch (result->Operation) {
    case WINHTTP_WEB_SOCKET_RECEIVE_OPERATION: complete(Slot::kMain, error, {}); break;
    case WINHTTP_WEB_SOCKET_SHUTDOWN_OPERATION:
    case WINHTTP_WEB_SOCKET_CLOSE_OPERATION: complete(Slot::kShutdown, error, {}); break;
    default: break;
  }
}

}  // namespace velotrand::net
