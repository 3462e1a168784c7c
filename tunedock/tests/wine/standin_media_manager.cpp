// A stand-in for the system media session manager, for the Wine tier (Wine has none): a
// WinRT in-process server that the test registers in the prefix under the manager's class
// name, so that tunedock.exe's engine, and with it the keyboard hook, can start. Test code,
// never installed. It shares the program's own declarations of the interfaces, so it can
// show that the program obtains the manager as it means to, not that those declarations
// match Windows.
//
// TUNEDOCK_STANDIN_MANAGER (read in the program that loads it) chooses how RequestAsync
// answers:
//   ready   (or unset) an operation already completed with a manager
//   later   an operation that completes 300 ms later, from a thread of the stand-in's own
//   error   an operation that ends in the error E_ACCESSDENIED

#include <windows.h>
// After windows.h, which these need.
#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows/media_manager.hpp"

namespace media = tunedock::platform::win::media;

namespace {

// Not in mingw's winerror.h.
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);

constexpr IID kIidInspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
constexpr IID kIidActivationFactory = {
    0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Reference counting.
template <class Self>
struct Counted {
  std::atomic<ULONG> refs{1};
  ULONG add() { return ++refs; }
  ULONG release(Self* self) {
    const ULONG left = --refs;
    if (left == 0) delete self;
    return left;
  }
};

// The IInspectable methods of interface I that nobody here is asked for.
template <class I>
struct Inspectable : I {
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }
};

class Manager final : public Inspectable<IInspectable>, Counted<Manager> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == kIidInspectable || iid == media::kIidManager) {
      *out = static_cast<IInspectable*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }
};

class Operation final : public Inspectable<media::IManagerOperation>,
                        public Inspectable<IAsyncInfo>,
                        Counted<Operation> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == kIidInspectable || iid == media::kIidManagerOperation) {
      *out = static_cast<media::IManagerOperation*>(this);
    } else if (iid == media::kIidAsyncInfo) {
      *out = static_cast<IAsyncInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  // A handler given after the end is called at once, as WinRT does.
  HRESULT STDMETHODCALLTYPE put_Completed(media::IManagerCompletedHandler* handler) override {
    AsyncStatus now;
    {
      std::lock_guard lk(mu_);
      if (handler_) return kIllegalDelegateAssignment;
      handler->AddRef();
      handler_ = handler;
      now = status_;
    }
    if (now != Started) call_handler(now);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(media::IManagerCompletedHandler** handler) override {
    std::lock_guard lk(mu_);
    *handler = handler_;
    if (handler_) handler_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetResults(IInspectable** manager) override {
    std::lock_guard lk(mu_);
    if (status_ != Completed) return kIllegalMethodCall;
    *manager = new Manager;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
    std::lock_guard lk(mu_);
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
    std::lock_guard lk(mu_);
    *code = error_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

  // Ends the operation and calls the handler, if one was given.
  void finish(AsyncStatus status, HRESULT error) {
    {
      std::lock_guard lk(mu_);
      status_ = status;
      error_ = error;
    }
    call_handler(status);
  }

 private:
  ~Operation() {
    if (handler_) handler_->Release();
  }
  friend struct Counted<Operation>;

  void call_handler(AsyncStatus status) {
    media::IManagerCompletedHandler* handler;
    {
      std::lock_guard lk(mu_);
      if (!handler_ || called_) return;
      called_ = true;
      handler = handler_;
      handler->AddRef();
    }
    handler->Invoke(this, status);
    handler->Release();
  }

  std::mutex mu_;
  AsyncStatus status_ = Started;
  HRESULT error_ = S_OK;
  media::IManagerCompletedHandler* handler_ = nullptr;
  bool called_ = false;
};

class Factory final : public Inspectable<IActivationFactory>,
                      public Inspectable<media::IManagerStatics>,
                      Counted<Factory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == kIidInspectable || iid == kIidActivationFactory) {
      *out = static_cast<IActivationFactory*>(this);
    } else if (iid == media::kIidManagerStatics) {
      *out = static_cast<media::IManagerStatics*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE RequestAsync(media::IManagerOperation** operation) override {
    auto* op = new Operation;
    const char* mode = std::getenv("TUNEDOCK_STANDIN_MANAGER");
    const std::string how = mode ? mode : "ready";
    if (how == "later") {
      op->AddRef();
      std::thread([op] {
        Sleep(300);
        op->finish(Completed, S_OK);
        op->Release();
      }).detach();
    } else if (how == "error") {
      op->finish(Error, E_ACCESSDENIED);
    } else {
      op->finish(Completed, S_OK);
    }
    *operation = op;
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, IActivationFactory** out) {
  UINT32 length = 0;
  const wchar_t* name = WindowsGetStringRawBuffer(class_id, &length);
  if (std::wstring(name, length) != media::kManagerClass) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  *out = new Factory;
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
  return S_FALSE;
}
