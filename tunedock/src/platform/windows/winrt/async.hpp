#pragma once
// Waiting for the Windows Runtime's asynchronous operations without its projection: the
// Completed handler, an operation's status and outcome, a bounded wait on the calling
// thread, and an answer given at once or from the handler, whichever comes.

#include <windows.h>
// After windows.h, which these need.
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/media_sessions.hpp"
#include "platform/windows/win_util.hpp"
#include "platform/windows/winrt/media_api_types.hpp"

namespace tunedock::platform::win::media_api {

using Microsoft::WRL::ComPtr;

// IAgileObject, declared here so that no GUID library is needed.
inline constexpr IID kIidAgileObject = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

// A result that should have been an object and was null.
inline constexpr HRESULT kNullResult = E_POINTER;
// An operation that did not complete within our limit.
inline constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

using Clock = std::chrono::steady_clock;

inline DWORD remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// The handler the system calls when an operation ends; it passes the operation and its
// status on to `fn`, on the thread that completed it.
template <class T>
class OnCompleted final : public OpHandler<T> {
 public:
  using Fn = std::function<void(Op<T>*, AsyncStatus)>;
  explicit OnCompleted(Fn fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(OpHandler<T>) || iid == kIidAgileObject) {
      *out = static_cast<OpHandler<T>*>(this);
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
  HRESULT STDMETHODCALLTYPE Invoke(Op<T>* op, AsyncStatus status) override {
    fn_(op, status);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  Fn fn_;
};

template <class T>
ComPtr<IAsyncInfo> async_info(Op<T>* op) {
  ComPtr<IAsyncInfo> info;
  (void)op->QueryInterface(kIidAsyncInfo, reinterpret_cast<void**>(info.GetAddressOf()));
  return info;
}

// The operation's status now; Started when it cannot be told.
template <class T>
AsyncStatus status_of(Op<T>* op) {
  AsyncStatus status = Started;
  if (auto info = async_info(op)) {
    if (FAILED(info->get_Status(&status))) status = Started;
  }
  return status;
}

// S_OK for an operation that ended as Completed, else the error it ended with.
template <class T>
HRESULT outcome(Op<T>* op, AsyncStatus status) {
  if (status == Completed) return S_OK;
  if (status == Canceled) return E_ABORT;
  HRESULT code = E_FAIL;
  if (auto info = async_info(op)) {
    if (FAILED(info->get_ErrorCode(&code))) code = E_FAIL;
  }
  return FAILED(code) ? code : E_FAIL;
}

// What a waiting thread and the handler share; the event lives as long as either does.
struct WaitState {
  win::UniqueHandle event;
  std::atomic<AsyncStatus> status{Started};
};

// Waits until the operation ends or the deadline passes (then it is cancelled); S_OK when
// it completed, else why not.
template <class T>
HRESULT await_op(Op<T>* op, Clock::time_point deadline) {
  if (!op) return kNullResult;
  AsyncStatus status = status_of(op);
  if (status == Started) {
    auto state = std::make_shared<WaitState>();
    state->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!state->event) return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<OpHandler<T>> handler;
    handler.Attach(new OnCompleted<T>([state](Op<T>*, AsyncStatus s) {
      state->status = s;
      SetEvent(state->event.get());
    }));
    const HRESULT hr = op->put_Completed(handler.Get());
    if (FAILED(hr)) return hr;
    if (WaitForSingleObject(state->event.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
      if (auto info = async_info(op)) (void)info->Cancel();
      return kTimedOut;
    }
    status = state->status;
  }
  return outcome(op, status);
}

// Waits for the operation and takes its result; a null object is a failure.
template <class T, class R>
HRESULT await_result(Op<T>* op, Clock::time_point deadline, R* result) {
  HRESULT hr = await_op(op, deadline);
  if (FAILED(hr)) return hr;
  hr = op->GetResults(result);
  if constexpr (std::is_pointer_v<R>) {
    if (SUCCEEDED(hr) && !*result) hr = kNullResult;
  }
  return hr;
}

// The answer of an operation that was started: at once when it has already ended, else
// from its Completed handler, on whatever thread the system completes it. `take` makes
// the answer of the ended operation and its status.
template <class A, class T, class Take>
Pending<A> pending_answer(ComPtr<Op<T>> op, Take take) {
  if (!op) return Pending<A>::failed(hresult_error(kNullResult));
  const AsyncStatus status = status_of(op.Get());
  auto [done, pending] = make_pending<A>();
  if (status != Started) {
    done.complete(take(op.Get(), status));
    return std::move(pending);
  }
  ComPtr<OpHandler<T>> handler;
  handler.Attach(new OnCompleted<T>(
      [done, take](Op<T>* ended, AsyncStatus s) { done.complete(take(ended, s)); }));
  const HRESULT hr = op->put_Completed(handler.Get());
  if (FAILED(hr)) return Pending<A>::failed(hresult_error(hr));
  return std::move(pending);
}

}  // namespace tunedock::platform::win::media_api
