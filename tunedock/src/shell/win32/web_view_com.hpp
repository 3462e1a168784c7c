#pragma once
// What the web view's files share that needs the SDK's header: references to the
// runtime's objects, the small COM objects of the shell's own (mingw has no WRL), and the
// handlers that never let an exception out into the runtime. Only the web view's files
// (web_view*.cpp) include it: the SDK's header costs some 4 s and 230 MB to compile.

#include <windows.h>
// After windows.h.
#include <objbase.h>
// After windows.h and objbase.h, which it needs.
#include <WebView2.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "velmora/log.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace tunedock::shell::win32::webview2 {

inline const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::shell");
  return l;
}

using velmora::win::wide;

inline std::string narrow(const wchar_t* s) {
  return s ? velmora::win::narrow(s) : std::string();
}

inline std::string hr_text(HRESULT hr) {
  return fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
}

// A string the runtime allocated, freed with CoTaskMemFree.
inline void free_co_string(LPWSTR p) noexcept {
  CoTaskMemFree(p);
}
struct CoString : velmora::win::Owned<velmora::win::kind::NullEmpty<LPWSTR, &free_co_string>> {
  LPWSTR* out() { return put(); }
  std::string utf8() const { return narrow(get()); }
};

// One reference to a COM object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(Ref o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { reset(); }
  // Takes over a reference the caller owns.
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference to a borrowed pointer.
  static Ref borrow(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The object's interface `iid` (of type U), or empty.
  template <class U>
  Ref<U> as(const IID& iid) const {
    Ref<U> r;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(r.out()));
    return r;
  }

 private:
  T* p_ = nullptr;
};

// The reference counting of the small COM objects below.
template <class I>
class ComObject : public I {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// A completion or event handler of the runtime's: calls `fn`, and never lets an exception
// out into the runtime.
template <class I, class... Args>
class Handler final : public ComObject<I> {
 public:
  Handler(const IID& iid, std::function<void(Args...)> fn)
      : ComObject<I>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      if (fn_) fn_(args...);
    } catch (const std::exception& e) {
      lg()->error("a web view's event failed: {}", e.what());
    } catch (...) {
      lg()->error("a web view's event failed");
    }
    return S_OK;
  }

 private:
  std::function<void(Args...)> fn_;
};

template <class I, class... Args>
Ref<I> handler(const IID& iid, std::type_identity_t<std::function<void(Args...)>> fn) {
  return Ref<I>::adopt(new Handler<I, Args...>(iid, std::move(fn)));
}

// A copy of `s` the runtime frees with CoTaskMemFree; null when there is no memory.
inline LPWSTR co_string(std::wstring_view s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (!p) return nullptr;
  std::copy(s.begin(), s.end(), p);
  p[s.size()] = L'\0';
  return p;
}

// `fn`, called only while `life` (its owner's) is there: the runtime may still complete a
// call of an object that has gone.
template <class F>
auto guarded(const std::shared_ptr<char>& life, F fn) {
  return [w = std::weak_ptr<char>(life), fn = std::move(fn)](auto... args) {
    if (!w.expired()) fn(args...);
  };
}

}  // namespace tunedock::shell::win32::webview2
