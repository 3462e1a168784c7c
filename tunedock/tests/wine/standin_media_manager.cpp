// A stand-in for the system media session manager and DataReader, for the Wine tier (Wine
// has neither): a WinRT in-process server that the tests register in the prefix under the
// two class names, so that tunedock.exe's engine lists, reads and steers sessions that a
// test describes. Test code, never installed. It shares the program's own declarations
// (media_api.idl), so it shows that the program calls what it means to call, in the order
// it means to, not that those declarations match Windows.
//
// The scenario: the file named by VELMORA_STANDIN_SCENARIO (read in the process that loads
// the server), key "media" (other stand-ins read other keys of the same file):
//   "manager"   how RequestAsync answers: "ready" (default), "later" (300 ms later, from a
//               thread of the stand-in's own) or "error" (E_ACCESSDENIED)
//   "current"   the app id of the system's current session
//   "sessions"  in the system's order, each:
//     "app", "title", "artist", "albumArtist", "albumTitle"  texts
//     "appUtf16"     the app id the session reports, as an array of UTF-16 code units
//                    ("app" stays its name in the scenario and the call log)
//     "titleUtf16"   the title as an array of UTF-16 code units (to send ill-formed text)
//     "status"       "closed", "opened", "changing", "stopped", "playing" or "paused"
//     "positionMs", "durationMs"  the timeline (the position as of every reading)
//     "rate"         the playback rate; absent: none reported
//     "controls"     an object of flags, all true unless given: "play", "pause",
//                    "playPause", "next", "previous", "position", "rate"
//     "thumbnail"    {"base64": …, "contentType": …}; "contentType" null: none readable
//     "unreadable"   an HRESULT ("0x80070005") that GetPlaybackInfo fails with
//     "calls"        per operation ("TryPlayAsync", "TryPauseAsync", "TrySkipNextAsync",
//                    "TrySkipPreviousAsync", "TryChangePlaybackPositionAsync",
//                    "TryChangePlaybackRateAsync", "TryGetMediaPropertiesAsync",
//                    "OpenReadAsync", "LoadAsync"): {"answer": "accept" (default),
//                    "refuse" (completes with false), "error" (ends in Error with
//                    "hresult"), "fail" (the call itself returns "hresult") or "never"
//                    (stays Started), "delayMs": completes that much later}
// An accepted play, pause, position or rate changes the session as a player would.
//
// Every call on the media interfaces is appended to "<scenario>.media.jsonl", one JSON
// object a line ({"call":"TrySkipNextAsync","session":"Cadence.exe"}), and when the DLL
// is unloaded {"call":"unload","live":N} with the number of its objects still alive.

#include <windows.h>
// After windows.h, which these need.
#include <activation.h>
#include <winstring.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/windows/winrt/media_api_types.hpp"
#include "velmora/base64.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/text.hpp"
#include "velmora/windows/handle.hpp"

namespace {

using namespace tunedock::platform::win::media_api;

using StreamResult = ss::IRandomAccessStreamWithContentType*;
// What GetResults of an Op<T> hands out (an interface pointer for a runtime class).
template <class C, class R>
R result_arg(HRESULT (STDMETHODCALLTYPE C::*)(R*));
// OpResult<T> is the type that GetResults of Op<T> writes out, deduced from the method's
// pointer-to-member. result_arg is only declared, since it is used inside decltype alone. For T =
// boolean or UINT32 it is that value type; for a runtime class it is an interface pointer, which
// Operation then reference-counts.
template <class T>
using OpResult = decltype(result_arg(&Op<T>::GetResults));
using json = nlohmann::ordered_json;

// Not in mingw's winerror.h.
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);
// SessionList::GetAt returns this for an index at or past the size.
constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000B);

// Object::is_base compares with this and IID_IUnknown, so every object answers both with its first
// interface.
constexpr IID kIidInspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
// ReaderFactory and ManagerFactory answer this IID; DllGetActivationFactory hands them out as
// IActivationFactory.
constexpr IID kIidActivationFactory = {
    0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The server's objects alive now.
std::atomic<long> g_live{0};

// --- The scenario and the call log -----------------------------------------------------

struct CallRule {
  // The answer is one of "accept", "refuse", "error", "fail" or "never". Any other text acts like
  // "accept", because start and settle test only for the other four.
  std::string answer = "accept";
  // This is used only by "error" and "fail"; a rule naming either without "hresult" ends with
  // E_FAIL.
  HRESULT hresult = E_FAIL;
  // With 0, the operation settles on the caller's thread inside the call; with more, it settles
  // from a detached thread after Sleep.
  DWORD delay_ms = 0;
};

// A session's thumbnail as Stream serves it: the decoded bytes and, when the scenario gives a
// string, the content type.
struct Thumb {
  std::string bytes;
  // When empty, Stream::get_ContentType fails with E_NOTIMPL.
  std::optional<std::string> content_type;
};

// One session of the scenario. Session, Properties, Controls, Info and Timeline work on copies of
// it; only the effects of accepted calls write the copy kept in Scenario.
struct SessionState {
  // The id used by the scenario and the call log, and the key with_session matches; it can differ
  // from reported_app.
  std::string app;
  std::u16string reported_app;  // what SourceAppUserModelId answers
  std::u16string title;
  std::string artist, album_artist, album_title;
  // An index into read_session's statuses table: 4 is "playing", the default, and TryPauseAsync
  // sets 5, "paused".
  INT32 status = 4;
  std::int64_t position = 0;  // ticks
  std::int64_t end = 0;       // ticks
  // When empty, Info::get_PlaybackRate reports no rate (nullptr).
  std::optional<double> rate;
  // Controls reports these flags, but they do not stop a call; a call's answer comes only from
  // calls.
  bool play = true, pause = true, play_pause = true, next = true, previous = true,
       position_enabled = true, rate_enabled = true;
  std::optional<Thumb> thumbnail;
  // When set, GetPlaybackInfo fails with this HRESULT instead of handing out an Info.
  std::optional<HRESULT> unreadable;
  // Entries are kept in the scenario's order, and rule() uses the first entry with a given name.
  std::vector<std::pair<std::string, CallRule>> calls;

  // Returns the rule for an operation name, or the default rule (accept, E_FAIL, no delay) when
  // the scenario names none. For example, a session with no "calls" at all accepts every call at
  // once.
  CallRule rule(const std::string& call) const {
    for (const auto& [name, r] : calls)
      if (name == call) return r;
    return {};
  }
};

// The whole scenario, shared by every object of the server. mu guards all of it and also keeps the
// call log's lines whole.
struct Scenario {
  std::mutex mu;
  // This is set before the file is read, so a missing or unreadable file is not read again at
  // later activations.
  bool loaded = false;
  std::wstring log_path;  // empty: no scenario file, no log
  // Only "later" and "error" change how RequestAsync answers; any other text answers at once.
  std::string manager = "ready";
  // When empty, GetCurrentSession answers nullptr with S_OK.
  std::optional<std::string> current;
  std::vector<SessionState> sessions;
  // DllGetActivationFactory writes it to the log once and then clears it.
  std::string problem;  // why the scenario could not be read
};

Scenario& scenario() {
  static Scenario* s = new Scenario;  // never destroyed: the unload line still needs it
  return *s;
}

// Base 0 lets std::stoul take "0x…" as hex, so "0x10" becomes 16. The unsigned value is then
// reinterpreted as an HRESULT, so codes with the top bit set come out negative, as failures.
HRESULT parse_hresult(const std::string& s) {
  return static_cast<HRESULT>(std::stoul(s, nullptr, 0));
}

// Converts milliseconds to 100-nanosecond ticks, the unit of the timeline and of
// TryChangePlaybackPositionAsync; 1500 ms becomes 15,000,000 ticks.
std::int64_t ticks_of_ms(const json& v) {
  return v.get<std::int64_t>() * 10000;
}

// Builds one SessionState from a scenario entry. Every key is optional, and an absent one keeps
// the default shown in SessionState.
SessionState read_session(const json& j) {
  SessionState s;
  s.app = j.value("app", "");
  // appUtf16 changes only what SourceAppUserModelId reports; app still names the session for
  // with_session and the log.
  if (j.contains("appUtf16")) {
    // Each number is cast to one char16_t unit with no check, so unpaired surrogates reach the
    // program exactly as given.
    for (const auto& u : j["appUtf16"])
      s.reported_app.push_back(static_cast<char16_t>(u.get<int>()));
  } else {
    s.reported_app = velmora::utf8_to_utf16(s.app);
  }
  if (j.contains("titleUtf16")) {
    for (const auto& u : j["titleUtf16"]) s.title.push_back(static_cast<char16_t>(u.get<int>()));
  } else {
    s.title = velmora::utf8_to_utf16(j.value("title", ""));
  }
  s.artist = j.value("artist", "");
  s.album_artist = j.value("albumArtist", "");
  s.album_title = j.value("albumTitle", "");
  // The index of a name is the status value reported. A name not in the table leaves the default
  // 4, "playing".
  static const char* statuses[] = {"closed", "opened", "changing", "stopped", "playing", "paused"};
  const std::string status = j.value("status", "playing");
  for (int i = 0; i < 6; ++i)
    if (status == statuses[i]) s.status = i;
  if (j.contains("positionMs")) s.position = ticks_of_ms(j["positionMs"]);
  if (j.contains("durationMs")) s.end = ticks_of_ms(j["durationMs"]);
  // A rate that is not a number, such as null, counts as absent.
  if (j.contains("rate") && j["rate"].is_number()) s.rate = j["rate"].get<double>();
  // Within "controls", each flag that is not given stays true.
  if (j.contains("controls")) {
    const auto& c = j["controls"];
    s.play = c.value("play", true);
    s.pause = c.value("pause", true);
    s.play_pause = c.value("playPause", true);
    s.next = c.value("next", true);
    s.previous = c.value("previous", true);
    s.position_enabled = c.value("position", true);
    s.rate_enabled = c.value("rate", true);
  }
  if (j.contains("thumbnail")) {
    const auto& t = j["thumbnail"];
    Thumb th;
    // A scenario's thumbnail is test data of our own: an ill-formed one is the test's
    // mistake, and reads as no bytes rather than as bytes the test did not mean.
    th.bytes = velmora::base64_decode(t.value("base64", "")).value_or(std::string());
    // A null or non-string contentType leaves content_type empty, so get_ContentType fails.
    if (t.contains("contentType") && t["contentType"].is_string())
      th.content_type = t["contentType"].get<std::string>();
    s.thumbnail = std::move(th);
  }
  // The HRESULT is given as a string so it can be written in hex; see parse_hresult.
  if (j.contains("unreadable")) s.unreadable = parse_hresult(j["unreadable"].get<std::string>());
  if (j.contains("calls")) {
    // ordered_json keeps the file's key order, and rule() searches in that order.
    for (const auto& [name, r] : j["calls"].items()) {
      CallRule rule;
      rule.answer = r.value("answer", "accept");
      if (r.contains("hresult")) rule.hresult = parse_hresult(r["hresult"].get<std::string>());
      // The 0u default makes value() read the delay as unsigned.
      rule.delay_ms = r.value("delayMs", 0u);
      s.calls.emplace_back(name, rule);
    }
  }
  return s;
}

// Reads the scenario once, at the first activation (under the lock).
void load_locked(Scenario& sc) {
  if (sc.loaded) return;
  // The scenario is marked loaded before any early return, so every later activation skips reading
  // it, whatever the outcome of this one.
  sc.loaded = true;
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"VELMORA_STANDIN_SCENARIO", path, MAX_PATH * 2);
  // A result of 0 means the variable is unset or empty. A result at least the buffer size means
  // the value did not fit, since the call then reports the size it needs. Either way log_path
  // stays empty and nothing is logged.
  if (n == 0 || n >= MAX_PATH * 2) return;
  const std::wstring file(path, n);
  // The log path is set before parsing, so a parse failure can still be written to the log.
  sc.log_path = file + L".media.jsonl";
  std::ifstream in(file.c_str(), std::ios::binary);
  // A file that cannot be opened reads as empty text; the parser then rejects it, and it is
  // reported as a problem.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = velmora::json::parse(text);
  if (!doc) {
    sc.problem = "scenario: " + doc.error();
    return;
  }
  // The document is converted to ordered_json so the rest of the code reads keys in file order.
  const json all = velmora::json::to_json(*doc);
  // With no "media" key, every default stays: manager ready, no current session, no sessions.
  if (!all.contains("media")) return;
  const json& m = all["media"];
  sc.manager = m.value("manager", "ready");
  if (m.contains("current") && m["current"].is_string())
    sc.current = m["current"].get<std::string>();
  if (m.contains("sessions"))
    for (const auto& s : m["sessions"]) sc.sessions.push_back(read_session(s));
}

// Appends one line to the call log.
void append_line(const std::string& line) {
  // record and DllGetActivationFactory call this with scenario().mu held, so lines from different
  // threads stay whole.
  auto& sc = scenario();
  // Without a scenario there is no log: calls are still answered, just not recorded.
  if (sc.log_path.empty()) return;
  // The file is opened for each line with FILE_APPEND_DATA, so each write goes to the end of the
  // file. The share flags let the tests read the log while the server runs.
  const velmora::win::UniqueHandle f(CreateFileW(sc.log_path.c_str(), FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // If the file cannot be opened, the line is dropped without any error.
  if (!f) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Writes one JSON line: call first, then session when non-empty, then each key of extra. An extra
// that is not an object, such as the default null, adds nothing. For example, record("ReadBytes",
// "A", {{"length", 4}}) writes {"call":"ReadBytes","session":"A","length":4}.
void record(const std::string& call, const std::string& session = {}, json extra = {}) {
  json line;
  line["call"] = call;
  if (!session.empty()) line["session"] = session;
  if (extra.is_object())
    for (auto& [k, v] : extra.items()) line[k] = v;
  // The line is built outside the lock, which covers only the write.
  std::lock_guard lk(scenario().mu);
  append_line(line.dump());
}

// Returns a new HSTRING that the caller owns; an empty text gives nullptr, the empty HSTRING.
HSTRING make_string(const std::u16string& s) {
  HSTRING out = nullptr;
  WindowsCreateString(reinterpret_cast<const wchar_t*>(s.data()), static_cast<UINT32>(s.size()),
                      &out);
  return out;
}
HSTRING make_string(const std::string& utf8) {
  return make_string(velmora::utf8_to_utf16(utf8));
}

// Returns the current time as a FILETIME count of 100-ns ticks, with the high and low halves
// joined into one 64-bit value.
INT64 file_time_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return static_cast<INT64>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                            now.dwLowDateTime);
}

// --- Object plumbing -------------------------------------------------------------------

// Reference counting, IInspectable and the live count for a class implementing Is....
template <class... Is>
class Object : public Is... {
 public:
  // g_live counts every object built minus every object destroyed; DllMain logs it at unload.
  Object() { ++g_live; }
  virtual ~Object() { --g_live; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The last Release deletes the object, and the virtual destructor reaches the most-derived
  // class.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Each class's find maps the IID to its matching base pointer. The reference taken is on the
  // whole object, since all of its interfaces share refs_.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = find(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Reports no interfaces; callers reach them only through QueryInterface.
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

 protected:
  // The interface pointer for `iid`, or nullptr.
  virtual void* find(REFIID iid) = 0;
  // is<I> compares with the IID that __uuidof gives for I.
  template <class I>
  static bool is(REFIID iid) {
    return iid == __uuidof(I);
  }
  static bool is_base(REFIID iid) { return iid == IID_IUnknown || iid == kIidInspectable; }

 private:
  // The count starts at 1: the creator's `new` already holds the reference it hands out, so no
  // AddRef follows a `*out = new …`.
  std::atomic<ULONG> refs_{1};
};

// Releases the pointer and sets it to null, so a later call on the same variable does nothing.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// One asynchronous operation. It ends at once, later from a thread of its own, or never,
// as the scenario's rule says.
template <class T>
class Operation final : public Object<Op<T>, IAsyncInfo> {
 public:
  using R = OpResult<T>;

  // The completion handler can be set only once. If the operation has already ended, the handler
  // is invoked at once on the caller's thread, before this returns.
  HRESULT STDMETHODCALLTYPE put_Completed(OpHandler<T>* handler) override {
    AsyncStatus now;
    {
      std::lock_guard lk(mu_);
      // A second assignment fails even with a null handler, because this check comes first.
      if (handler_) return kIllegalDelegateAssignment;
      if (!handler) return E_POINTER;
      handler->AddRef();
      handler_ = handler;
      now = status_;
    }
    // now is read under the same lock as the assignment. An ending that races with this call still
    // invokes the handler only once, through whichever of the two reaches call_handler first.
    if (now != Started) call_handler(now);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(OpHandler<T>** handler) override {
    std::lock_guard lk(mu_);
    *handler = handler_;
    if (handler_) handler_->AddRef();
    return S_OK;
  }
  // Only a Completed operation has results. For an interface pointer the caller gets its own
  // reference, and result_ keeps the operation's.
  HRESULT STDMETHODCALLTYPE GetResults(R* out) override {
    std::lock_guard lk(mu_);
    if (status_ != Completed) return kIllegalMethodCall;
    if constexpr (std::is_pointer_v<R>) {
      if (result_) result_->AddRef();
    }
    *out = result_;
    return S_OK;
  }

  // Every operation reports the same id.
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
  // Cancel is recorded even when the operation has already ended. Only a Started operation becomes
  // Canceled and tells its handler.
  HRESULT STDMETHODCALLTYPE Cancel() override {
    record("Cancel", session_, {{"of", call_}});
    bool was_started;
    {
      std::lock_guard lk(mu_);
      was_started = status_ == Started;
      if (was_started) status_ = Canceled;
    }
    if (was_started) call_handler(Canceled);
    return S_OK;
  }
  // Close does nothing, and the result stays readable.
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

  // What the operation is for, for the call log.
  void label(std::string call, std::string session) {
    call_ = std::move(call);
    session_ = std::move(session);
  }

  // Ends the operation by `rule` with `result` (taken over; a pointer keeps its reference)
  // and, for an accepted one, `effect` first.
  void settle(const CallRule& rule, R result, std::function<void()> effect = {}) {
    // With "never", the operation stays Started until it is canceled. The result is released,
    // since nothing can ever read it.
    if (rule.answer == "never") {
      drop(result);
      return;
    }
    // The lambda copies rule, result and effect, so it can run on another thread after the
    // caller's objects are gone.
    auto finish = [this, rule, result, effect]() mutable {
      // An operation that ends in Error hands out an empty result, and its effect does not run.
      if (rule.answer == "error") {
        drop(result);
        end(Error, rule.hresult, R{});
        return;
      }
      // The effect runs before the status becomes Completed, so a handler that reads the session
      // sees the change.
      if (effect) effect();
      end(Completed, S_OK, result);
    };
    if (rule.delay_ms == 0) {
      finish();
      return;
    }
    // The detached thread holds its own reference, so the operation outlives the caller's Release
    // until finish has run.
    this->AddRef();
    std::thread([this, finish, delay = rule.delay_ms]() mutable {
      Sleep(delay);
      finish();
      this->Release();
    }).detach();
  }

 protected:
  // Op<T> is the primary interface, so IUnknown and IInspectable answer with it.
  void* find(REFIID iid) override {
    if (this->is_base(iid) || this->template is<Op<T>>(iid)) return static_cast<Op<T>*>(this);
    if (iid == kIidAsyncInfo) return static_cast<IAsyncInfo*>(this);
    return nullptr;
  }

 private:
  // The destructor is private, so only the last Release destroys an operation.
  ~Operation() override {
    release(handler_);
    drop(result_);
  }
  // Releases a pointer result; a value result needs nothing.
  static void drop(R& r) {
    if constexpr (std::is_pointer_v<R>) release(r);
  }

  // The first ending wins. A later one, such as a delayed finish after Cancel, only releases its
  // result.
  void end(AsyncStatus status, HRESULT error, R result) {
    {
      std::lock_guard lk(mu_);
      if (status_ != Started) {
        drop(result);
        return;
      }
      status_ = status;
      error_ = error;
      result_ = result;
    }
    call_handler(status);
  }

  // Invokes the handler at most once, outside the lock, so the handler may call GetResults or
  // get_Status, which take mu_, without deadlocking. The extra reference keeps the handler alive
  // through Invoke.
  void call_handler(AsyncStatus status) {
    OpHandler<T>* handler;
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
  std::string call_, session_;
  // Stays Started until end or Cancel changes it, and it changes only once.
  AsyncStatus status_ = Started;
  HRESULT error_ = S_OK;
  // Owns one reference when R is a pointer; the destructor releases it.
  R result_{};
  OpHandler<T>* handler_ = nullptr;
  // Set when the handler is invoked, so put_Completed and end cannot both call it.
  bool called_ = false;
};

// Starts an operation for `call` on `session` by its rule: the call's own failure, or the
// operation handed out.
template <class T>
HRESULT start(const std::string& call, const SessionState& session, Op<T>** out, OpResult<T> result,
              std::function<void()> effect = {}) {
  // A session with no rule for call accepts it at once.
  const CallRule rule = session.rule(call);
  // With "fail", no operation is created: the result is released and the call returns the rule's
  // HRESULT, or E_FAIL if none was given.
  if (rule.answer == "fail") {
    if constexpr (std::is_pointer_v<OpResult<T>>) release(result);
    *out = nullptr;
    return rule.hresult;
  }
  auto* op = new Operation<T>;
  // The log's session is the app id. RequestAsync's rules have no app, so its Cancel line carries
  // no session.
  op->label(call, session.app);
  *out = op;
  // With "refuse", a boolean operation completes with false and no effect; other result types keep
  // their result.
  if (rule.answer == "refuse") {
    if constexpr (std::is_same_v<OpResult<T>, boolean>) result = 0;
    effect = {};
  }
  // settle takes over result's reference, while *out keeps the one from new for the caller.
  op->settle(rule, result, std::move(effect));
  return S_OK;
}

// The state of the session named `app` (the first with that id), under the lock.
template <class F>
auto with_session(const std::string& app, F&& f) {
  auto& sc = scenario();
  std::lock_guard lk(sc.mu);
  // f runs with scenario().mu held, so it must not call record or with_session, because the mutex
  // is not recursive.
  for (auto& s : sc.sessions)
    if (s.app == app) return f(&s);
  // When no session has that id, f gets nullptr; both calls must return the same type, so f
  // handles nullptr itself, usually with a default SessionState.
  return f(static_cast<SessionState*>(nullptr));
}

// --- Thumbnails ------------------------------------------------------------------------

class DataReader final : public Object<ss::IDataReader, wf::IClosable> {
 public:
  // Reads a copy of a Stream's bytes; app_ ties its calls to that session's rules and log lines.
  DataReader(std::string bytes, std::string app) : bytes_(std::move(bytes)), app_(std::move(app)) {}

  // Reports the bytes made available by LoadAsync and not yet read.
  HRESULT STDMETHODCALLTYPE get_UnconsumedBufferLength(UINT32* v) override {
    *v = static_cast<UINT32>(loaded_ - read_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InputStreamOptions(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InputStreamOptions(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadByte(BYTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) override {
    record("ReadBytes", app_, {{"length", length}});
    // Reading past what LoadAsync made available fails without reading anything. For example, with
    // 4 loaded and 3 read, a request for 2 gets E_INVALIDARG.
    if (length > loaded_ - read_) return E_INVALIDARG;
    std::memcpy(value, bytes_.data() + read_, length);
    read_ += length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadBuffer(UINT32, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadBoolean(boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadGuid(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadInt16(short*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadInt32(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadInt64(INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadUInt16(unsigned short*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadUInt32(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadUInt64(UINT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadSingle(float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadDouble(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadString(UINT32, HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadDateTime(INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadTimeSpan(INT64*) override { return E_NOTIMPL; }
  // Makes up to count more bytes available. With 10 bytes, LoadAsync(4) yields 4, a later
  // LoadAsync(100) yields the last 6, and any call after that yields 0.
  HRESULT STDMETHODCALLTYPE LoadAsync(UINT32 count, Op<UINT32>** operation) override {
    record("LoadAsync", app_, {{"count", count}});
    const UINT32 n = static_cast<UINT32>(
        std::min<std::size_t>(count, bytes_.size() > loaded_ ? bytes_.size() - loaded_ : 0));
    // The LoadAsync rule comes from the session's current copy; an unknown id gets the default
    // rule, accept.
    const auto rules = with_session(app_, [](SessionState* s) { return s ? *s : SessionState{}; });
    // Loaded at once: the operation may end after this reader is gone.
    loaded_ += n;
    return start<UINT32>("LoadAsync", rules, operation, n);
  }
  HRESULT STDMETHODCALLTYPE DetachBuffer(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DetachStream(ss::IInputStream**) override { return E_NOTIMPL; }
  // Close is only logged, and reading still works after it.
  HRESULT STDMETHODCALLTYPE Close() override {
    record("DataReader.Close", app_);
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<ss::IDataReader>(iid)) return static_cast<ss::IDataReader*>(this);
    if (is<wf::IClosable>(iid)) return static_cast<wf::IClosable*>(this);
    return nullptr;
  }

 private:
  std::string bytes_;
  std::string app_;
  std::size_t loaded_ = 0;
  std::size_t read_ = 0;
};

// The thumbnail's stream. Its bytes are read only through a DataReader made by ReaderFactory,
// since ReadAsync is not implemented.
class Stream final : public Object<ss::IRandomAccessStreamWithContentType, ss::IRandomAccessStream,
                                   ss::IContentTypeProvider, ss::IInputStream, wf::IClosable> {
 public:
  Stream(Thumb t, std::string app) : thumb_(std::move(t)), app_(std::move(app)) {}
  const std::string& bytes() const { return thumb_.bytes; }
  const std::string& app() const { return app_; }

  // The call is logged, so tests can see when the program asks for the size.
  HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) override {
    record("get_Size", app_);
    *size = thumb_.bytes.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Size(UINT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputStreamAt(UINT64, ss::IInputStream**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamAt(UINT64, IInspectable**) override { return E_NOTIMPL; }
  // Nothing moves the position, so it is always 0.
  HRESULT STDMETHODCALLTYPE get_Position(UINT64* p) override {
    *p = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(UINT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloneStream(ss::IRandomAccessStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanRead(boolean* v) override {
    *v = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanWrite(boolean* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContentType(HSTRING* type) override {
    record("get_ContentType", app_);
    // With no content type, this fails with E_NOTIMPL and a null string.
    if (!thumb_.content_type) {
      *type = nullptr;
      return E_NOTIMPL;
    }
    *type = make_string(*thumb_.content_type);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadAsync(IInspectable*, UINT32, INT32, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Stream.Close", app_);
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<ss::IRandomAccessStreamWithContentType>(iid))
      return static_cast<ss::IRandomAccessStreamWithContentType*>(this);
    if (is<ss::IRandomAccessStream>(iid)) return static_cast<ss::IRandomAccessStream*>(this);
    if (is<ss::IContentTypeProvider>(iid)) return static_cast<ss::IContentTypeProvider*>(this);
    if (is<ss::IInputStream>(iid)) return static_cast<ss::IInputStream*>(this);
    if (is<wf::IClosable>(iid)) return static_cast<wf::IClosable*>(this);
    return nullptr;
  }

 private:
  Thumb thumb_;
  std::string app_;
};

// Properties::get_Thumbnail hands out this object; each OpenReadAsync makes a fresh Stream over a
// copy of the thumbnail.
class StreamReference final : public Object<ss::IRandomAccessStreamReference> {
 public:
  StreamReference(Thumb t, std::string app) : thumb_(std::move(t)), app_(std::move(app)) {}
  HRESULT STDMETHODCALLTYPE OpenReadAsync(Op<StreamResult>** operation) override {
    record("OpenReadAsync", app_);
    SessionState rules =
        with_session(app_, [](SessionState* s) { return s ? *s : SessionState{}; });
    // The new Stream's initial reference goes to the operation; with "fail", start releases it at
    // once.
    return start<StreamResult>("OpenReadAsync", rules, operation, new Stream(thumb_, app_));
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<ss::IRandomAccessStreamReference>(iid))
      return static_cast<ss::IRandomAccessStreamReference*>(this);
    return nullptr;
  }

 private:
  Thumb thumb_;
  std::string app_;
};

// The activation factory for the DataReader class. A reader is made only through CreateDataReader,
// since ActivateInstance refuses.
class ReaderFactory final : public Object<IActivationFactory, ss::IDataReaderFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateDataReader(ss::IInputStream* input,
                                             ss::IDataReader** reader) override {
    // Only our own streams are read.
    auto* stream = dynamic_cast<Stream*>(input);
    // A stream not made by this server is logged with no session and refused with E_INVALIDARG.
    record("CreateDataReader", stream ? stream->app() : std::string());
    if (!stream) {
      *reader = nullptr;
      return E_INVALIDARG;
    }
    *reader = new DataReader(stream->bytes(), stream->app());
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || iid == kIidActivationFactory) return static_cast<IActivationFactory*>(this);
    if (is<ss::IDataReaderFactory>(iid)) return static_cast<ss::IDataReaderFactory*>(this);
    return nullptr;
  }
};

// --- Sessions --------------------------------------------------------------------------

class Properties final : public Object<IProperties> {
 public:
  // Keeps a copy of the session as of TryGetMediaPropertiesAsync, so later changes do not show in
  // it.
  explicit Properties(const SessionState& s) : s_(s) {}

  HRESULT STDMETHODCALLTYPE get_Title(HSTRING* v) override {
    *v = make_string(s_.title);
    return S_OK;
  }
  // There is no subtitle: the getter returns an empty string and succeeds.
  HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* v) override {
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* v) override {
    *v = make_string(s_.album_artist);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* v) override {
    *v = make_string(s_.artist);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING* v) override {
    *v = make_string(s_.album_title);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TrackNumber(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Genres(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AlbumTrackCount(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PlaybackType(IInspectable**) override { return E_NOTIMPL; }
  // Returns a new reference object on each call, or nullptr with S_OK when the scenario gives no
  // thumbnail.
  HRESULT STDMETHODCALLTYPE get_Thumbnail(ss::IRandomAccessStreamReference** v) override {
    *v = s_.thumbnail ? new StreamReference(*s_.thumbnail, s_.app) : nullptr;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<IProperties>(iid)) return static_cast<IProperties*>(this);
    return nullptr;
  }

 private:
  SessionState s_;
};

// Reports the scenario's flags from a copy of the session. Stop, record, fast-forward, rewind,
// channel, shuffle and repeat are always off.
class Controls final : public Object<IControls> {
 public:
  explicit Controls(const SessionState& s) : s_(s) {}
// Defines one getter that writes the given expression as a boolean.
#define STANDIN_FLAG(name, value)                       \
  HRESULT STDMETHODCALLTYPE name(boolean* v) override { \
    *v = (value) ? 1 : 0;                               \
    return S_OK;                                        \
  }
  STANDIN_FLAG(get_IsPlayEnabled, s_.play)
  STANDIN_FLAG(get_IsPauseEnabled, s_.pause)
  STANDIN_FLAG(get_IsStopEnabled, false)
  STANDIN_FLAG(get_IsRecordEnabled, false)
  STANDIN_FLAG(get_IsFastForwardEnabled, false)
  STANDIN_FLAG(get_IsRewindEnabled, false)
  STANDIN_FLAG(get_IsNextEnabled, s_.next)
  STANDIN_FLAG(get_IsPreviousEnabled, s_.previous)
  STANDIN_FLAG(get_IsChannelUpEnabled, false)
  STANDIN_FLAG(get_IsChannelDownEnabled, false)
  STANDIN_FLAG(get_IsPlayPauseToggleEnabled, s_.play_pause)
  STANDIN_FLAG(get_IsShuffleEnabled, false)
  STANDIN_FLAG(get_IsRepeatEnabled, false)
  STANDIN_FLAG(get_IsPlaybackRateEnabled, s_.rate_enabled)
  STANDIN_FLAG(get_IsPlaybackPositionEnabled, s_.position_enabled)
#undef STANDIN_FLAG

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<IControls>(iid)) return static_cast<IControls*>(this);
    return nullptr;
  }

 private:
  SessionState s_;
};

// Boxes a double for Info::get_PlaybackRate.
class Rate final : public Object<wf::IReference<DOUBLE>> {
 public:
  explicit Rate(double v) : v_(v) {}
  HRESULT STDMETHODCALLTYPE get_Value(DOUBLE* v) override {
    *v = v_;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<wf::IReference<DOUBLE>>(iid))
      return static_cast<wf::IReference<DOUBLE>*>(this);
    return nullptr;
  }

 private:
  double v_;
};

// Playback info built from the copy of the session that GetPlaybackInfo takes.
class Info final : public Object<IInfo> {
 public:
  explicit Info(const SessionState& s) : s_(s) {}
  // Returns a new Controls on each call, built from the same copy.
  HRESULT STDMETHODCALLTYPE get_Controls(IControls** v) override {
    *v = new Controls(s_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PlaybackStatus(INT32* v) override {
    *v = s_.status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PlaybackType(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AutoRepeatMode(IInspectable**) override { return E_NOTIMPL; }
  // When the scenario has no rate, this returns nullptr with S_OK.
  HRESULT STDMETHODCALLTYPE get_PlaybackRate(wf::IReference<DOUBLE>** v) override {
    *v = s_.rate ? new Rate(*s_.rate) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsShuffleActive(IInspectable**) override { return E_NOTIMPL; }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<IInfo>(iid)) return static_cast<IInfo*>(this);
    return nullptr;
  }

 private:
  SessionState s_;
};

class Timeline final : public Object<ITimeline> {
 public:
  // read_at_ is the time GetTimelineProperties built this object, so every getter describes that
  // one moment.
  explicit Timeline(const SessionState& s) : s_(s), read_at_(file_time_now()) {}
  // The timeline runs from 0 to durationMs, and seeking is allowed over the same span.
  HRESULT STDMETHODCALLTYPE get_StartTime(INT64* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_EndTime(INT64* v) override {
    *v = s_.end;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MinSeekTime(INT64* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MaxSeekTime(INT64* v) override {
    *v = s_.end;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Position(INT64* v) override {
    *v = s_.position;
    return S_OK;
  }
  // The position is as of this reading, so a playing session does not move on by itself.
  HRESULT STDMETHODCALLTYPE get_LastUpdatedTime(INT64* v) override {
    *v = read_at_;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<ITimeline>(iid)) return static_cast<ITimeline*>(this);
    return nullptr;
  }

 private:
  SessionState s_;
  INT64 read_at_;
};

// Holds only the app id. Every getter copies the session's current state from the scenario, so an
// accepted change shows up in later readings.
class Session final : public Object<ISession> {
 public:
  explicit Session(std::string app) : app_(std::move(app)) {}

  // Reports reported_app, which appUtf16 can set apart from the id.
  HRESULT STDMETHODCALLTYPE get_SourceAppUserModelId(HSTRING* v) override {
    *v = make_string(state().reported_app);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetMediaPropertiesAsync(Op<PropertiesClass>** op) override {
    record("TryGetMediaPropertiesAsync", app_);
    const auto s = state();
    // The Properties object is built now, from this copy, whatever delay the rule adds.
    return start<PropertiesClass>("TryGetMediaPropertiesAsync", s, op, new Properties(s));
  }
  HRESULT STDMETHODCALLTYPE GetTimelineProperties(ITimeline** v) override {
    record("GetTimelineProperties", app_);
    *v = new Timeline(state());
    return S_OK;
  }
  // Fails with the scenario's unreadable HRESULT and nullptr, before any Info is made.
  HRESULT STDMETHODCALLTYPE GetPlaybackInfo(IInfo** v) override {
    record("GetPlaybackInfo", app_);
    const auto s = state();
    if (s.unreadable) {
      *v = nullptr;
      return *s.unreadable;
    }
    *v = new Info(s);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryPlayAsync(Op<boolean>** op) override {
    // When accepted, the status becomes 4, "playing".
    return change("TryPlayAsync", {}, op, [](SessionState& s) { s.status = 4; });
  }
  HRESULT STDMETHODCALLTYPE TryPauseAsync(Op<boolean>** op) override {
    // When accepted, the status becomes 5, "paused".
    return change("TryPauseAsync", {}, op, [](SessionState& s) { s.status = 5; });
  }
  HRESULT STDMETHODCALLTYPE TryStopAsync(Op<boolean>**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryRecordAsync(Op<boolean>**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryFastForwardAsync(Op<boolean>**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryRewindAsync(Op<boolean>**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TrySkipNextAsync(Op<boolean>** op) override {
    // Skips and the toggle are only logged and answered; they change no state.
    return change("TrySkipNextAsync", {}, op, {});
  }
  HRESULT STDMETHODCALLTYPE TrySkipPreviousAsync(Op<boolean>** op) override {
    return change("TrySkipPreviousAsync", {}, op, {});
  }
  HRESULT STDMETHODCALLTYPE TryChangeChannelUpAsync(Op<boolean>**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryChangeChannelDownAsync(Op<boolean>**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryTogglePlayPauseAsync(Op<boolean>** op) override {
    return change("TryTogglePlayPauseAsync", {}, op, {});
  }
  HRESULT STDMETHODCALLTYPE TryChangeAutoRepeatModeAsync(INT32, Op<boolean>**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TryChangePlaybackRateAsync(DOUBLE rate, Op<boolean>** op) override {
    // The requested rate is logged and, if the call is accepted, becomes the session's rate.
    return change("TryChangePlaybackRateAsync", {{"rate", rate}}, op,
                  [rate](SessionState& s) { s.rate = rate; });
  }
  HRESULT STDMETHODCALLTYPE TryChangeShuffleActiveAsync(boolean, Op<boolean>**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TryChangePlaybackPositionAsync(INT64 position,
                                                           Op<boolean>** op) override {
    // The position is logged in ticks and, if the call is accepted, replaces the session's
    // position.
    return change("TryChangePlaybackPositionAsync", {{"position", position}}, op,
                  [position](SessionState& s) { s.position = position; });
  }
  // Change events are not offered, so a test sees changes only through later readings.
  HRESULT STDMETHODCALLTYPE add_TimelinePropertiesChanged(IUnknown*,
                                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_TimelinePropertiesChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PlaybackInfoChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PlaybackInfoChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_MediaPropertiesChanged(IUnknown*,
                                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MediaPropertiesChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<ISession>(iid)) return static_cast<ISession*>(this);
    return nullptr;
  }

 private:
  // A copy of the scenario's state of this session (the first with its id).
  SessionState state() const {
    // An id that is not in the scenario, such as a current session missing from sessions, reads as
    // a default SessionState: status playing, empty texts, every control on.
    return with_session(app_, [](SessionState* s) { return s ? *s : SessionState{}; });
  }

  // Records the call and starts its operation; an accepted call applies `effect` to the
  // session when it completes.
  HRESULT change(const char* call, json args, Op<boolean>** op,
                 std::function<void(SessionState&)> effect) {
    // The call is logged before its rule is read, so even a "fail" call appears in the log.
    record(call, app_, std::move(args));
    std::function<void()> apply;
    // The effect looks the session up again when it runs, possibly on the operation's thread, so
    // it writes the scenario's state rather than a copy. A session that is gone by then is left
    // alone.
    if (effect)
      apply = [app = app_, effect] {
        with_session(app, [&](SessionState* s) {
          if (s) effect(*s);
          return 0;
        });
      };
    // Accepted calls complete with true.
    return start<boolean>(call, state(), op, 1, std::move(apply));
  }

  std::string app_;
};

// Holds a snapshot of the app ids taken at GetSessions; GetAt makes a new Session for an id each
// time.
class SessionList final : public Object<wf::IVectorView<SessionClass>> {
 public:
  explicit SessionList(std::vector<std::string> apps) : apps_(std::move(apps)) {}
  // An index at or past the size fails with kBounds and nullptr.
  HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, ISession** item) override {
    if (index >= apps_.size()) {
      *item = nullptr;
      return kBounds;
    }
    *item = new Session(apps_[index]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
    *size = static_cast<UINT32>(apps_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IndexOf(ISession*, UINT32*, boolean*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, ISession**, UINT32*) override {
    return E_NOTIMPL;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<wf::IVectorView<SessionClass>>(iid))
      return static_cast<wf::IVectorView<SessionClass>*>(this);
    return nullptr;
  }

 private:
  std::vector<std::string> apps_;
};

class Manager final : public Object<IManager> {
 public:
  // Answers S_OK with nullptr when the scenario has no current session. Otherwise it returns a
  // Session for that id, whether or not the id is listed in sessions.
  HRESULT STDMETHODCALLTYPE GetCurrentSession(ISession** session) override {
    record("GetCurrentSession");
    auto& sc = scenario();
    std::lock_guard lk(sc.mu);
    *session = sc.current ? new Session(*sc.current) : nullptr;
    return S_OK;
  }
  // The list keeps the scenario's order, including any ids the scenario repeats.
  HRESULT STDMETHODCALLTYPE GetSessions(wf::IVectorView<SessionClass>** sessions) override {
    record("GetSessions");
    std::vector<std::string> apps;
    {
      auto& sc = scenario();
      std::lock_guard lk(sc.mu);
      for (const auto& s : sc.sessions) apps.push_back(s.app);
    }
    *sessions = new SessionList(std::move(apps));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_CurrentSessionChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_CurrentSessionChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_SessionsChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SessionsChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || is<IManager>(iid)) return static_cast<IManager*>(this);
    return nullptr;
  }
};

class ManagerFactory final : public Object<IActivationFactory, IStatics> {
 public:
  // Only the statics are used; the manager itself comes from RequestAsync.
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = nullptr;
    return E_NOTIMPL;
  }
  // RequestAsync takes its rule from "manager" rather than from "calls". "later" completes after
  // 300 ms, "error" ends in Error with E_ACCESSDENIED, and anything else completes at once with a
  // new Manager.
  HRESULT STDMETHODCALLTYPE RequestAsync(Op<ManagerClass>** operation) override {
    record("RequestAsync");
    std::string how;
    {
      std::lock_guard lk(scenario().mu);
      how = scenario().manager;
    }
    SessionState rules;
    CallRule rule;
    if (how == "later") rule.delay_ms = 300;
    if (how == "error") {
      rule.answer = "error";
      rule.hresult = E_ACCESSDENIED;
    }
    // The rule is wrapped in a session-less rule set, so start and settle treat it like any other
    // call.
    rules.calls.emplace_back("RequestAsync", rule);
    return start<ManagerClass>("RequestAsync", rules, operation, new Manager);
  }

 protected:
  void* find(REFIID iid) override {
    if (is_base(iid) || iid == kIidActivationFactory) return static_cast<IActivationFactory*>(this);
    if (is<IStatics>(iid)) return static_cast<IStatics*>(this);
    return nullptr;
  }
};

}  // namespace

// The runtime calls this for each class registered to this DLL. The first call reads the scenario,
// and a scenario problem is written to the log once and then cleared. The class name picks the
// factory; any other name gets CLASS_E_CLASSNOTAVAILABLE and nullptr.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, IActivationFactory** out) {
  {
    auto& sc = scenario();
    std::lock_guard lk(sc.mu);
    load_locked(sc);
    if (!sc.problem.empty()) {
      append_line(json{{"call", "scenario"}, {"error", sc.problem}}.dump());
      sc.problem.clear();
    }
  }
  UINT32 length = 0;
  // A null buffer is treated as an empty name.
  const wchar_t* name = WindowsGetStringRawBuffer(class_id, &length);
  const std::wstring wanted(name ? name : L"", length);
  if (wanted == kManagerClass) {
    *out = new ManagerFactory;
  } else if (wanted == kDataReaderClass) {
    *out = new ReaderFactory;
  } else {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return S_OK;
}

// Always answers S_FALSE, so the DLL stays loaded and the unload line is written at process
// detach.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
  return S_FALSE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Logs the number of objects still alive when the DLL leaves the process. scenario() is never
  // destroyed, so the log path is still available here.
  if (reason == DLL_PROCESS_DETACH)
    append_line(json{{"call", "unload"}, {"live", g_live.load()}}.dump());
  return TRUE;
}
