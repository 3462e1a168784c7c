// The system media session manager, obtained as the engine's start asks for it. The
// sessions themselves are not read yet on Windows: the manager answers an empty list and
// every call on a session finds none.

#include "platform/media_sessions.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>

#include "platform/windows/media_manager.hpp"
#include "platform/windows/win_util.hpp"

namespace tunedock::platform {

using Microsoft::WRL::ComPtr;
namespace media = win::media;

namespace {

using Opened = Pending<std::shared_ptr<MediaSessions>>;

class WinMediaSessions final : public MediaSessions {
 public:
  explicit WinMediaSessions(ComPtr<IInspectable> manager) : manager_(std::move(manager)) {}

  Pending<SessionList> list() override {
    SessionList out;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    out.now_file_time = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return Pending<SessionList>::ready(std::move(out));
  }
  Pending<StatusAnswer> status(const std::string&) override {
    return Pending<StatusAnswer>::ready(StatusAnswer{});
  }
  Pending<CallAnswer> play(const std::string&) override { return none(); }
  Pending<CallAnswer> pause(const std::string&) override { return none(); }
  Pending<CallAnswer> skip_next(const std::string&) override { return none(); }
  Pending<CallAnswer> skip_previous(const std::string&) override { return none(); }
  Pending<CallAnswer> change_position(const std::string&, std::int64_t) override { return none(); }
  Pending<CallAnswer> change_rate(const std::string&, double) override { return none(); }
  Pending<std::optional<Thumbnail>> thumbnail(const std::string&, std::uint64_t) override {
    return Pending<std::optional<Thumbnail>>::ready(std::nullopt);
  }

 private:
  static Pending<CallAnswer> none() { return Pending<CallAnswer>::ready(CallAnswer::NoSession); }

  ComPtr<IInspectable> manager_;
};

// The manager an operation that has completed holds; a null one is no manager.
Opened::Result take_manager(media::IManagerOperation* op) {
  ComPtr<IInspectable> manager;
  const HRESULT hr = op->GetResults(manager.GetAddressOf());
  if (FAILED(hr)) return Opened::Result(std::in_place_index<1>, win::hresult_error(hr));
  std::shared_ptr<MediaSessions> out;
  if (manager) out = std::make_shared<WinMediaSessions>(std::move(manager));
  return Opened::Result(std::in_place_index<0>, std::move(out));
}

// The result of an operation that ended as `status`.
Opened::Result result_of(media::IManagerOperation* op, AsyncStatus status) {
  if (status == Completed) return take_manager(op);
  HRESULT code = E_FAIL;
  ComPtr<IAsyncInfo> info;
  if (SUCCEEDED(
          op->QueryInterface(media::kIidAsyncInfo, reinterpret_cast<void**>(info.GetAddressOf()))))
    info->get_ErrorCode(&code);
  if (status == Canceled)
    code = E_ABORT;
  else if (SUCCEEDED(code))
    code = E_FAIL;
  return Opened::Result(std::in_place_index<1>, win::hresult_error(code));
}

// Completes the pending answer when the system calls it back, on whatever thread the
// operation completes on (it is agile: no apartment needs to marshal the call).
class CompletedHandler final : public media::IManagerCompletedHandler {
 public:
  explicit CompletedHandler(Completion<std::shared_ptr<MediaSessions>> done)
      : done_(std::move(done)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == media::kIidManagerCompletedHandler ||
        iid == media::kIidAgileObject) {
      *out = static_cast<media::IManagerCompletedHandler*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(media::IManagerOperation* op, AsyncStatus status) override {
    if (op) done_.complete(result_of(op, status));
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  Completion<std::shared_ptr<MediaSessions>> done_;
};

}  // namespace

Pending<std::shared_ptr<MediaSessions>> open_media_sessions() {
  // A thread already in another apartment goes on as it is.
  (void)RoInitialize(RO_INIT_MULTITHREADED);
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  HRESULT hr = WindowsCreateStringReference(
      media::kManagerClass, static_cast<UINT32>(wcslen(media::kManagerClass)), &header, &name);
  if (FAILED(hr)) return Opened::failed(win::hresult_error(hr));
  ComPtr<media::IManagerStatics> statics;
  hr = RoGetActivationFactory(name, media::kIidManagerStatics,
                              reinterpret_cast<void**>(statics.GetAddressOf()));
  if (hr == CO_E_NOTINITIALIZED) {
    CO_MTA_USAGE_COOKIE cookie{};
    (void)CoIncrementMTAUsage(&cookie);
    hr = RoGetActivationFactory(name, media::kIidManagerStatics,
                                reinterpret_cast<void**>(statics.GetAddressOf()));
  }
  if (FAILED(hr)) return Opened::failed(win::hresult_error(hr));
  ComPtr<media::IManagerOperation> op;
  hr = statics->RequestAsync(op.GetAddressOf());
  if (FAILED(hr)) return Opened::failed(win::hresult_error(hr));
  if (!op) return Opened::ready(nullptr);

  ComPtr<IAsyncInfo> info;
  AsyncStatus status = Started;
  if (SUCCEEDED(
          op->QueryInterface(media::kIidAsyncInfo, reinterpret_cast<void**>(info.GetAddressOf()))))
    info->get_Status(&status);
  if (status != Started) {
    auto result = result_of(op.Get(), status);
    if (result.index() == 0) return Opened::ready(std::get<0>(std::move(result)));
    return Opened::failed(std::get<1>(std::move(result)));
  }
  // Not done yet: the handler completes the answer, which the engine waits for as long as
  // it is willing to.
  auto [done, pending] = make_pending<std::shared_ptr<MediaSessions>>();
  ComPtr<media::IManagerCompletedHandler> handler;
  handler.Attach(new CompletedHandler(std::move(done)));
  hr = op->put_Completed(handler.Get());
  if (FAILED(hr)) return Opened::failed(win::hresult_error(hr));
  return std::move(pending);
}

}  // namespace tunedock::platform
