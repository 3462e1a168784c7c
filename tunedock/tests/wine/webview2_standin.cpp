// A stand-in for WebView2Loader.dll, for the Wine tier (no WebView2 runtime runs under
// Wine): a test puts it beside tunedock.exe, which loads it from its own folder as it loads
// the real loader. Built from the SDK's own WebView2.h, so the program's calls and the
// objects it implements (its options, its scheme registration, its handlers) cross a real
// DLL boundary through the real interface layouts. Test code, never installed.
//
// Like the runtime, it hands out an environment, controllers, web views and their settings,
// and completes every asynchronous call later, through a hidden window of the calling
// thread's message loop, never inside the call; calls from any other thread fail with
// RPC_E_WRONG_THREAD, and a creation outside a single-threaded apartment fails as the
// loader does (CO_E_NOTINITIALIZED, RPC_E_CHANGED_MODE). A web view plays a page: it asks
// the host's resource filter for the document it navigates to and for the scripts and
// style sheets that document names, then does what the scenario says.
//
// The scenario: the file named by VELMORA_STANDIN_SCENARIO, key "webview2":
//   "fail"       {CALL: HRESULT}   the call answers that failure at once
//   "failLater"  {CALL: HRESULT}   the call answers S_OK and its completion brings the failure
//   "never"      [CALL, ...]       the call answers S_OK and never completes
//                CALL is an export or a method name (CreateCoreWebView2EnvironmentWithOptions,
//                CreateCoreWebView2Controller, CreateCoreWebView2ControllerWithOptions,
//                AddScriptToExecuteOnDocumentCreated, ExecuteScript, Navigate,
//                PostWebMessageAsString, put_IsVisible, …)
//   "version"    what GetAvailableCoreWebView2BrowserVersionString answers ("130.0.2849.80")
//   "windows"    {TITLE: NAME}  the name a view goes by in the record and the steps, from the
//                title of the window it is made on (else the label in the host's script)
//   "page"       [STEP, ...]  what the page in a window does after a navigation completes
//   STEP: {"window": "main"|"mixer"|"*" ("*"), "afterMs": N (0, from the load's end),
//          "load": N (the window's Nth completed load, 1) or "everyLoad": true,
//          and one of:
//     "post": TEXT            the page posts a text (window.chrome.webview.postMessage)
//       "padTo": N            … grown to N characters with spaces after its end
//       "source": URI         … with URI as its source (a document the view was led to)
//       "frame": true         … from a child frame: only that frame's own WebMessageReceived
//                             (ICoreWebView2Frame2, reached through the view's FrameCreated)
//                             hears it, never the view's; recorded with "frameListeners",
//                             the host's FrameCreated handlers
//     "postJson": VALUE       the page posts a value that is not a text
//     "navigate": URI         the page navigates its top frame
//     "newWindow": URI        the page opens a window
//     "request": URI          the page fetches a resource
//     "processFailed": KIND   "browser-exited", "render-exited", "render-unresponsive",
//                             "frame-render-exited", "utility-exited", "gpu-exited",
//                             "sandbox-helper-exited", "unknown-exited"
//     "moveFocus": "next"|"previous"  the user tabs out of the page
//   }
// An HRESULT is a number or a text such as "0x80070002".
//
// Every call is appended as one JSON object a line to "<scenario>.webview2.jsonl", such as
// {"call":"PostWebMessageAsString","window":"mixer","text":"…"}; what the page got is
// recorded as {"call":"response",…}, {"call":"navigation",…}, {"call":"newWindow",…}; a
// method the stand-in does not implement as {"call":"notImplemented","method":"I.M"}. When
// the DLL is unloaded, {"call":"unload","live":N} with the number of its objects still alive.

#include <windows.h>
// After windows.h.
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "WebView2.h"

namespace {

using Json = nlohmann::ordered_json;

// Counts the Object instances alive; each constructor adds one and each destructor takes one away,
// and the unload record reports the count.
std::atomic<long> g_live{0};
// One counter for all event lists, starting at 1, so no two registrations in the process share a
// token value.
std::atomic<std::int64_t> g_next_token{1};

// --- The record --------------------------------------------------------------------------

// Set once, never freed: the unload record is written while the DLL's statics may be gone.
const std::wstring* g_record_path = nullptr;
// Allocated and never deleted, so the lock still exists when DllMain writes the unload line during
// process detach.
std::mutex* g_record_mu = new std::mutex;

void append(const std::string& line) {
  // No record is kept until scenario() has set a path, so without VELMORA_STANDIN_SCENARIO nothing
  // is written.
  if (!g_record_path) return;
  std::lock_guard lk(*g_record_mu);
  // Opens, appends and closes for each line, so every line is on disk as soon as it is written;
  // FILE_APPEND_DATA puts each write at the file's end, and the sharing flags let the test read
  // the file meanwhile.
  HANDLE f =
      CreateFileW(g_record_path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

void record(const Json& call) {
  // Dumped on one line; invalid UTF-8 in a value is replaced instead of throwing.
  append(call.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

std::string utf8(const wchar_t* w) {
  if (!w) return {};
  // With length -1 the count includes the terminator, so n is 1 for an empty string and the text
  // has n - 1 characters.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  // An explicit length excludes the terminator, so n is the exact character count.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

// An interface getter's whole body: one more reference handed out, or E_POINTER.
template <class T, class P>
HRESULT give_ref(T** out, P* p) {
  // A null p is handed out as a null interface with S_OK.
  if (!out) return E_POINTER;
  if (p) p->AddRef();
  *out = p;
  return S_OK;
}

// An interface setter's whole body: the new one held, the old one let go.
template <class T, class P>
HRESULT hold(T*& field, P* p) {
  // AddRef before Release, so storing the pointer the field already holds never drops its count to
  // zero in between.
  if (p) p->AddRef();
  if (field) field->Release();
  field = p;
  return S_OK;
}

// A copy the caller frees with CoTaskMemFree.
// A property getter's whole body: the value through the out pointer, or E_POINTER.
template <class T, class V>
HRESULT give(T* out, V value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT task_text(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // CoTaskMemAlloc, because the WebView2 interfaces have the caller free returned strings with
  // CoTaskMemFree.
  auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!p) return E_OUTOFMEMORY;
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = L'\0';
  *out = p;
  return S_OK;
}

// The host's own text (its options, its scheme registration): read, then freed as the
// runtime frees it.
std::string take_text(LPWSTR p) {
  std::string out = utf8(p);
  CoTaskMemFree(p);
  return out;
}

std::string hex(HRESULT hr) {
  char buf[16];
  // Eight hex digits with a 0x prefix, as in the scenario: E_FAIL gives "0x80004005".
  snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

// --- The scenario ------------------------------------------------------------------------

struct Scenario {
  // Empty by default: with no scenario every call succeeds and completes, and pages do nothing
  // after a load.
  Json fail = Json::object();
  Json fail_later = Json::object();
  Json never = Json::array();
  Json page = Json::array();
  Json windows = Json::object();
  std::string version = "130.0.2849.80";
};

// Created on the first scenario() call and never freed.
Scenario* g_scenario = nullptr;

HRESULT hresult_of(const Json& v) {
  // A number is taken as is; a value above 0x7FFFFFFF turns into a negative HRESULT, the failure
  // code it names.
  if (v.is_number_integer()) return static_cast<HRESULT>(v.get<std::int64_t>());
  // Base 0 reads both "0x80070002" as hex and plain decimal digits.
  if (v.is_string()) return static_cast<HRESULT>(std::stoul(v.get<std::string>(), nullptr, 0));
  // Any other JSON type answers E_FAIL.
  return E_FAIL;
}

const Scenario& scenario() {
  if (g_scenario) return *g_scenario;
  g_scenario = new Scenario;
  wchar_t path[MAX_PATH * 4];
  // GetEnvironmentVariableW returns the needed size when the buffer is too small, so n at or above
  // the buffer size means a truncated path, treated like an unset variable.
  const DWORD n = GetEnvironmentVariableW(L"VELMORA_STANDIN_SCENARIO", path, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return *g_scenario;
  // The record path is set before parsing, so a malformed scenario is itself recorded.
  g_record_path = new std::wstring(std::wstring(path, n) + L".webview2.jsonl");
  std::ifstream in(std::filesystem::path(std::wstring(path, n)), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Parses without exceptions; a parse error gives a discarded value instead of a throw.
  const Json all = Json::parse(text.str(), nullptr, false);
  if (all.is_discarded() || !all.is_object()) {
    record(Json{{"call", "scenario"}, {"error", "not a JSON object"}});
    return *g_scenario;
  }
  // A file without a webview2 object leaves every default in place.
  if (!all.contains("webview2") || !all["webview2"].is_object()) return *g_scenario;
  const Json& w = all["webview2"];
  // Each key is taken only when it has the expected JSON type; a wrongly typed key keeps its
  // default.
  if (w.contains("fail") && w["fail"].is_object()) g_scenario->fail = w["fail"];
  if (w.contains("failLater") && w["failLater"].is_object())
    g_scenario->fail_later = w["failLater"];
  if (w.contains("never") && w["never"].is_array()) g_scenario->never = w["never"];
  if (w.contains("page") && w["page"].is_array()) g_scenario->page = w["page"];
  if (w.contains("windows") && w["windows"].is_object()) g_scenario->windows = w["windows"];
  if (w.contains("version") && w["version"].is_string()) g_scenario->version = w["version"];
  return *g_scenario;
}

// How the scenario answers `call`: a failure now, a failure at completion, or never.
struct Answer {
  HRESULT now = S_OK;
  HRESULT later = S_OK;
  bool never = false;
};

// Zero until make_loop_window runs, so calls made before the first environment is created are
// never refused for their thread.
DWORD g_ui_thread = 0;

Answer answer(const char* call) {
  const auto& sc = scenario();
  Answer a;
  // Thread affinity is checked first, so a wrong-thread call fails even when the scenario names no
  // failure for it.
  if (g_ui_thread && GetCurrentThreadId() != g_ui_thread) {
    record(Json{{"call", call}, {"wrongThread", true}});
    a.now = RPC_E_WRONG_THREAD;
    return a;
  }
  // Call names are looked up as keys of the scenario's objects, such as "Navigate".
  if (sc.fail.contains(call)) a.now = hresult_of(sc.fail[call]);
  if (sc.fail_later.contains(call)) a.later = hresult_of(sc.fail_later[call]);
  for (const auto& n : sc.never)
    if (n == call) a.never = true;
  return a;
}

// --- The calling thread's message loop ----------------------------------------------------

constexpr UINT kRunTask = WM_APP + 7;
HWND g_window = nullptr;
// Never freed, like the record's mutex.
std::map<UINT_PTR, std::function<void()>>* g_timers = new std::map<UINT_PTR, std::function<void()>>;
// Timer ids start at 1 and are never reused.
UINT_PTR g_next_timer = 1;

LRESULT CALLBACK loop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunTask) {
    // The message's lparam owns a heap function posted by later(); the unique_ptr deletes it after
    // it has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
    (*task)();
    return 0;
  }
  if (msg == WM_TIMER) {
    // Win32 timers repeat, so each is killed at its first tick, making every delayed task run
    // once.
    KillTimer(hwnd, wp);
    auto it = g_timers->find(wp);
    if (it == g_timers->end()) return 0;
    // Moved out and erased before it runs, so a task that schedules another timer changes the map
    // without disturbing this entry.
    auto task = std::move(it->second);
    g_timers->erase(it);
    task();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool make_loop_window() {
  // Only the first call creates the window; later calls from any thread return true.
  if (g_window) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = loop_proc;
  // GetModuleHandleW(nullptr) is the process's executable, not this DLL, so the class belongs to
  // the program's module.
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"velmora.webview2.standin";
  RegisterClassExW(&wc);
  g_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  // The thread that creates the window is the one every later answer() checks against.
  g_ui_thread = GetCurrentThreadId();
  return g_window != nullptr;
}

// Runs `task` later on the calling thread's loop: at its next turn, or after `ms`.
void later(std::function<void()> task, UINT ms = 0) {
  // A task is dropped without a trace before the loop window exists.
  if (!g_window) return;
  if (ms == 0) {
    auto* p = new std::function<void()>(std::move(task));
    // A task that cannot be posted is deleted here, since no message will carry it to loop_proc.
    if (!PostMessageW(g_window, kRunTask, 0, reinterpret_cast<LPARAM>(p))) delete p;
    return;
  }
  const UINT_PTR id = g_next_timer++;
  (*g_timers)[id] = std::move(task);
  // A zero-delay task runs before any timer task that is due, since the system produces WM_TIMER
  // only when the queue holds no other messages.
  SetTimer(g_window, id, ms, nullptr);
}

// --- COM objects -------------------------------------------------------------------------

HRESULT not_implemented(const char* iface, const char* method) {
  // Records the interface and method that were called, then answers E_NOTIMPL.
  record(Json{{"call", "notImplemented"}, {"method", std::string(iface) + "." + method}});
  return E_NOTIMPL;
}

// The host's handlers of one event (the stubs keep one for each event of theirs).
template <class H>
struct Handlers {
  // Token and handler pairs in the order they were added; each handler holds one reference taken
  // by add().
  std::vector<std::pair<std::int64_t, H*>> list;

  HRESULT add(H* h, EventRegistrationToken* token) {
    // Both the handler and the token pointer are required; either null gives E_INVALIDARG.
    if (!h || !token) return E_INVALIDARG;
    h->AddRef();
    token->value = g_next_token++;
    list.emplace_back(token->value, h);
    return S_OK;
  }
  // An unknown or already removed token is a no-op that still answers S_OK.
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->first == token.value) {
        H* h = it->second;
        // The entry is erased before Release, so a handler destroyed by that Release cannot be
        // found in the list any more.
        list.erase(it);
        h->Release();
        break;
      }
    return S_OK;
  }
  template <class... A>
  void raise(A... args) {
    // Copies the list and takes a reference on each handler, so a handler that removes itself or
    // another during Invoke still lets this round finish; handlers added during the round are not
    // called until the next raise.
    auto copy = list;
    for (auto& e : copy) e.second->AddRef();
    for (auto& e : copy) {
      e.second->Invoke(args...);
      e.second->Release();
    }
  }
  void clear() {
    // Moves the list out first, so a Release that reenters and adds or removes handlers works on
    // an empty list.
    auto copy = std::move(list);
    list.clear();
    for (auto& e : copy) e.second->Release();
  }
  ~Handlers() { clear(); }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "webview2_stubs.hpp"
#pragma GCC diagnostic pop

template <class Stub>
struct Object : Stub {
  // Starts at 1, so new gives its creator the one reference it must release or hand on.
  std::atomic<ULONG> refs{1};
  Object() { ++g_live; }
  virtual ~Object() { --g_live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Answers the same object pointer for every interface id in the stub's id list, and
    // E_NOINTERFACE with a null out otherwise.
    for (const IID* i : Stub::kIids)
      if (IsEqualIID(*i, iid)) {
        *out = static_cast<Stub*>(this);
        this->AddRef();
        return S_OK;
      }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    // The last Release deletes the object, whose destructor lowers g_live.
    if (left == 0) delete this;
    return left;
  }
};

// A reference held by the stand-in.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  // Adopts the reference the caller already owns, as from new, without adding one.
  explicit Ref(T* adopt) : p(adopt) {}
  Ref(const Ref& o) : p(o.p) {
    if (p) p->AddRef();
  }
  Ref& operator=(const Ref& o) {
    // AddRef before Release, so assigning a Ref to itself keeps its object alive.
    if (o.p) o.p->AddRef();
    if (p) p->Release();
    p = o.p;
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  static Ref hold(T* q) {
    // Unlike the adopting constructor, adds a reference for the Ref to own.
    if (q) q->AddRef();
    return Ref(q);
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

struct Environment;
struct Controller;
struct WebView;

// --- Event arguments ---------------------------------------------------------------------

struct Deferral : Object<StubICoreWebView2Deferral> {
  // Set by the code that raised the event; runs once on the host's Complete.
  std::function<void()> done;
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (done) {
      // Moved out and cleared before it runs, so a second Complete, even one made from inside
      // done, does nothing.
      auto d = std::move(done);
      done = nullptr;
      d();
    }
    return S_OK;
  }
};

struct RequestHeaders : Object<StubICoreWebView2HttpRequestHeaders> {
  std::map<std::string, std::string> headers;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    auto it = headers.find(utf8(name));
    // A header that was never set answers ERROR_NOT_FOUND as an HRESULT.
    if (it == headers.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return task_text(wide(it->second), value);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* out) override {
    if (!out) return E_POINTER;
    *out = headers.count(utf8(name)) != 0;
    return S_OK;
  }
};

struct Request : Object<StubICoreWebView2WebResourceRequest> {
  std::string uri;
  // Owns one reference; get_Headers hands out another, so the headers survive a host that keeps
  // them.
  Ref<RequestHeaders> headers{new RequestHeaders};
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return task_text(wide(uri), out); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return task_text(L"GET", out); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    return give_ref(out, headers.p);
  }
};

struct ResponseHeaders : Object<StubICoreWebView2HttpResponseHeaders> {
  std::string text;  // "Name: value\r\n" lines
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    // Appends a line per call, so a name added twice appears twice.
    text += utf8(name) + ": " + utf8(value) + "\r\n";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* out) override {
    if (!out) return E_POINTER;
    *out = text.find(utf8(name) + ":") != std::string::npos;
    return S_OK;
  }
};

struct Response;
// The responses alive, made by an environment.
std::vector<Response*>* g_responses = new std::vector<Response*>;

struct Response : Object<StubICoreWebView2WebResourceResponse> {
  IStream* content = nullptr;
  int status = 200;
  std::string reason;
  Ref<ResponseHeaders> headers{new ResponseHeaders};
  // Registers itself while alive, so fetch can tell a response made by CreateWebResourceResponse
  // from any other object the host passes.
  Response() { g_responses->push_back(this); }
  ~Response() override {
    std::erase(*g_responses, this);
    if (content) content->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override { return give_ref(out, content); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* c) override { return hold(content, c); }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
    return give_ref(out, headers.p);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return give(out, status); }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int s) override {
    status = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
    return task_text(wide(reason), out);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR r) override {
    reason = utf8(r);
    return S_OK;
  }
  // All of the body, as the runtime reads it: from where the stream stands.
  std::string body() const {
    // A response without a stream gives an empty body.
    std::string out;
    if (!content) return out;
    char buf[16384];
    // Reads in 16 KiB pieces until a read fails or gives no bytes; a stream already at its end
    // gives an empty body.
    for (;;) {
      ULONG got = 0;
      const HRESULT hr = content->Read(buf, sizeof buf, &got);
      out.append(buf, got);
      if (FAILED(hr) || got == 0) break;
    }
    return out;
  }
};

struct ResourceArgs : Object<StubICoreWebView2WebResourceRequestedEventArgs2> {
  Ref<Request> request{new Request};
  // Held through hold(), so the host's response survives after the host releases it; the
  // destructor lets it go.
  ICoreWebView2WebResourceResponse* response = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  Ref<Deferral> deferral;
  ~ResourceArgs() override {
    if (response) response->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return give_ref(out, request.p);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    return give_ref(out, response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    return hold(response, r);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!out) return E_POINTER;
    // Made on the first call; later calls hand out the same deferral, whose done the raiser sets
    // after the event.
    if (!deferral) deferral = Ref<Deferral>(new Deferral);
    deferral->AddRef();
    *out = deferral.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    return give(out, context);
  }
  HRESULT STDMETHODCALLTYPE
  get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) override {
    if (!out) return E_POINTER;
    *out = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    return S_OK;
  }
};

struct MessageArgs : Object<StubICoreWebView2WebMessageReceivedEventArgs2> {
  std::string source;
  std::string json;  // the message as JSON
  // Set only for a "post" step; a "postJson" step leaves it empty.
  std::optional<std::string> text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    return task_text(wide(source), out);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return task_text(wide(json), out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!out) return E_POINTER;
    // A message that is not a text fails with E_INVALIDARG and a null out.
    if (!text) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return task_text(wide(*text), out);
  }
};

struct NavigationArgs : Object<StubICoreWebView2NavigationStartingEventArgs3> {
  std::string uri;
  UINT64 id = 0;
  // Written by the host's NavigationStarting handlers; navigate reads it once they have all
  // returned.
  BOOL cancel = FALSE;
  BOOL user = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return task_text(wide(uri), out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return give(out, user); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return give(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return give(out, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
    cancel = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id); }
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override {
    return give(out, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
  }
};

struct CompletedArgs : Object<StubICoreWebView2NavigationCompletedEventArgs2> {
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
  int http = 200;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return give(out, success); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    return give(out, status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id); }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override { return give(out, http); }
};

struct ContentLoadingArgs : Object<StubICoreWebView2ContentLoadingEventArgs> {
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override { return give(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id); }
};

struct SourceChangedArgs : Object<StubICoreWebView2SourceChangedEventArgs> {
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override { return give(out, TRUE); }
};

struct DomLoadedArgs : Object<StubICoreWebView2DOMContentLoadedEventArgs> {
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id); }
};

struct NewWindowArgs : Object<StubICoreWebView2NewWindowRequestedEventArgs3> {
  std::string uri;
  BOOL handled = FALSE;
  ICoreWebView2* new_window = nullptr;
  Ref<Deferral> deferral;
  ~NewWindowArgs() override {
    if (new_window) new_window->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return task_text(wide(uri), out); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override { return hold(new_window, w); }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
    return give_ref(out, new_window);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
    handled = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(out, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return give(out, TRUE); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!out) return E_POINTER;
    if (!deferral) deferral = Ref<Deferral>(new Deferral);
    deferral->AddRef();
    *out = deferral.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return task_text(L"", out); }
};

struct ProcessFailedArgs : Object<StubICoreWebView2ProcessFailedEventArgs3> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return give(out, kind);
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    return give(out, reason);
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
    return give(out, static_cast<int>(0xC0000005));
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* out) override {
    return task_text(L"", out);
  }
  HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* out) override {
    return task_text(L"", out);
  }
};

struct MoveFocusArgs : Object<StubICoreWebView2MoveFocusRequestedEventArgs> {
  COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* out) override {
    return give(out, reason);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(out, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
    handled = h;
    return S_OK;
  }
};

// --- Settings ----------------------------------------------------------------------------

struct Settings : Object<StubICoreWebView2Settings9> {
  // The runtime's defaults.
  std::map<std::string, bool> values{
      {"IsScriptEnabled", true},
      {"IsWebMessageEnabled", true},
      {"AreDefaultScriptDialogsEnabled", true},
      {"IsStatusBarEnabled", true},
      {"AreDevToolsEnabled", true},
      {"AreDefaultContextMenusEnabled", true},
      {"AreHostObjectsAllowed", true},
      {"IsZoomControlEnabled", true},
      {"IsBuiltInErrorPageEnabled", true},
      {"AreBrowserAcceleratorKeysEnabled", true},
      {"IsPasswordAutosaveEnabled", false},
      {"IsGeneralAutofillEnabled", true},
      {"IsPinchZoomEnabled", true},
      {"IsSwipeNavigationEnabled", true},
      {"IsReputationCheckingRequired", true},
      {"IsNonClientRegionSupportEnabled", false},
  };
  // Points at the owning view's label, so each recorded put carries the label current at the time
  // of the call.
  std::string* window = nullptr;

  HRESULT get(const char* name, BOOL* out) {
    if (!out) return E_POINTER;
    *out = values[name];
    return S_OK;
  }
  HRESULT put(const char* name, BOOL v) {
    // Every put is recorded, even one that sets the value it already had.
    record(Json{{"call", std::string("put_") + name},
                {"window", window ? *window : ""},
                {"value", v != FALSE}});
    values[name] = v != FALSE;
    return S_OK;
  }
  Json state() const {
    // A snapshot of all values, which Navigate records with each navigation.
    Json out = Json::object();
    for (const auto& [k, v] : values) out[k] = v;
    return out;
  }

// Expands to a getter and a setter that route one setting through get() and put() by its name.
#define VELMORA_SETTING(Name)                                \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override { \
    return get(#Name, out);                                  \
  }                                                          \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL v) override {    \
    return put(#Name, v);                                    \
  }
  // One pair for each of the sixteen settings in the map above.
  VELMORA_SETTING(IsScriptEnabled)
  VELMORA_SETTING(IsWebMessageEnabled)
  VELMORA_SETTING(AreDefaultScriptDialogsEnabled)
  VELMORA_SETTING(IsStatusBarEnabled)
  VELMORA_SETTING(AreDevToolsEnabled)
  VELMORA_SETTING(AreDefaultContextMenusEnabled)
  VELMORA_SETTING(AreHostObjectsAllowed)
  VELMORA_SETTING(IsZoomControlEnabled)
  VELMORA_SETTING(IsBuiltInErrorPageEnabled)
  VELMORA_SETTING(AreBrowserAcceleratorKeysEnabled)
  VELMORA_SETTING(IsPasswordAutosaveEnabled)
  VELMORA_SETTING(IsGeneralAutofillEnabled)
  VELMORA_SETTING(IsPinchZoomEnabled)
  VELMORA_SETTING(IsSwipeNavigationEnabled)
  VELMORA_SETTING(IsReputationCheckingRequired)
  VELMORA_SETTING(IsNonClientRegionSupportEnabled)
#undef VELMORA_SETTING
  std::string user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/130.0.2849.80";
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    return task_text(wide(user_agent), out);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override {
    // Recorded with the view's label before the value is stored.
    record(Json{{"call", "put_UserAgent"}, {"window", window ? *window : ""}, {"value", utf8(v)}});
    user_agent = utf8(v);
    return S_OK;
  }
};

// --- The controller options --------------------------------------------------------------

struct ControllerOptions : Object<StubICoreWebView2ControllerOptions4> {
  std::string profile;
  BOOL in_private = FALSE;
  // Unset until the host sets it; the getter then answers opaque white.
  std::optional<COREWEBVIEW2_COLOR> background;
  std::string locale;
  BOOL host_input = FALSE;
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override {
    return task_text(wide(profile), out);
  }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR v) override {
    profile = utf8(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* out) override {
    return give(out, in_private);
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL v) override {
    in_private = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    return give(out, background.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255}));
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    // Only fully transparent or fully opaque colors are taken: alpha 128 gives E_INVALIDARG and
    // leaves the color as it was.
    if (c.A != 0 && c.A != 255) return E_INVALIDARG;
    background = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* out) override {
    return task_text(wide(locale), out);
  }
  HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR v) override {
    locale = utf8(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowHostInputProcessing(BOOL* out) override {
    return give(out, host_input);
  }
  HRESULT STDMETHODCALLTYPE put_AllowHostInputProcessing(BOOL v) override {
    host_input = v;
    return S_OK;
  }
};

Json color_json(const COREWEBVIEW2_COLOR& c) {
  // Alpha first, then red, green and blue, as recorded for backgrounds.
  return Json{{"a", c.A}, {"r", c.R}, {"g", c.G}, {"b", c.B}};
}

// --- The environment ---------------------------------------------------------------------

struct Environment : Object<StubICoreWebView2Environment15> {
  std::string user_data_folder;
  bool browser_exited = false;
  // Each WebView adds itself on construction and removes itself on destruction; the environment
  // never holds them.
  std::vector<WebView*> views;  // alive, not owned

  // The record shows when the host let go of its last reference.
  ~Environment() override { record(Json{{"call", "environmentReleased"}}); }

  HRESULT create(HWND parent, ICoreWebView2ControllerOptions* options,
                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                 const char* call);

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Both creation methods share create(), with the method's own name for the scenario and the
    // record.
    return create(parent, nullptr, handler, "CreateCoreWebView2Controller");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return create(parent, options, handler, "CreateCoreWebView2ControllerWithOptions");
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    // Recorded before the null check, so even a call with a null out appears.
    record(Json{{"call", "CreateCoreWebView2ControllerOptions"}});
    if (!out) return E_POINTER;
    if (const auto a = answer("CreateCoreWebView2ControllerOptions"); FAILED(a.now)) return a.now;
    *out = new ControllerOptions;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    // Answers the scenario's failure now and records it, without making a response.
    if (const auto a = answer("CreateWebResourceResponse"); FAILED(a.now)) {
      record(Json{{"call", "CreateWebResourceResponse"}, {"failed", hex(a.now)}});
      return a.now;
    }
    auto* r = new Response;
    // put_Content takes its own reference on the host's stream.
    r->put_Content(content);
    r->status = status;
    r->reason = utf8(reason);
    r->headers->text = utf8(headers);
    // A headers text without a final newline gets CRLF, so "Content-Type: text/html" becomes
    // "Content-Type: text/html\r\n"; load looks for text/html in this text.
    if (!r->headers->text.empty() && r->headers->text.back() != '\n') r->headers->text += "\r\n";
    *out = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    // The same scenario version GetAvailableCoreWebView2BrowserVersionString answers.
    return task_text(wide(scenario().version), out);
  }
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* out) override {
    return task_text(wide(user_data_folder), out);
  }

  void browser_process_exited();
};

// --- The web view ------------------------------------------------------------------------

bool starts_with(const std::string& s, const std::string& p) {
  // False when s is shorter than p, since the compared part then differs.
  return s.compare(0, p.size(), p) == 0;
}

// Whether `uri` matches a filter of the runtime's wildcard form ('*' for any run).
bool matches(const std::string& pattern, const std::string& uri) {
  // Matches with one-star backtracking: '?' takes any one character and '*' remembers where it
  // stands; on a mismatch the last '*' takes one more character and matching resumes after it.
  std::size_t p = 0, u = 0, star = std::string::npos, mark = 0;
  while (u < uri.size()) {
    if (p < pattern.size() && (pattern[p] == uri[u] || pattern[p] == '?')) {
      ++p;
      ++u;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = u;
    } else if (star != std::string::npos) {
      p = star + 1;
      u = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string origin_of(const std::string& uri) {
  // A text without "://" is answered unchanged.
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const auto path = uri.find('/', scheme + 3);
  return path == std::string::npos ? uri : uri.substr(0, path);
}

// `ref` (as a document names it) against the document's address.
std::string resolve(const std::string& base, const std::string& ref) {
  // An absolute address is kept as it is.
  if (ref.find("://") != std::string::npos) return ref;
  if (starts_with(ref, "/")) return origin_of(base) + ref;
  const auto slash = base.rfind('/');
  return base.substr(0, slash + 1) + ref;
}

struct WebView : Object<StubICoreWebView2_28> {
  // Referenced in the constructor and released in the destructor, so the environment outlives
  // every view made from it.
  Environment* env;                  // held
  Controller* controller = nullptr;  // not held: the controller holds this view
  Ref<Settings> settings{new Settings};
  std::string window;  // the label the host's script gives the page, once it is added
  // The texts of the scripts the host added with success; play's messages are dropped while it is
  // empty.
  std::vector<std::string> scripts;
  struct Filter {
    std::string uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  // Added by both filter methods; fetch raises WebResourceRequested only for a URI that one of
  // them matches.
  std::vector<Filter> filters;
  std::string source = "about:blank";
  bool page_alive = true;  // false from a render process's exit until the next navigation
  bool navigating = false;
  bool closed = false;
  // Completed loads so far; play's steps compare their load number with it, and the first load
  // makes it 1.
  int loads = 0;
  // Navigation ids start at 1 and grow with each navigation of this view.
  UINT64 next_navigation = 1;
  // Pending tasks capture the value at scheduling time and do nothing once it has moved on.
  std::uint64_t generation = 0;  // of the current document; a step of an old one is dropped

  explicit WebView(Environment* e) : env(e) {
    env->AddRef();
    env->views.push_back(this);
    // The settings record this view's label with each put.
    settings->window = &window;
  }
  ~WebView() override {
    // Leaves the environment's list before releasing it, so the environment never sees a destroyed
    // view.
    std::erase(env->views, this);
    env->Release();
  }

  // The start of every record this view writes: the call's name and the view's label.
  Json call(const char* name) const { return Json{{"call", name}, {"window", window}}; }

  // Why a method of this view cannot run now: a wrong thread, a closed view, the scenario.
  HRESULT enter(const char* name, Answer* out = nullptr) {
    // Wrong-thread and scenario failures come first; a closed view then answers
    // ERROR_INVALID_STATE.
    Answer a = answer(name);
    if (SUCCEEDED(a.now) && closed) a.now = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (FAILED(a.now)) {
      auto c = call(name);
      c["failed"] = hex(a.now);
      record(c);
    }
    // The whole answer goes back to callers that must also honor "never" and "failLater".
    if (out) *out = a;
    return a.now;
  }

  void close() {
    if (closed) return;
    // A second close does nothing.
    closed = true;
    // Bumping the generation drops every pending navigation and page step of this view.
    ++generation;
    // The runtime lets go of the host's handlers when its view closes.
    clear_handlers();
  }

  // The host's answer to one resource request of the page, recorded; `done` gets the body
  // (nothing when there was no response).
  void fetch(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
             std::function<void(std::optional<std::string> body, std::string headers)> done) {
    bool filtered = false;
    // A filter catches the URI when its wildcard matches and its context is the request's own or
    // ALL; without one, the host never hears of the request.
    for (const auto& f : filters)
      if (matches(f.uri, uri) &&
          (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context))
        filtered = true;
    if (!filtered) {
      auto c = call("response");
      c["uri"] = uri;
      c["filtered"] = false;
      record(c);
      // An unfiltered request is recorded and answered at once with no body.
      return done(std::nullopt, {});
    }
    Ref<ResourceArgs> args(new ResourceArgs);
    args->request->uri = uri;
    args->context = context;
    if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT)
      args->request->headers->headers["Origin"] = origin_of(source);
    // Keeps the view alive until finish runs, which may happen only when the host completes a
    // deferral; each branch of finish releases it once.
    AddRef();
    auto finish = [this, args, uri, done] {
      auto c = call("response");
      c["uri"] = uri;
      c["filtered"] = true;
      std::optional<std::string> body;
      std::string headers;
      if (!args->response) {
        c["none"] = true;
      } else {
        int status = 0;
        args->response->get_StatusCode(&status);
        c["status"] = status;
        LPWSTR reason = nullptr;
        args->response->get_ReasonPhrase(&reason);
        c["reason"] = take_text(reason);
        // The runtime takes only responses its environment made.
        Response* ours = nullptr;
        // Compares the host's response with every response the environment has made and still
        // lives.
        for (Response* r : *g_responses)
          if (static_cast<ICoreWebView2WebResourceResponse*>(r) == args->response) ours = r;
        // A response the environment did not make is recorded as foreign and gives no body.
        if (!ours) {
          c["foreign"] = true;
          record(c);
          done(std::nullopt, {});
          Release();
          return;
        }
        headers = ours->headers->text;
        c["headers"] = headers;
        if (ours->content) {
          LARGE_INTEGER zero{};
          ULARGE_INTEGER at{};
          // Records where the stream stands before reading, since the body is read from there and
          // a stream left at its end gives no bytes.
          if (SUCCEEDED(ours->content->Seek(zero, STREAM_SEEK_CUR, &at)))
            c["streamAt"] = at.QuadPart;
        }
        std::string bytes = ours->body();
        c["bytes"] = bytes.size();
        // The first 48 bytes, so the record shows what the document begins with.
        c["head"] = bytes.substr(0, 48);
        body = std::move(bytes);
      }
      record(c);
      done(std::move(body), headers);
      Release();
    };
    // Handlers run during this call and may set a response now or take a deferral and set it
    // later.
    WebResourceRequested.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.p));
    // With a deferral the answer is read when the host completes it; without one, at once.
    if (args->deferral)
      args->deferral->done = finish;
    else
      finish();
  }

  // A navigation of the top frame, as the runtime runs it: asked, then the document
  // fetched, committed and loaded, each step at a later turn of the loop.
  void navigate(const std::string& uri, bool user) {
    // Each navigation gets the next id, used for all its events; navigating stays true until it
    // completes.
    const UINT64 id = next_navigation++;
    navigating = true;
    Ref<NavigationArgs> args(new NavigationArgs);
    args->uri = uri;
    args->id = id;
    args->user = user;
    // Raised synchronously, so the handlers' cancel is known before anything else happens.
    NavigationStarting.raise(static_cast<ICoreWebView2*>(this),
                             static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.p));
    auto c = call("navigation");
    c["uri"] = uri;
    c["cancelled"] = args->cancel != FALSE;
    record(c);
    if (args->cancel) {
      navigating = false;
      // A cancelled navigation completes at once, unsuccessfully, with OPERATION_CANCELED, and
      // nothing is loaded.
      return complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    }
    // The new generation drops steps of the old document and any navigation started earlier: after
    // two Navigate calls, the first pending load sees generation 2, not its own 1, and does
    // nothing.
    const auto gen = ++generation;
    AddRef();
    later([this, uri, id, gen] {
      if (gen == generation && !closed) load(uri, id);
      Release();
    });
  }

  void load(const std::string& uri, UINT64 id) {
    fetch(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
          [this, uri, id](std::optional<std::string> body, const std::string& headers) {
            // A web address loads even without a body, as the runtime would fetch it from the
            // network.
            const bool web = starts_with(uri, "https://") || starts_with(uri, "http://");
            if (!body && !web) {
              // Nothing answered an address of the program's own scheme.
              navigating = false;
              // The navigation completes unsuccessfully with CONNECTION_ABORTED, and the source
              // stays the old document's.
              return complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
            }
            // Events follow the runtime's order: SourceChanged, ContentLoading, the page's
            // subresources, DOMContentLoaded, then NavigationCompleted.
            source = uri;
            page_alive = true;
            SourceChanged.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2SourceChangedEventArgs*>(
                                    Ref<SourceChangedArgs>(new SourceChangedArgs).p));
            Ref<ContentLoadingArgs> cl(new ContentLoadingArgs);
            cl->id = id;
            ContentLoading.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2ContentLoadingEventArgs*>(cl.p));
            // Only a body whose headers name text/html is searched for scripts and style sheets.
            if (body && headers.find("text/html") != std::string::npos) subresources(*body);
            Ref<DomLoadedArgs> dl(new DomLoadedArgs);
            dl->id = id;
            DOMContentLoaded.raise(static_cast<ICoreWebView2*>(this),
                                   static_cast<ICoreWebView2DOMContentLoadedEventArgs*>(dl.p));
            navigating = false;
            complete(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
            // Counted after NavigationCompleted, so the first successful load plays the steps
            // whose load is 1.
            ++loads;
            play();
          });
  }

  // The scripts and style sheets a document names.
  void subresources(const std::string& html) {
    // Only double-quoted src and href attributes are found, and each found address is fetched in
    // document order, scripts before style sheets.
    static const std::regex script(R"re(<script[^>]*\bsrc="([^"]+)")re");
    static const std::regex style(R"re(<link[^>]*\bhref="([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
         it != std::sregex_iterator(); ++it)
      fetch(resolve(source, (*it)[1]), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT,
            [](auto, const auto&) {});
    for (auto it = std::sregex_iterator(html.begin(), html.end(), style);
         it != std::sregex_iterator(); ++it)
      fetch(resolve(source, (*it)[1]), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET,
            [](auto, const auto&) {});
  }

  void complete(UINT64 id, bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    Ref<CompletedArgs> args(new CompletedArgs);
    args->id = id;
    args->success = ok;
    args->status = status;
    // The HTTP status is 200 for a success and 0 for a failure.
    args->http = ok ? 200 : 0;
    NavigationCompleted.raise(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.p));
  }

  // The scenario's steps for this load of this window's page.
  void play() {
    for (const auto& step : scenario().page) {
      if (!step.is_object()) continue;
      // A step with no window applies to every view.
      const std::string who = step.value("window", "*");
      if (who != "*" && who != window) continue;
      // Without a load number a step plays only after the first load; everyLoad plays it after
      // each one.
      if (!step.value("everyLoad", false) && step.value("load", 1) != loads) continue;
      // A step waiting on its delay is dropped when a new navigation, a render process exit or a
      // close moves the generation on.
      const auto gen = generation;
      AddRef();
      later(
          [this, step, gen] {
            if (gen == generation && !closed) act(step);
            Release();
          },
          step.value("afterMs", 0u));
    }
  }

  void act(const Json& step) {
    // A step does only one thing: post or postJson, navigate, newWindow, request, processFailed,
    // moveFocus, in that order of checking.
    if (step.contains("post") || step.contains("postJson")) {
      Ref<MessageArgs> args(new MessageArgs);
      // The message's source is the current document unless the step names one.
      args->source = step.value("source", source);
      if (step.contains("post")) {
        std::string text = step["post"].get<std::string>();
        // The text is resized to padTo: a shorter text is filled with spaces, a longer one is cut.
        if (step.contains("padTo")) text.resize(step["padTo"].get<std::size_t>(), ' ');
        // The JSON form of a text is the quoted string: hi becomes "hi" with its quotes.
        args->json = Json(text).dump();
        args->text = std::move(text);
      } else {
        args->json = step["postJson"].dump();
      }
      auto c = call("message");
      c["source"] = args->source;
      c["bytes"] = args->json.size();
      // What the runtime does not pass on: a page whose process ended, a navigation under
      // way, web messages turned off, or a page that has no way to post (no script added).
      if (!page_alive) c["dropped"] = "the page's process ended";
      // Each reason that holds overwrites the one before, so the record shows the last one that
      // applies; any single reason is enough to drop the message.
      if (navigating) c["dropped"] = "a navigation is under way";
      if (!settings->values["IsWebMessageEnabled"]) c["dropped"] = "web messages are off";
      if (scripts.empty()) c["dropped"] = "no script added";
      if (step.value("frame", false)) {
        c["frame"] = true;
        // The record counts the host's FrameCreated handlers, as the only listeners that could
        // hear a child frame's message.
        c["frameListeners"] = FrameCreated.list.size();
        c["dropped"] = "a child frame's message is its frame's, not the view's";
      }
      record(c);
      if (c.contains("dropped")) return;
      WebMessageReceived.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.p));
    } else if (step.contains("navigate")) {
      // A navigation the page starts counts as user-initiated.
      navigate(step["navigate"].get<std::string>(), true);
    } else if (step.contains("newWindow")) {
      Ref<NewWindowArgs> args(new NewWindowArgs);
      args->uri = step["newWindow"].get<std::string>();
      NewWindowRequested.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.p));
      auto finish = [this, args] {
        auto c = call("newWindow");
        c["uri"] = args->uri;
        c["handled"] = args->handled != FALSE;
        c["newWindow"] = args->new_window != nullptr;
        // Neither handled nor given a view: the runtime opens a window of its own.
        c["opened"] = !args->handled || args->new_window != nullptr;
        record(c);
      };
      // As in fetch, a deferral the host took delays the record until the host completes it.
      if (args->deferral)
        args->deferral->done = finish;
      else
        finish();
    } else if (step.contains("request")) {
      // A page fetch goes through the same filters with the fetch context; its body is not used.
      fetch(step["request"].get<std::string>(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
            [](auto, const auto&) {});
    } else if (step.contains("processFailed")) {
      process_failed(step["processFailed"].get<std::string>());
    } else if (step.contains("moveFocus")) {
      // Any value other than "previous" tabs forward.
      move_focus(step["moveFocus"] == "previous" ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                 : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
    }
  }

  void raise_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Ref<ProcessFailedArgs> args(new ProcessFailedArgs);
    args->kind = kind;
    // Only render-unresponsive reports the unresponsive reason; every other kind reports a crash.
    args->reason = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                       ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                       : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    ProcessFailed.raise(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.p));
  }

  void process_failed(const std::string& kind);
  void move_focus(COREWEBVIEW2_MOVE_FOCUS_REASON reason);

  // --- ICoreWebView2 ---
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (!out) return E_POINTER;
    // Fails on a wrong thread, a closed view or a scenario failure, with a null out left
    // untouched.
    if (HRESULT hr = enter("get_Settings"); FAILED(hr)) return hr;
    settings->AddRef();
    *out = settings.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    // Does not pass through enter(), so it answers even after the view is closed.
    return task_text(wide(source), out);
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override {
    if (!out) return E_POINTER;
    // Hands out one more reference to the environment this view holds.
    env->AddRef();
    *out = env;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Recorded first with the settings and the number of added scripts, so a test sees what the
    // view was set up with when it navigated, even if the call then fails.
    auto c = call("Navigate");
    c["uri"] = utf8(uri);
    c["settings"] = settings->state();
    c["scripts"] = scripts.size();
    record(c);
    Answer a;
    if (HRESULT hr = enter("Navigate", &a); FAILED(hr)) return hr;
    // "never" answers S_OK and starts nothing.
    if (a.never) return S_OK;
    const std::string u = utf8(uri);
    AddRef();
    // The navigation starts at the loop's next turn, never inside the call, and not at all if the
    // view closes first.
    later([this, u] {
      if (!closed) navigate(u, false);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    auto c = call("NavigateToString");
    c["bytes"] = utf8(html).size();
    record(c);
    // Only recorded and answered; no page loads from a string.
    return enter("NavigateToString");
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = utf8(script);
    // Reads a label: "name" member from the script; the first such label names the view unless a
    // title in the scenario already did.
    static const std::regex label(R"re(label:\s*"([^"]*)")re");
    std::smatch m;
    const std::string named = std::regex_search(text, m, label) ? std::string(m[1]) : "";
    if (window.empty()) window = named;
    auto c = call("AddScriptToExecuteOnDocumentCreated");
    c["label"] = named;
    c["bytes"] = text.size();
    // Rough text checks of what the script does, recorded so a test can see whether it posts,
    // listens, or limits itself to the top frame.
    c["postsWithChromeWebview"] = text.find("chrome.webview") != std::string::npos &&
                                  text.find("postMessage") != std::string::npos;
    c["hearsChromeWebview"] = text.find("chrome.webview.addEventListener") != std::string::npos;
    c["topFrameOnly"] = text.find("window.top") != std::string::npos ||
                        text.find("window.parent") != std::string::npos ||
                        text.find("window.self") != std::string::npos;
    record(c);
    Answer a;
    if (HRESULT hr = enter("AddScriptToExecuteOnDocumentCreated", &a); FAILED(hr)) return hr;
    // A script is kept only when its completion succeeds, so a failLater script never counts
    // against dropped messages.
    if (SUCCEEDED(a.later)) scripts.push_back(text);
    if (a.never || !handler) return S_OK;
    handler->AddRef();
    // The id counts the kept scripts: the second kept script gets script-2.
    const std::wstring id = L"script-" + std::to_wstring(scripts.size());
    later([handler, a, id] {
      // A failed completion gets a null id.
      handler->Invoke(a.later, SUCCEEDED(a.later) ? id.c_str() : nullptr);
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    // Only recorded; the script stays among the kept ones.
    record(call("RemoveScriptToExecuteOnDocumentCreated"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    auto c = call("ExecuteScript");
    // Only the first 200 bytes of the script are recorded.
    c["script"] = utf8(script).substr(0, 200);
    record(c);
    Answer a;
    if (HRESULT hr = enter("ExecuteScript", &a); FAILED(hr)) return hr;
    if (a.never || !handler) return S_OK;
    handler->AddRef();
    later([handler, a] {
      // Every script's result is the JSON text null.
      handler->Invoke(a.later, L"null");
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record(call("Reload"));
    if (HRESULT hr = enter("Reload"); FAILED(hr)) return hr;
    // Reloads the document current at the time of the call, at the loop's next turn.
    const std::string u = source;
    AddRef();
    later([this, u] {
      if (!closed) navigate(u, false);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    auto c = call("PostWebMessageAsJson");
    c["json"] = utf8(json);
    record(c);
    // Only recorded; no page receives the message.
    return enter("PostWebMessageAsJson");
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    auto c = call("PostWebMessageAsString");
    c["text"] = utf8(text);
    record(c);
    return enter("PostWebMessageAsString");
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT*) override {
    auto c = call("AddHostObjectToScript");
    c["name"] = utf8(name);
    record(c);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    record(call("OpenDevToolsWindow"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override { return give(out, 4242); }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    auto c = call("AddWebResourceRequestedFilter");
    c["uri"] = utf8(uri);
    c["context"] = int(context);
    record(c);
    if (HRESULT hr = enter("AddWebResourceRequestedFilter"); FAILED(hr)) return hr;
    // Kept only when enter() lets the call through.
    filters.push_back({utf8(uri), context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    auto c = call("AddWebResourceRequestedFilterWithRequestSourceKinds");
    c["uri"] = utf8(uri);
    c["context"] = int(context);
    c["kinds"] = int(kinds);
    record(c);
    // Answers by the scenario entry of AddWebResourceRequestedFilter, so one entry governs both
    // filter methods.
    if (HRESULT hr = enter("AddWebResourceRequestedFilter"); FAILED(hr)) return hr;
    // Since every raised request is of document source kind, a filter without that kind is left
    // out.
    if (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)
      filters.push_back({utf8(uri), context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
    record(call("TrySuspend"));
    if (HRESULT hr = enter("TrySuspend"); FAILED(hr)) return hr;
    if (!handler) return S_OK;
    handler->AddRef();
    later([handler] {
      // Every completed suspension reports success.
      handler->Invoke(S_OK, TRUE);
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Resume() override {
    record(call("Resume"));
    return enter("Resume");
  }
};

// --- The controller ----------------------------------------------------------------------

struct Controller : Object<StubICoreWebView2Controller4> {
  // Created with one reference in the constructor and released in the destructor; the view's
  // controller pointer is cleared first.
  WebView* view;  // held
  HWND parent;
  BOOL visible = TRUE;
  RECT bounds{0, 0, 0, 0};
  double scale = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};

  // The view starts unnamed; a scenario entry for the parent window's title names it now.
  Controller(Environment* env, HWND p) : view(new WebView(env)), parent(p) {
    view->controller = this;
    wchar_t title[256];
    // Reads at most 255 characters of the title; n is the count copied, 0 for an empty or
    // unreadable title.
    const int n = GetWindowTextW(p, title, 256);
    const std::string t = utf8(std::wstring(title, n).c_str());
    if (scenario().windows.contains(t) && scenario().windows[t].is_string())
      view->window = scenario().windows[t].get<std::string>();
  }
  ~Controller() override {
    view->controller = nullptr;
    view->Release();
  }

  // Controller methods share the view's checks, so they fail once the view is closed.
  HRESULT enter(const char* name) { return view->enter(name); }
  void put(const char* name, Json value) {
    auto c = view->call(name);
    c["value"] = std::move(value);
    record(c);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override { return give(out, visible); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    // Recorded before the checks, so a refused call still shows its value.
    put("put_IsVisible", v != FALSE);
    if (HRESULT hr = enter("put_IsVisible"); FAILED(hr)) return hr;
    visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override { return give(out, bounds); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    put("put_Bounds", Json{r.left, r.top, r.right, r.bottom});
    if (HRESULT hr = enter("put_Bounds"); FAILED(hr)) return hr;
    bounds = r;
    return S_OK;
  }
  // Zoom is always 1.0; put_ZoomFactor records the value without keeping it.
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override { return give(out, 1.0); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double z) override {
    put("put_ZoomFactor", z);
    return enter("put_ZoomFactor");
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT r, double z) override {
    put("SetBoundsAndZoomFactor", Json{r.left, r.top, r.right, r.bottom, z});
    if (HRESULT hr = enter("SetBoundsAndZoomFactor"); FAILED(hr)) return hr;
    bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    put("MoveFocus", int(reason));
    return enter("MoveFocus");
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override { return give(out, parent); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND p) override {
    put("put_ParentWindow", reinterpret_cast<std::uintptr_t>(p));
    if (HRESULT hr = enter("put_ParentWindow"); FAILED(hr)) return hr;
    parent = p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return enter("NotifyParentWindowPositionChanged");
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record(view->call("Close"));
    // Closes the view and drops its handlers, then this controller's own; a repeated Close is
    // recorded again and answers S_OK.
    view->close();
    clear_handlers();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (!out) return E_POINTER;
    // Once the view is closed the host gets a null view and ERROR_INVALID_STATE.
    if (view->closed) {
      *out = nullptr;
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    view->AddRef();
    *out = view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    return give(out, background);
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    put("put_DefaultBackgroundColor", color_json(c));
    // The alpha check comes after the record and before the thread and closed checks.
    if (c.A != 0 && c.A != 255) return E_INVALIDARG;
    if (HRESULT hr = enter("put_DefaultBackgroundColor"); FAILED(hr)) return hr;
    background = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* out) override {
    return give(out, scale);
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double s) override {
    put("put_RasterizationScale", s);
    if (HRESULT hr = enter("put_RasterizationScale"); FAILED(hr)) return hr;
    scale = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* out) override {
    return give(out, TRUE);
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL v) override {
    put("put_ShouldDetectMonitorScaleChanges", v != FALSE);
    return enter("put_ShouldDetectMonitorScaleChanges");
  }
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* out) override {
    return give(out, COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
  }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE m) override {
    put("put_BoundsMode", int(m));
    return enter("put_BoundsMode");
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
    put("put_AllowExternalDrop", v != FALSE);
    return enter("put_AllowExternalDrop");
  }
};

void WebView::move_focus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  // Nothing happens once the controller is gone; the request is raised on the controller's event
  // list, not the view's.
  if (!controller) return;
  Ref<MoveFocusArgs> args(new MoveFocusArgs);
  args->reason = reason;
  controller->MoveFocusRequested.raise(
      static_cast<ICoreWebView2Controller*>(controller),
      static_cast<ICoreWebView2MoveFocusRequestedEventArgs*>(args.p));
  auto c = call("moveFocus");
  // Records whether a handler marked the request handled.
  c["handled"] = args->handled != FALSE;
  record(c);
}

void WebView::process_failed(const std::string& kind) {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds{
      {"browser-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame-render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox-helper-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"unknown-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
  };
  const auto it = kinds.find(kind);
  // An unknown kind is ignored without a record.
  if (it == kinds.end()) return;
  auto c = call("processFailed");
  c["kind"] = kind;
  record(c);
  if (it->second == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
    return env->browser_process_exited();
  if (it->second == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    // The runtime shows its error page: the document and what it listened for are gone.
    page_alive = false;
    ++generation;
  }
  raise_failure(it->second);
}

// Every view of the environment hears it, then every one of them is closed, then the
// environment tells its own listeners.
void Environment::browser_process_exited() {
  browser_exited = true;
  // Holds the environment and each view, since a handler that releases them during the raise must
  // not free one still in the loops.
  AddRef();
  // Iterates a copy, because a view that is destroyed removes itself from views.
  auto all = views;
  for (auto* v : all) v->AddRef();
  for (auto* v : all) v->raise_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  for (auto* v : all) {
    v->close();
    v->Release();
  }
  BrowserProcessExited.raise(static_cast<ICoreWebView2Environment*>(this),
                             static_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(nullptr));
  Release();
}

HRESULT Environment::create(HWND parent, ICoreWebView2ControllerOptions* options,
                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                            const char* call) {
  // Records the parent and whether it is a window before any check.
  Json c{{"call", call},
         {"parent", reinterpret_cast<std::uintptr_t>(parent)},
         {"parentIsWindow", IsWindow(parent) != FALSE}};
  if (options) {
    LPWSTR profile = nullptr;
    // The options' profile and background are recorded when the host passed options.
    if (SUCCEEDED(options->get_ProfileName(&profile))) c["profile"] = take_text(profile);
    ICoreWebView2ControllerOptions3* o3 = nullptr;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2ControllerOptions3,
                                          reinterpret_cast<void**>(&o3)))) {
      COREWEBVIEW2_COLOR color{};
      if (SUCCEEDED(o3->get_DefaultBackgroundColor(&color))) c["background"] = color_json(color);
      o3->Release();
    }
  }
  record(c);
  // A null handler is refused only after the record.
  if (!handler) return E_INVALIDARG;
  const Answer a = answer(call);
  if (FAILED(a.now)) return a.now;
  if (a.never) return S_OK;
  // The parent is checked after "never", so a never-answered call with a bad parent still answers
  // S_OK.
  if (!IsWindow(parent)) return E_INVALIDARG;
  // The handler and the environment are held until the completion has run.
  handler->AddRef();
  AddRef();
  std::optional<COREWEBVIEW2_COLOR> background;
  if (options) {
    ICoreWebView2ControllerOptions3* o3 = nullptr;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2ControllerOptions3,
                                          reinterpret_cast<void**>(&o3)))) {
      COREWEBVIEW2_COLOR color{};
      // The background is read now, so the host's later changes to the options do not reach the
      // controller.
      if (SUCCEEDED(o3->get_DefaultBackgroundColor(&color))) background = color;
      o3->Release();
    }
  }
  later([this, handler, a, parent, background] {
    if (FAILED(a.later)) {
      handler->Invoke(a.later, nullptr);
    } else {
      // The controller is made at the loop's next turn, sized to the parent's client area.
      auto* controller = new Controller(this, parent);
      if (background) controller->background = *background;
      RECT r{};
      GetClientRect(parent, &r);
      controller->bounds = r;
      handler->Invoke(S_OK, controller);
      // The creation reference is released after Invoke, so a host that did not AddRef the
      // controller loses it here.
      controller->Release();
    }
    handler->Release();
    Release();
  });
  return S_OK;
}

}  // namespace

// --- The loader's exports ----------------------------------------------------------------

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Loads the scenario and sets the record path before the first record.
  scenario();
  Json c{{"call", "CreateCoreWebView2EnvironmentWithOptions"},
         {"browserFolder", browser_folder ? Json(utf8(browser_folder)) : Json()},
         {"userDataFolder", user_data_folder ? Json(utf8(user_data_folder)) : Json()}};
  wchar_t env_folder[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", env_folder, MAX_PATH * 2);
  // The runtime's environment variables are recorded when set and short enough for their buffers.
  if (n > 0 && n < MAX_PATH * 2) c["userDataFolderVariable"] = utf8(env_folder);
  wchar_t bg[64];
  const DWORD m = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", bg, 64);
  if (m > 0 && m < 64) c["backgroundVariable"] = utf8(bg);
  if (options) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)))
      c["browserArguments"] = take_text(text);
    text = nullptr;
    if (SUCCEEDED(options->get_Language(&text))) c["language"] = take_text(text);
    text = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)))
      c["targetVersion"] = take_text(text);
    ICoreWebView2EnvironmentOptions4* o4 = nullptr;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                          reinterpret_cast<void**>(&o4))) &&
        o4) {
      UINT32 count = 0;
      ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
      Json list = Json::array();
      const HRESULT hr = o4->GetCustomSchemeRegistrations(&count, &schemes);
      if (FAILED(hr)) c["schemesFailed"] = hex(hr);
      // Each registration and each origin text is released or freed after reading, as the caller
      // of GetCustomSchemeRegistrations must.
      for (UINT32 i = 0; SUCCEEDED(hr) && schemes && i < count; ++i) {
        auto* s = schemes[i];
        if (!s) continue;
        Json one;
        LPWSTR name = nullptr;
        if (SUCCEEDED(s->get_SchemeName(&name))) one["name"] = take_text(name);
        BOOL flag = FALSE;
        if (SUCCEEDED(s->get_TreatAsSecure(&flag))) one["secure"] = flag != FALSE;
        flag = FALSE;
        if (SUCCEEDED(s->get_HasAuthorityComponent(&flag))) one["authority"] = flag != FALSE;
        UINT32 n_origins = 0;
        LPWSTR* origins = nullptr;
        Json allowed = Json::array();
        if (SUCCEEDED(s->GetAllowedOrigins(&n_origins, &origins)) && origins) {
          for (UINT32 k = 0; k < n_origins; ++k) allowed.push_back(take_text(origins[k]));
          CoTaskMemFree(origins);
        }
        one["origins"] = allowed;
        list.push_back(one);
        s->Release();
      }
      // The array itself is freed whether or not it held entries.
      if (schemes) CoTaskMemFree(schemes);
      c["schemes"] = list;
      o4->Release();
    }
  }
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
  // None when COM is not initialized on this thread, sta for a single-threaded or main
  // single-threaded apartment, other for anything else.
  c["apartment"] = apartment == CO_E_NOTINITIALIZED                 ? "none"
                   : type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta"
                                                                    : "other";
  record(c);
  // A null handler is refused after the record and before the apartment checks.
  if (!handler) return E_POINTER;
  // What the loader answers a thread that did not enter a single-threaded apartment.
  if (apartment == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  // Only here is the loop window made, on the first call that passes the apartment checks; that
  // thread becomes the one all later calls must come from.
  if (!make_loop_window()) return HRESULT_FROM_WIN32(GetLastError());
  const Answer a = answer("CreateCoreWebView2EnvironmentWithOptions");
  if (FAILED(a.now)) return a.now;
  // "never" answers S_OK and nothing completes.
  if (a.never) return S_OK;
  handler->AddRef();
  const std::string folder = user_data_folder ? utf8(user_data_folder) : std::string();
  // The environment is made at the loop's next turn with the folder the host named; the handler
  // gets it with the creation reference released after Invoke.
  later([handler, a, folder] {
    if (FAILED(a.later)) {
      handler->Invoke(a.later, nullptr);
    } else {
      auto* env = new Environment;
      env->user_data_folder = folder;
      handler->Invoke(S_OK, env);
      env->Release();
    }
    handler->Release();
  });
  return S_OK;
}

STDAPI CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Runs the full export with no folders and no options.
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  scenario();
  record(Json{{"call", "GetAvailableCoreWebView2BrowserVersionString"},
              {"browserFolder", browser_folder ? Json(utf8(browser_folder)) : Json()}});
  // A null out gives E_POINTER; otherwise out is nulled before any failure.
  if (!version) return E_POINTER;
  *version = nullptr;
  const Answer a = answer("GetAvailableCoreWebView2BrowserVersionString");
  if (FAILED(a.now)) return a.now;
  // Answers at once with the scenario's version, or its default.
  return task_text(wide(scenario().version), version);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // On process detach writes the unload line with the objects still alive, using the path and
  // mutex that were never freed.
  if (reason == DLL_PROCESS_DETACH) record(Json{{"call", "unload"}, {"live", g_live.load()}});
  return TRUE;
}
