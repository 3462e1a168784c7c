#pragma once
// The peak meter of an audio session, declared here: mingw-w64's endpointvolume.h names
// IAudioMeterInformation but never declares its methods. Methods in vtable order after
// IUnknown's; only GetPeakValue is called.

#include <windows.h>

namespace tunedock::platform::win {

// IAudioMeterInformation
inline constexpr IID kIidAudioMeterInformation = {
    0xc02216f6, 0x8c67, 0x4b5b, {0x9d, 0x00, 0xd0, 0x08, 0xe7, 0x3e, 0x00, 0x64}};

struct IAudioMeterInformation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* channels) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) = 0;
};

}  // namespace tunedock::platform::win
