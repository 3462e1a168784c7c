#include "platform/windows/audio_sessions.hpp"

// After windows.h, which these need.
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <utility>

#include "platform/windows/audio_meter.hpp"
#include "platform/windows/win_util.hpp"
#include "velmora/case_mapping.hpp"

namespace tunedock::platform::win {

using Microsoft::WRL::ComPtr;

namespace {

// One session as a listing finds it, with the control that reaches it later.
struct Found {
  AudioSession session;
  ComPtr<ISimpleAudioVolume> volume;
};

// A call that succeeded without giving the object it promised fails like one that
// returned no object.
HRESULT checked(HRESULT hr, const void* out) {
  return SUCCEEDED(hr) && !out ? E_POINTER : hr;
}

// The session's state read through its controls: what cannot be read stays absent.
void read_levels(ISimpleAudioVolume* volume, IAudioMeterInformation* meter, AudioSession& s) {
  float level = 0;
  if (SUCCEEDED(volume->GetMasterVolume(&level))) s.volume = level;
  BOOL muted = FALSE;
  if (SUCCEEDED(volume->GetMute(&muted))) s.muted = muted != FALSE;
  float peak = 0;
  if (meter && SUCCEEDED(meter->GetPeakValue(&peak))) s.peak = peak;
}

// The sessions of one endpoint, appended to `out` in its session enumerator's order.
HRESULT sessions_of(IMMDevice* device, std::vector<Found>& out) {
  ComPtr<IAudioSessionManager2> manager;
  HRESULT hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(manager.GetAddressOf()));
  if (FAILED(hr = checked(hr, manager.Get()))) return hr;
  ComPtr<IAudioSessionEnumerator> sessions;
  hr = manager->GetSessionEnumerator(sessions.GetAddressOf());
  if (FAILED(hr = checked(hr, sessions.Get()))) return hr;
  int count = 0;
  if (FAILED(hr = sessions->GetCount(&count))) return hr;
  for (int i = 0; i < count; ++i) {
    ComPtr<IAudioSessionControl> control;
    hr = sessions->GetSession(i, control.GetAddressOf());
    if (FAILED(hr = checked(hr, control.Get()))) return hr;
    ComPtr<IAudioSessionControl2> control2;
    hr = control.As(&control2);
    if (FAILED(hr = checked(hr, control2.Get()))) return hr;
    AudioSessionState state = AudioSessionStateInactive;
    if (FAILED(hr = control2->GetState(&state))) return hr;
    if (state == AudioSessionStateExpired) continue;
    Found f;
    if (control2->IsSystemSoundsSession() == S_OK) {
      f.session.name = "system";
    } else {
      // A process that cannot be told (another user's, a protected one, one that has
      // just ended) leaves its session out.
      DWORD pid = 0;
      if (FAILED(control2->GetProcessId(&pid))) continue;
      auto path = process_image_path(pid);
      if (!path) continue;
      f.session.name = velmora::lower_case_full(*path);
    }
    hr = control.As(&f.volume);
    if (FAILED(hr = checked(hr, f.volume.Get()))) return hr;
    ComPtr<IAudioMeterInformation> meter;
    if (FAILED(control->QueryInterface(kIidAudioMeterInformation,
                                       reinterpret_cast<void**>(meter.GetAddressOf()))))
      meter.Reset();
    read_levels(f.volume.Get(), meter.Get(), f.session);
    out.push_back(std::move(f));
  }
  return S_OK;
}

// Every live session of every active render endpoint, in the endpoints' order.
HRESULT enumerate(std::vector<Found>& out) {
  ensure_com();
  ComPtr<IMMDeviceEnumerator> devices;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(devices.GetAddressOf()));
  if (FAILED(hr = checked(hr, devices.Get()))) return hr;
  ComPtr<IMMDeviceCollection> endpoints;
  hr = devices->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.GetAddressOf());
  if (FAILED(hr = checked(hr, endpoints.Get()))) return hr;
  UINT count = 0;
  if (FAILED(hr = endpoints->GetCount(&count))) return hr;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    hr = endpoints->Item(i, device.GetAddressOf());
    if (FAILED(hr = checked(hr, device.Get()))) return hr;
    if (FAILED(hr = sessions_of(device.Get(), out))) return hr;
  }
  return S_OK;
}

}  // namespace

velmora::Expected<std::vector<AudioSession>> WinAudioSessions::list_sessions() {
  std::vector<Found> found;
  const HRESULT hr = enumerate(found);
  std::vector<Held> dropped;  // released after the lock, with `found` on an error
  std::vector<AudioSession> out;
  {
    std::lock_guard lk(mu_);
    const auto me = std::this_thread::get_id();
    std::vector<Held> kept;
    for (auto& h : held_) (h.lister == me ? dropped : kept).push_back(std::move(h));
    held_ = std::move(kept);
    if (SUCCEEDED(hr)) {
      for (auto& f : found) {
        f.session.handle = next_handle_++;
        held_.push_back(Held{f.session.handle, me, std::move(f.volume)});
        out.push_back(std::move(f.session));
      }
    }
  }
  if (FAILED(hr)) return velmora::Error{hresult_error(hr).text()};
  return out;
}

ComPtr<ISimpleAudioVolume> WinAudioSessions::held(std::uint64_t handle) {
  std::lock_guard lk(mu_);
  for (const auto& h : held_)
    if (h.handle == handle) return h.volume;
  return nullptr;
}

velmora::Status WinAudioSessions::set_volume(std::uint64_t handle, float volume) {
  auto control = held(handle);
  if (!control) return velmora::Error{win32_error(ERROR_NOT_FOUND).text()};
  if (const HRESULT hr = control->SetMasterVolume(volume, nullptr); FAILED(hr))
    return velmora::Error{hresult_error(hr).text()};
  return {};
}

velmora::Status WinAudioSessions::set_mute(std::uint64_t handle, bool muted) {
  auto control = held(handle);
  if (!control) return velmora::Error{win32_error(ERROR_NOT_FOUND).text()};
  if (const HRESULT hr = control->SetMute(muted ? TRUE : FALSE, nullptr); FAILED(hr))
    return velmora::Error{hresult_error(hr).text()};
  return {};
}

}  // namespace tunedock::platform::win
