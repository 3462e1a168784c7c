#pragma once
// Owned system objects: one holder, move-only, that frees what it holds in the way its
// kind is freed, and one name for each kind the programs free.

#include <windows.h>
// After windows.h, which it needs.
#include <winstring.h>

#include <utility>

namespace velmora::win {

// Holds one object of `Kind` (which names its `Type`, its `empty()` value, whether a value
// holds an object, and how one is freed) and frees it when destroyed or replaced.
template <class Kind>
class Owned {
 public:
  using Type = typename Kind::Type;

  Owned() noexcept = default;
  explicit Owned(Type value) noexcept : value_(value) {}
  Owned(Owned&& other) noexcept : value_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  Type get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return Kind::holds(value_); }

  // Gives the object up to the caller, who frees it from now on.
  Type release() noexcept { return std::exchange(value_, Kind::empty()); }
  // Frees the object held (if any) and holds `value` instead.
  void reset(Type value = Kind::empty()) noexcept {
    const Type old = std::exchange(value_, value);
    if (Kind::holds(old)) Kind::free(old);
  }
  // For a call that hands a new object out through a pointer: frees the one held first.
  Type* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Type value_ = Kind::empty();
};

namespace kind {

// A kind whose empty value is null.
template <class T, auto Free>
struct NullEmpty {
  using Type = T;
  static constexpr Type empty() noexcept { return nullptr; }
  static bool holds(Type value) noexcept { return value != nullptr; }
  static void free(Type value) noexcept { Free(value); }
};

// A kernel object. Some calls answer a failure with null, others (files, pipes, snapshots)
// with INVALID_HANDLE_VALUE: neither is held.
struct Kernel {
  using Type = HANDLE;
  static Type empty() noexcept { return nullptr; }
  static bool holds(Type value) noexcept { return value && value != INVALID_HANDLE_VALUE; }
  static void free(Type value) noexcept { CloseHandle(value); }
};

// The system's own frees, as functions of this program (the system's are imported, and
// an imported function's address is not a constant).
inline void free_window(HWND w) noexcept {
  DestroyWindow(w);
}
inline void free_icon(HICON icon) noexcept {
  DestroyIcon(icon);
}
inline void free_menu(HMENU menu) noexcept {
  DestroyMenu(menu);
}
inline void free_gdi(HGDIOBJ object) noexcept {
  DeleteObject(object);
}
inline void free_key(HKEY key) noexcept {
  RegCloseKey(key);
}
inline void free_local(void* p) noexcept {
  LocalFree(p);
}
inline void free_hstring(HSTRING s) noexcept {
  WindowsDeleteString(s);
}

}  // namespace kind

using UniqueHandle = Owned<kind::Kernel>;
using UniqueWindow = Owned<kind::NullEmpty<HWND, &kind::free_window>>;
using UniqueIcon = Owned<kind::NullEmpty<HICON, &kind::free_icon>>;
using UniqueMenu = Owned<kind::NullEmpty<HMENU, &kind::free_menu>>;
// A font, bitmap or other object of the graphics device interface.
template <class T>
using UniqueGdi = Owned<kind::NullEmpty<T, &kind::free_gdi>>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueKey = Owned<kind::NullEmpty<HKEY, &kind::free_key>>;
// Memory the system allocated for the caller to free with LocalFree (a message, a SID's
// text, a security descriptor).
template <class T>
using LocalMemory = Owned<kind::NullEmpty<T*, &kind::free_local>>;
using UniqueSecurityDescriptor = LocalMemory<void>;
using UniqueHString = Owned<kind::NullEmpty<HSTRING, &kind::free_hstring>>;

}  // namespace velmora::win
