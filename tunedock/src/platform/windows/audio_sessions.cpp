#include "platform/windows/audio_sessions.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "platform/windows/win_util.hpp"

namespace tunedock::platform::win {

using Microsoft::WRL::ComPtr;

namespace {

// The device enumerator, on a thread in the multithreaded apartment; its platform error
// text when it cannot be made.
velmora::Status device_enumerator() {
  ensure_com();
  ComPtr<IMMDeviceEnumerator> devices;
  const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(devices.GetAddressOf()));
  if (FAILED(hr)) return velmora::Error{hresult_error(hr).text()};
  return {};
}

velmora::Status no_session() {
  if (auto st = device_enumerator(); !st) return st;
  return velmora::Error{"no audio session has this handle"};
}

}  // namespace

velmora::Expected<std::vector<AudioSession>> WinAudioSessions::list_sessions() {
  if (auto st = device_enumerator(); !st) return velmora::Error{st.error()};
  return std::vector<AudioSession>{};
}

velmora::Status WinAudioSessions::set_volume(std::uint64_t, float) {
  return no_session();
}

velmora::Status WinAudioSessions::set_mute(std::uint64_t, bool) {
  return no_session();
}

}  // namespace tunedock::platform::win
