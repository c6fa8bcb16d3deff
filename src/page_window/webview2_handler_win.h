#pragma once

// The callback objects this program hands to the WebView2 runtime: completion and
// event handlers. Each is a COM object with a thread-safe count whose QueryInterface
// answers IUnknown and the handler's own interface (the runtime asks for the latter),
// and whose one method, Invoke, calls a function of this program.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

#include "base/log.h"
#include "page_window/com_ptr_win.h"

namespace velotrand::page_window {

// `Interface` is the handler's structure, `Table` its table of functions (IUnknown's
// three, then Invoke taking `Arguments`), `Iid` its identifier.
template <class Interface, class Table, const GUID& Iid, class... Arguments>
class Handler : public Interface {
 public:
  using Call = std::function<void(Arguments...)>;

  // A new handler that calls `call`; the caller holds its one reference.
  static ComPtr<Interface> Make(Call call) { return ComPtr<Interface>::Adopt(new Handler(std::move(call))); }

 private:
  explicit Handler(Call call) : call_(std::move(call)) { this->lpVtbl = &kTable; }

  static Handler* self(Interface* handler) { return static_cast<Handler*>(handler); }

  static HRESULT STDMETHODCALLTYPE queryInterface(Interface* handler, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
      *out = handler;
      addRef(handler);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE addRef(Interface* handler) { return ++self(handler)->references_; }
  static ULONG STDMETHODCALLTYPE release(Interface* handler) {
    const ULONG left = --self(handler)->references_;
    if (left == 0) delete self(handler);
    return left;
  }
  // Nothing may be thrown back into the runtime.
  static HRESULT STDMETHODCALLTYPE invoke(Interface* handler, Arguments... arguments) {
    try {
      self(handler)->call_(arguments...);
      return S_OK;
    } catch (const std::exception& e) {
      base::Logf("WebView2: error en una llamada del runtime: %v", e.what());
    } catch (...) {
      base::Log("WebView2: error desconocido en una llamada del runtime");
    }
    return E_UNEXPECTED;
  }

  static constexpr Table kTable = {queryInterface, addRef, release, invoke};

  std::atomic<ULONG> references_{1};
  const Call call_;
};

}  // namespace velotrand::page_window
