// A stand-in for the system's audio device enumerator, for the Wine tier (Wine's own lists
// no sessions): an in-process COM server that the test registers in the prefix under the
// MMDeviceEnumerator class, serving render and capture endpoints with their audio sessions
// as a scenario file describes them. Test code, never installed. It shares the program's
// declarations of the interfaces, so it shows what the program asks and how it copes with
// the answers, not that those declarations match Windows.
//
// The scenario file is named by VELMORA_STANDIN_SCENARIO (a Windows path, read once when
// the first object is made); this server reads its key "audio":
//
//   { "fail": {CALL: HRESULT, ...},      calls of the enumerator and its endpoint list:
//                                        CreateInstance, EnumAudioEndpoints, GetCount, Item
//     "delayMs": {CALL: ms, ...},         the same calls, held that long first
//     "devices": [ DEVICE, ... ],
//     "sessions": [ SESSION, ... ] }      shorthand for one active render device
//   DEVICE:  { "flow": "render"|"capture", "active": bool (true),
//              "fail": {...}, "delayMs": {...},   Activate, GetSessionEnumerator, GetCount,
//                                                 GetSession
//              "sessions": [ SESSION, ... ] }
//   SESSION: { "pid": number | "self", "system": bool (false),
//              "state": "active"|"inactive"|"expired" ("active"),
//              "displayName": text, "iconPath": text,
//              "volume": 0..1 (1), "muted": bool (false), "peak": 0..1 | null (0; null: no
//              meter), "refuse": [interface name, ...]   (QueryInterface answers
//              E_NOINTERFACE), "fail": {...}, "delayMs": {...} }  any session call by name
// An HRESULT is a number or a text such as "0x80070005". Volumes and mute states set by the
// program are kept for the life of the process.
//
// Every call is appended as one JSON object a line to "<scenario>.audio.jsonl", such as
// {"call":"SetMasterVolume","pid":1234,"level":0.5,"context":null}; when the DLL is
// unloaded, {"call":"unload","live":N} with the number of its objects still alive.

#include <windows.h>
// After windows.h, which these need.
#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/windows/audio_meter.hpp"
#include "velmora/files.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/json_write.hpp"
#include "velmora/text.hpp"
#include "velmora/windows/handle.hpp"

namespace {

using Json = nlohmann::ordered_json;
using tunedock::platform::win::IAudioMeterInformation;
using tunedock::platform::win::kIidAudioMeterInformation;

// Counts the Counted objects that are still alive: each constructor adds one and each destructor
// takes one away. It is written into the unload record. The class factory is not counted.
std::atomic<long> g_live{0};

// Where calls are recorded: set once, never freed (the unload record is written while the
// DLL's own statics may already be gone).
const std::wstring* g_record_path = nullptr;
// Keeps lines recorded from different threads from mixing in the file; the unload record is
// written without it.
std::mutex g_record_mu;

// Opens the file again for each line with FILE_APPEND_DATA and OPEN_ALWAYS, so the first line
// creates it and every write lands at its end. Shared read and write access lets a test read the
// file while the process runs. When no path was set or the open fails, the line is dropped without
// a word.
void append(const std::string& line) {
  if (!g_record_path) return;
  const velmora::win::UniqueHandle f(CreateFileW(g_record_path->c_str(), FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return;
  DWORD written = 0;
  WriteFile(f.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Compact dump, so each call takes exactly one line; the replace handler turns invalid UTF-8 into
// replacement characters instead of throwing.
void record(const Json& call) {
  std::lock_guard lk(g_record_mu);
  append(call.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

// Integers are taken as they are. Texts are parsed with base 0, so "0x10" gives 16 and "16" gives
// 16. A text value with the high bit set turns negative in the cast and so counts as FAILED. Any
// other JSON type gives E_FAIL.
HRESULT hresult_of(const Json& v) {
  if (v.is_number_integer()) return static_cast<HRESULT>(v.get<std::int64_t>());
  if (v.is_string()) return static_cast<HRESULT>(std::stoul(v.get<std::string>(), nullptr, 0));
  return E_FAIL;
}

// What one object of the scenario does for a named call: fail with an HRESULT after an
// optional delay.
struct Behaviour {
  // Maps a call name to the HRESULT it returns. Empty means every call succeeds.
  Json fail = Json::object();
  Json delay = Json::object();

  // A key that is missing or is not an object leaves the empty default, so that object's calls
  // neither fail nor wait.
  void read(const Json& from) {
    if (from.contains("fail") && from["fail"].is_object()) fail = from["fail"];
    if (from.contains("delayMs") && from["delayMs"].is_object()) delay = from["delayMs"];
  }
  // S_OK, or the failure the scenario gives `call`, after its delay.
  HRESULT enter(const char* call) const {
    // The wait comes before the failure check, so a call that has both waits and then fails. The
    // contains checks are needed because the const operator[] of nlohmann::json must not be used
    // on a missing key.
    if (delay.contains(call) && delay[call].is_number()) Sleep(delay[call].get<DWORD>());
    return fail.contains(call) ? hresult_of(fail[call]) : S_OK;
  }
};

// One scenario session. Only volume and muted change after reading, under Model::mu. Several
// Session objects can share one state, so a level set through one object is seen by the next
// listing.
struct SessionState {
  DWORD pid = 0;
  bool system = false;
  AudioSessionState state = AudioSessionStateActive;
  std::wstring display_name;
  std::wstring icon_path;
  float volume = 1.0f;
  bool muted = false;
  // False only when the scenario gives "peak": null; QueryInterface then refuses
  // IAudioMeterInformation.
  bool meter = true;
  float peak = 0.0f;
  std::vector<std::string> refused;
  Behaviour behaviour;
};

// One endpoint. EnumAudioEndpoints uses flow and active to decide whether the device is listed.
struct DeviceState {
  EDataFlow flow = eRender;
  bool active = true;
  std::vector<SessionState*> sessions;
  Behaviour behaviour;
};

// Built once by model() and read by every object afterwards. The device made from the "sessions"
// shorthand comes before those under "devices".
struct Model {
  Behaviour behaviour;
  std::vector<DeviceState*> devices;
  std::mutex mu;  // the sessions' volumes and mute states
};

// Allocated once and never freed, like g_record_path, so it outlives the DLL's other statics.
Model* g_model = nullptr;
std::once_flag g_model_once;

// Anything other than a string gives empty text. The UTF-16 code units are copied one by one into
// the wstring, which holds 16-bit units on Windows.
std::wstring wide_of(const Json& v) {
  if (!v.is_string()) return {};
  const std::u16string u = velmora::utf8_to_utf16(v.get<std::string>());
  return std::wstring(u.begin(), u.end());
}

// Fields the scenario leaves out keep SessionState's defaults. A pid of "self" is the process that
// loaded this DLL, a number is taken as given, and anything else leaves 0. A missing peak keeps
// the meter at 0, null removes the meter, and a number sets it.
SessionState* read_session(const Json& s) {
  auto* out = new SessionState;
  if (s.contains("pid")) {
    if (s["pid"].is_string() && s["pid"] == "self") {
      out->pid = GetCurrentProcessId();
    } else if (s["pid"].is_number()) {
      out->pid = s["pid"].get<DWORD>();
    }
  }
  out->system = s.value("system", false);
  // Any state text other than "expired" or "inactive" counts as active.
  const std::string state = s.value("state", "active");
  out->state = state == "expired"    ? AudioSessionStateExpired
               : state == "inactive" ? AudioSessionStateInactive
                                     : AudioSessionStateActive;
  if (s.contains("displayName")) out->display_name = wide_of(s["displayName"]);
  if (s.contains("iconPath")) out->icon_path = wide_of(s["iconPath"]);
  // value() throws when the key is present with a different JSON type; the try block in model()
  // catches that and records it.
  out->volume = s.value("volume", 1.0f);
  out->muted = s.value("muted", false);
  if (s.contains("peak")) {
    out->meter = !s["peak"].is_null();
    if (out->meter) out->peak = s["peak"].get<float>();
  }
  if (s.contains("refuse") && s["refuse"].is_array())
    for (const auto& r : s["refuse"])
      if (r.is_string()) out->refused.push_back(r.get<std::string>());
  out->behaviour.read(s);
  return out;
}

DeviceState* read_device(const Json& d) {
  auto* out = new DeviceState;
  // Any flow text other than "capture" counts as render.
  out->flow = d.value("flow", "render") == "capture" ? eCapture : eRender;
  out->active = d.value("active", true);
  if (d.contains("sessions") && d["sessions"].is_array())
    for (const auto& s : d["sessions"]) out->sessions.push_back(read_session(s));
  out->behaviour.read(d);
  return out;
}

// Reads the scenario once; a scenario that cannot be read leaves a system without
// devices and says why in the record.
Model& model() {
  // The first caller reads the scenario, whether that is CreateInstance or a Session method; every
  // later caller, on any thread, waits for that reading and then gets the same model.
  std::call_once(g_model_once, [] {
    g_model = new Model;
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"VELMORA_STANDIN_SCENARIO", path, MAX_PATH * 4);
    // 0 means the variable is unset or empty, and a value at least the buffer size means it did
    // not fit. Either way no record path is set, so nothing at all is recorded and no devices are
    // served.
    if (n == 0 || n >= MAX_PATH * 4) return;
    // Set before the file is read, so that a failure to read or parse it can still be recorded.
    g_record_path = new std::wstring(std::wstring(path, n) + L".audio.jsonl");
    auto text = velmora::read_file(std::filesystem::path(std::wstring(path, n)));
    if (!text) {
      record(Json{{"call", "scenario"}, {"error", text.error()}});
      return;
    }
    auto doc = velmora::json::parse(*text);
    if (!doc) {
      record(Json{{"call", "scenario"}, {"error", doc.error()}});
      return;
    }
    // A document without an "audio" object gives a model with no devices and no record saying why.
    const Json all = velmora::json::to_json(*doc);
    if (!all.is_object() || !all.contains("audio") || !all["audio"].is_object()) return;
    const Json& audio = all["audio"];
    try {
      g_model->behaviour.read(audio);
      // The shorthand builds a device from a JSON object that holds only "sessions", so it is an
      // active render device with no behaviour of its own. The top-level "fail" and "delayMs" go
      // to the model. Example: {"audio":{"sessions":[{"pid":7}]}} gives one device with one
      // session for pid 7.
      if (audio.contains("sessions") && audio["sessions"].is_array())
        g_model->devices.push_back(read_device(Json{{"sessions", audio["sessions"]}}));
      if (audio.contains("devices") && audio["devices"].is_array())
        for (const auto& d : audio["devices"]) g_model->devices.push_back(read_device(d));
    } catch (const std::exception& e) {
      record(Json{{"call", "scenario"}, {"error", e.what()}});
    }
  });
  return *g_model;
}

// Reference counting, and the count of live objects.
template <class Self>
struct Counted {
  // Starts at 1, so a new object already holds the reference its creator hands out; give() and
  // GetSession pass it on without AddRef.
  std::atomic<ULONG> refs{1};
  Counted() { ++g_live; }
  ~Counted() { --g_live; }
  ULONG add() { return ++refs; }
  // Deletes through Self, so the whole derived object is destroyed and ~Counted lowers g_live.
  ULONG release(Self* self) {
    const ULONG left = --refs;
    if (left == 0) delete self;
    return left;
  }
};

// Hands over the creation reference of a new object unchanged.
template <class T>
HRESULT give(T* object, T** out) {
  *out = object;
  return S_OK;
}

// A copy of `text` the caller frees with CoTaskMemFree.
HRESULT task_text(const std::wstring& text, LPWSTR* out) {
  auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!p) return E_OUTOFMEMORY;
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = L'\0';
  *out = p;
  return S_OK;
}

// The names are used in records and compared with a session's "refuse" list. Any interface not
// listed here, IMMDevice included, is "other".
const char* interface_name(REFIID iid) {
  if (iid == IID_IUnknown) return "IUnknown";
  if (iid == __uuidof(IAudioSessionControl)) return "IAudioSessionControl";
  if (iid == __uuidof(IAudioSessionControl2)) return "IAudioSessionControl2";
  if (iid == __uuidof(ISimpleAudioVolume)) return "ISimpleAudioVolume";
  if (iid == kIidAudioMeterInformation) return "IAudioMeterInformation";
  if (iid == __uuidof(IAudioSessionManager)) return "IAudioSessionManager";
  if (iid == __uuidof(IAudioSessionManager2)) return "IAudioSessionManager2";
  return "other";
}

// A session object over a shared SessionState. GetSession makes a new one on every call. Each
// interface is one base class, and QueryInterface hands out the matching cast of this.
class Session final : public IAudioSessionControl2,
                      public ISimpleAudioVolume,
                      public IAudioMeterInformation,
                      Counted<Session> {
 public:
  explicit Session(SessionState& s) : s_(s) {}

  // Each query is recorded, including those that fail. The refuse list is checked first, so a
  // scenario can refuse even IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const char* name = interface_name(iid);
    call("QueryInterface", {{"iid", name}});
    *out = nullptr;
    for (const auto& r : s_.refused)
      if (r == name) return E_NOINTERFACE;
    // IUnknown is answered with the IAudioSessionControl2 pointer, the same pointer that stands
    // for IAudioSessionControl.
    if (iid == IID_IUnknown || iid == __uuidof(IAudioSessionControl) ||
        iid == __uuidof(IAudioSessionControl2)) {
      *out = static_cast<IAudioSessionControl2*>(this);
    } else if (iid == __uuidof(ISimpleAudioVolume)) {
      *out = static_cast<ISimpleAudioVolume*>(this);
    } else if (iid == kIidAudioMeterInformation && s_.meter) {
      *out = static_cast<IAudioMeterInformation*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  // IAudioSessionControl
  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override {
    // Each getter follows the same order: record the call, apply the scenario's wait and failure,
    // then write the output only on success.
    if (HRESULT hr = call("GetState"); FAILED(hr)) return hr;
    *state = s_.state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* name) override {
    if (HRESULT hr = call("GetDisplayName"); FAILED(hr)) return hr;
    return task_text(s_.display_name, name);
  }
  // Methods that are not served are still recorded, and a failure from the scenario takes
  // precedence over E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override {
    return call("SetDisplayName", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* path) override {
    if (HRESULT hr = call("GetIconPath"); FAILED(hr)) return hr;
    return task_text(s_.icon_path, path);
  }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override {
    return call("SetIconPath", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override {
    return call("GetGroupingParam", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override {
    return call("SetGroupingParam", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override {
    return call("RegisterAudioSessionNotification", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override {
    return call("UnregisterAudioSessionNotification", {}, E_NOTIMPL);
  }

  // IAudioSessionControl2
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR*) override {
    return call("GetSessionIdentifier", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR*) override {
    return call("GetSessionInstanceIdentifier", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* pid) override {
    if (HRESULT hr = call("GetProcessId"); FAILED(hr)) return hr;
    *pid = s_.pid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override {
    if (HRESULT hr = call("IsSystemSoundsSession"); FAILED(hr)) return hr;
    // Gives S_OK for a system session and S_FALSE for any other, unless the scenario makes the
    // call fail.
    return s_.system ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(WINBOOL) override {
    return call("SetDuckingPreference", {}, E_NOTIMPL);
  }

  // ISimpleAudioVolume
  HRESULT STDMETHODCALLTYPE SetMasterVolume(float level, LPCGUID context) override {
    // The level is recorded before the range check. So a level of 1.5, or NaN, which fails both
    // comparisons, shows up in the record and then gets E_INVALIDARG.
    if (HRESULT hr =
            call("SetMasterVolume",
                 context_args({{"level", velmora::json::shortest_double(level)}}, context));
        FAILED(hr))
      return hr;
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
    // Shared state can be reached from other session objects on other threads, so it is changed
    // under the model's lock.
    std::lock_guard lk(model().mu);
    s_.volume = level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolume(float* level) override {
    if (HRESULT hr = call("GetMasterVolume"); FAILED(hr)) return hr;
    std::lock_guard lk(model().mu);
    *level = s_.volume;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMute(WINBOOL muted, LPCGUID context) override {
    // Any nonzero WINBOOL counts as muted and is recorded as true.
    if (HRESULT hr = call("SetMute", context_args({{"muted", muted != FALSE}}, context));
        FAILED(hr))
      return hr;
    std::lock_guard lk(model().mu);
    s_.muted = muted != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMute(WINBOOL* muted) override {
    if (HRESULT hr = call("GetMute"); FAILED(hr)) return hr;
    std::lock_guard lk(model().mu);
    *muted = s_.muted ? TRUE : FALSE;
    return S_OK;
  }

  // IAudioMeterInformation
  HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) override {
    if (HRESULT hr = call("GetPeakValue"); FAILED(hr)) return hr;
    *peak = s_.peak;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT*) override {
    return call("GetMeteringChannelCount", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32, float*) override {
    return call("GetChannelsPeakValues", {}, E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override {
    return call("QueryHardwareSupport", {}, E_NOTIMPL);
  }

 private:
  // Records only whether a context GUID was passed, not its value.
  static Json context_args(Json args, LPCGUID context) {
    args["context"] = context ? Json("given") : Json(nullptr);
    return args;
  }
  // Records the call with the session's identity; the scenario's failure for it, else
  // `otherwise`.
  HRESULT call(const char* name, Json args = Json::object(), HRESULT otherwise = S_OK) {
    Json line{{"call", name}};
    if (s_.system) {
      line["system"] = true;
    } else {
      line["pid"] = s_.pid;
    }
    for (auto& [k, v] : args.items()) line[k] = v;
    record(line);
    const HRESULT hr = s_.behaviour.enter(name);
    return FAILED(hr) ? hr : otherwise;
  }

  SessionState& s_;
};

// Lists one device's sessions. It refers to the DeviceState rather than copying it, so it sees the
// model's current sessions.
class SessionList final : public IAudioSessionEnumerator, Counted<SessionList> {
 public:
  explicit SessionList(DeviceState& d) : d_(d) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(IAudioSessionEnumerator)) {
      *out = static_cast<IAudioSessionEnumerator*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  // Uses the device's behaviour. A "GetCount" under a DEVICE fails this count, while a top-level
  // "GetCount" fails DeviceList::GetCount.
  HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
    record(Json{{"call", "GetCount"}, {"of", "sessions"}});
    if (HRESULT hr = d_.behaviour.enter("GetCount"); FAILED(hr)) return hr;
    *count = static_cast<int>(d_.sessions.size());
    return S_OK;
  }
  // The new Session's creation reference goes to the caller. Casting through IAudioSessionControl2
  // reaches its IAudioSessionControl base.
  HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** out) override {
    record(Json{{"call", "GetSession"}, {"index", index}});
    *out = nullptr;
    if (HRESULT hr = d_.behaviour.enter("GetSession"); FAILED(hr)) return hr;
    if (index < 0 || static_cast<std::size_t>(index) >= d_.sessions.size()) return E_INVALIDARG;
    *out = static_cast<IAudioSessionControl2*>(new Session(*d_.sessions[index]));
    return S_OK;
  }

 private:
  DeviceState& d_;
};

// Of its methods, only GetSessionEnumerator gives an object. The others are recorded and answer
// E_NOTIMPL.
class SessionManager final : public IAudioSessionManager2, Counted<SessionManager> {
 public:
  explicit SessionManager(DeviceState& d) : d_(d) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(IAudioSessionManager) ||
        iid == __uuidof(IAudioSessionManager2)) {
      *out = static_cast<IAudioSessionManager2*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD,
                                                   IAudioSessionControl**) override {
    record(Json{{"call", "GetAudioSessionControl"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override {
    record(Json{{"call", "GetSimpleAudioVolume"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** out) override {
    record(Json{{"call", "GetSessionEnumerator"}});
    *out = nullptr;
    // Each successful call makes a new SessionList.
    if (HRESULT hr = d_.behaviour.enter("GetSessionEnumerator"); FAILED(hr)) return hr;
    return give<IAudioSessionEnumerator>(new SessionList(d_), out);
  }
  HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification*) override {
    record(Json{{"call", "RegisterSessionNotification"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification*) override {
    record(Json{{"call", "UnregisterSessionNotification"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR,
                                                     IAudioVolumeDuckNotification*) override {
    record(Json{{"call", "RegisterDuckNotification"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override {
    record(Json{{"call", "UnregisterDuckNotification"}});
    return E_NOTIMPL;
  }

 private:
  DeviceState& d_;
};

// One endpoint. Activate serves only the session manager interfaces, and GetState reports the
// scenario's active flag.
class Device final : public IMMDevice, Counted<Device> {
 public:
  explicit Device(DeviceState& d) : d_(d) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(IMMDevice)) {
      *out = static_cast<IMMDevice*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* params,
                                     void** out) override {
    record(Json{{"call", "Activate"},
                {"iid", interface_name(iid)},
                {"context", context},
                {"params", params ? Json("given") : Json(nullptr)}});
    *out = nullptr;
    if (HRESULT hr = d_.behaviour.enter("Activate"); FAILED(hr)) return hr;
    // The scenario's failure is applied first. Any other interface then gets E_NOINTERFACE, even
    // one the scenario does not fail.
    if (iid != __uuidof(IAudioSessionManager2) && iid != __uuidof(IAudioSessionManager))
      return E_NOINTERFACE;
    *out = static_cast<IAudioSessionManager2*>(new SessionManager(d_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override {
    record(Json{{"call", "OpenPropertyStore"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override {
    record(Json{{"call", "GetId"}});
    return E_NOTIMPL;
  }
  // Has no scenario behaviour, so it always succeeds: an inactive device reports
  // DEVICE_STATE_DISABLED.
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    record(Json{{"call", "GetState"}, {"of", "device"}});
    *state = d_.active ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED;
    return S_OK;
  }

 private:
  DeviceState& d_;
};

// Holds the devices chosen when EnumAudioEndpoints was called, in model order.
class DeviceList final : public IMMDeviceCollection, Counted<DeviceList> {
 public:
  explicit DeviceList(std::vector<DeviceState*> devices) : devices_(std::move(devices)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(IMMDeviceCollection)) {
      *out = static_cast<IMMDeviceCollection*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  // Uses the top-level behaviour, because a list has no entry of its own in the scenario.
  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    record(Json{{"call", "GetCount"}, {"of", "devices"}});
    if (HRESULT hr = model().behaviour.enter("GetCount"); FAILED(hr)) return hr;
    *count = static_cast<UINT>(devices_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
    record(Json{{"call", "Item"}, {"index", index}});
    *out = nullptr;
    if (HRESULT hr = model().behaviour.enter("Item"); FAILED(hr)) return hr;
    // The index is unsigned, so only the upper bound needs checking.
    if (index >= devices_.size()) return E_INVALIDARG;
    return give<IMMDevice>(new Device(*devices_[index]), out);
  }

 private:
  std::vector<DeviceState*> devices_;
};

class Enumerator final : public IMMDeviceEnumerator, Counted<Enumerator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(IMMDeviceEnumerator)) {
      *out = static_cast<IMMDeviceEnumerator*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(this); }

  // A device is listed when the flow is eAll or matches its own, and its state bit is in the mask.
  // Example: with mask DEVICE_STATE_ACTIVE, a device with "active": false is DEVICE_STATE_DISABLED
  // and is left out, and so is a capture device when the flow is eRender.
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask,
                                               IMMDeviceCollection** out) override {
    record(Json{{"call", "EnumAudioEndpoints"}, {"flow", flow}, {"mask", mask}});
    *out = nullptr;
    if (HRESULT hr = model().behaviour.enter("EnumAudioEndpoints"); FAILED(hr)) return hr;
    std::vector<DeviceState*> chosen;
    for (auto* d : model().devices) {
      const DWORD state = d->active ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED;
      if ((flow == eAll || flow == d->flow) && (mask & state) != 0) chosen.push_back(d);
    }
    return give<IMMDeviceCollection>(new DeviceList(std::move(chosen)), out);
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice**) override {
    record(Json{{"call", "GetDefaultAudioEndpoint"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override {
    record(Json{{"call", "GetDevice"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    record(Json{{"call", "RegisterEndpointNotificationCallback"}});
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    record(Json{{"call", "UnregisterEndpointNotificationCallback"}});
    return E_NOTIMPL;
  }
};

// The class object: one for the life of the DLL, not counted among the live objects.
class Factory final : public IClassFactory {
 public:
  // Hands out itself without counting a reference, because it lives as a static for the life of
  // the DLL.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Constants instead of a count, so no Release can ever destroy the static factory.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // Calls model() first so that the scenario is read and the record path set before this call is
  // recorded. The Enumerator starts with one reference, QueryInterface adds one on success, and
  // Release drops the creation one. The caller keeps exactly one, and for an unknown interface the
  // count drops from 1 to 0 and the object is deleted.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    model();
    record(Json{{"call", "CreateInstance"},
                {"iid", iid == __uuidof(IMMDeviceEnumerator) ? "IMMDeviceEnumerator" : "other"}});
    if (outer) return CLASS_E_NOAGGREGATION;
    if (HRESULT hr = model().behaviour.enter("CreateInstance"); FAILED(hr)) return hr;
    auto* e = new Enumerator;
    const HRESULT hr = e->QueryInterface(iid, out);
    e->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// Serves only the MMDeviceEnumerator class; any other class gets CLASS_E_CLASSNOTAVAILABLE.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  if (clsid != __uuidof(MMDeviceEnumerator)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// Kept for the life of the process: the volumes the program set live in it.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
  return S_FALSE;
}

// On process detach, writes the number of counted objects that have not been released. The line is
// written only when a scenario path was set.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_record_path) {
    // Without the lock: a thread ended by the exit may have held it.
    append("{\"call\":\"unload\",\"live\":" + std::to_string(g_live.load()) + "}\n");
  }
  return TRUE;
}
