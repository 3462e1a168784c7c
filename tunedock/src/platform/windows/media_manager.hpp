#pragma once
// The WinRT interfaces of the system media session manager that obtaining it takes,
// declared here: mingw-w64 ships no header for Windows.Media.Control, and its
// windows.foundation.h, which declares the asynchronous operations, does not compile as
// C++. The manager's own IIDs come from the runtime class's metadata; those of the two
// generic instantiations from the WinRT rule for parameterized interfaces (a name-based
// SHA-1 UUID of the instantiation's type signature). Each interface lists its methods in
// vtable order after IInspectable's (IUnknown's for the handler).

#include <windows.h>
// After windows.h, which these need.
#include <asyncinfo.h>
#include <inspectable.h>

namespace tunedock::platform::win::media {

inline constexpr wchar_t kManagerClass[] =
    L"Windows.Media.Control.GlobalSystemMediaTransportControlsSessionManager";

// IGlobalSystemMediaTransportControlsSessionManagerStatics
inline constexpr IID kIidManagerStatics = {
    0x2050c4ee, 0x11a0, 0x57de, {0xae, 0xd7, 0xc9, 0x7c, 0x70, 0x33, 0x82, 0x45}};
// IGlobalSystemMediaTransportControlsSessionManager
inline constexpr IID kIidManager = {
    0xcace8eac, 0xe86e, 0x504a, {0xab, 0x31, 0x5f, 0xf8, 0xff, 0x1b, 0xce, 0x49}};
// IAsyncOperation<GlobalSystemMediaTransportControlsSessionManager>
inline constexpr IID kIidManagerOperation = {
    0x3eec115e, 0x7346, 0x5c27, {0x8c, 0x5f, 0xda, 0x78, 0x51, 0x4a, 0x27, 0x7b}};
// AsyncOperationCompletedHandler<GlobalSystemMediaTransportControlsSessionManager>
inline constexpr IID kIidManagerCompletedHandler = {
    0x10f0074e, 0x923d, 0x5510, {0x8f, 0x4a, 0xdd, 0xe3, 0x77, 0x54, 0xca, 0x0e}};
// IAsyncInfo and IAgileObject, declared here too so that no GUID library is needed.
inline constexpr IID kIidAsyncInfo = {
    0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIidAgileObject = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

struct IManagerOperation;

struct IManagerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IManagerOperation* operation, AsyncStatus status) = 0;
};

struct IManagerOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IManagerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IManagerCompletedHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IInspectable** manager) = 0;
};

struct IManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RequestAsync(IManagerOperation** operation) = 0;
};

}  // namespace tunedock::platform::win::media
