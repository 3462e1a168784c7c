// The web views' one environment: WebView2Loader.dll loaded from the program's own folder,
// the runtime's browser process asked for with the program's options (its scheme, its
// user-data folder), and the views that wait for it.
#include <shlobj.h>

#include <exception>
#include <map>
#include <utility>

#include "shell/web/gate.hpp"
#include "shell/win32/web_view_impl.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::win32 {

using namespace webview2;

namespace {

// Loaded in start() with only the application folder searched; when it is missing there, fail()
// adds the hint that it is not beside the program.
constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";
// The program's folder under the user's local application data (the runtime makes
// EBWebView inside it).
constexpr wchar_t kDataFolder[] = L"com.velmora.tunedock\\WebView2";

// The program's scheme: secure, with an authority part (tunedock://localhost/...), and its
// own origin allowed to ask it.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  // The scheme and origin are converted to wide strings once, so each getter only copies them into
  // memory the runtime frees.
  SchemeRegistration()
      : ComObject(IID_ICoreWebView2CustomSchemeRegistration),
        scheme_(wide(web::kScheme)),
        origin_(wide(web::kOrigin)) {}
  // Each call hands out a new copy that the caller owns; a failed allocation leaves null in `out`
  // and reports E_OUTOFMEMORY.
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = co_string(scheme_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = TRUE;
    return S_OK;
  }
  // The registration is fixed: every setter refuses, and the getters always answer with the same
  // values.
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // A one-entry array holding one string, both from CoTaskMemAlloc and both freed by the caller;
  // if the string cannot be allocated the array is freed again and neither out-parameter is
  // written.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    list[0] = co_string(origin_);
    if (!list[0]) {
      CoTaskMemFree(list);
      return E_OUTOFMEMORY;
    }
    *count = 1;
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  std::wstring scheme_;
  std::wstring origin_;
};

// The environment's options: the runtime's defaults, and the program's scheme.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  // `new` leaves the registration's count at 1, and adopt takes that reference over, so the
  // registration lives exactly as long as these options.
  EnvironmentOptions()
      : scheme_(Ref<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration)) {}
  virtual ~EnvironmentOptions() = default;

  // Two interfaces on one object: each cast yields its own interface pointer, and IUnknown always
  // maps to the first so the object's identity stays the same across queries.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4))
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count starts at 1 for the creator, which start() adopts into a Ref; the object deletes
  // itself when the last reference is released.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // No extra arguments, the system's language, any runtime version.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
    // An empty string, rather than null, is what tells the runtime to use its default for each of
    // these three.
    return empty(out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return empty(out); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
    return empty(out);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

  // The same registration object goes out on every call, with one added reference that the caller
  // releases along with freeing the array.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** out) override {
    if (!count || !out) return E_POINTER;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    list[0] = scheme_.get();
    list[0]->AddRef();
    *count = 1;
    *out = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  // Shared by the three string getters, which differ only in name.
  static HRESULT empty(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_string(L"");
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::atomic<ULONG> refs_{1};
  Ref<ICoreWebView2CustomSchemeRegistration> scheme_;
};

// KF_FLAG_CREATE makes LocalAppData itself if it is missing; the returned string is copied before
// being freed. For example, "<LocalAppData>" becomes
// "<LocalAppData>\com.velmora.tunedock\WebView2".
std::optional<std::wstring> user_data_folder() {
  PWSTR base = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)))
    return std::nullopt;
  std::wstring out = base;
  CoTaskMemFree(base);
  return out + L"\\" + kDataFolder;
}

}  // namespace

namespace webview2 {

// The line a window shows when its page cannot be had at all.
std::wstring runtime_line(const WindowConfig& config) {
  // Only the mixer's label is named; any other label gets the settings window's wording.
  const std::string what =
      config.label == kMixerWindow ? "The volume mixer" : "The settings window";
  return wide(
      fmt::format("{} needs the Microsoft Edge WebView2 Runtime, which is not installed "
                  "or cannot start. Get it at {}",
                  what, kRuntimeUrl));
}

namespace {

// The watchdogs running, by their timer: a thread timer's procedure is told only the id.
std::map<UINT_PTR, Watchdog*>& armed() {
  // A function-local static, so the map is built on first use and is shared by every Watchdog.
  static std::map<UINT_PTR, Watchdog*> all;
  return all;
}

}  // namespace

// A watchdog holds at most one timer: an earlier one is stopped first. SetTimer with no window and
// id 0 returns a new id. If it fails, `fn` is dropped and nothing will ever fire.
void Watchdog::start(std::chrono::milliseconds after, std::function<void()> fn) {
  stop();
  id_ = SetTimer(nullptr, 0, static_cast<UINT>(after.count()), &Watchdog::fire);
  if (!id_) {
    lg()->warn("web views: no timer to watch a creation of the runtime's (os error {})",
               GetLastError());
    return;
  }
  fn_ = std::move(fn);
  armed()[id_] = this;
}

// Removing the id from the map also defuses a WM_TIMER already queued, because fire() ignores ids
// it cannot find.
void Watchdog::stop() {
  if (!id_) return;
  KillTimer(nullptr, id_);
  armed().erase(id_);
  id_ = 0;
  fn_ = nullptr;
}

// The timer is killed first because thread timers repeat. Its map entry and id are cleared before
// `fn` runs, so `fn` may start this same watchdog again.
void CALLBACK Watchdog::fire(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);  // once
  const auto it = armed().find(id);
  if (it == armed().end()) return;
  Watchdog& w = *it->second;
  armed().erase(it);
  w.id_ = 0;
  // Moved out of the watchdog so that `fn` starting or stopping it does not destroy the callable
  // that is running.
  const auto fn = std::move(w.fn_);
  w.fn_ = nullptr;
  // Called from the loop's dispatch: nothing gets out into it.
  try {
    if (fn) fn();
  } catch (const std::exception& e) {
    lg()->error("a web view's watchdog failed: {}", e.what());
  } catch (...) {
    lg()->error("a web view's watchdog failed");
  }
}

}  // namespace webview2

// Ready gives the view its controller at once. Failed, without `again`, reports the failure and
// does not retry. Otherwise the view waits, listed only once, and a new creation starts unless one
// is already under way; with `again`, Failed also retries.
void WebViews::Impl::want(PageView::Impl* v, bool again) {
  if (state == State::Ready) return v->make_controller(env, generation);
  if (state == State::Failed && !again) return v->runtime_failed();
  v->creating = true;
  if (std::find(waiting.begin(), waiting.end(), v) == waiting.end()) waiting.push_back(v);
  if (state != State::Creating) start();
}

// The loader and its entry point are kept after the first success, so a retry only asks for the
// environment again.
void WebViews::Impl::start() {
  state = State::Creating;
  if (!loader) {
    // Only the program's own folder: never a DLL of that name found elsewhere.
    loader = LoadLibraryExW(kLoaderDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!loader) {
      const DWORD e = GetLastError();
      return fail(HRESULT_FROM_WIN32(e),
                  fmt::format("WebView2Loader.dll cannot be loaded from the program's folder "
                              "(os error {})",
                              e));
    }
    create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    // The DLL is unloaded again so that the next start() loads it afresh rather than keeping a
    // module with no entry point.
    if (!create) {
      const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      FreeLibrary(loader);
      loader = nullptr;
      return fail(hr, "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    }
  }
  const auto folder = user_data_folder();
  if (!folder) return fail(E_FAIL, "the local application data folder cannot be found");
  // `generation` advances only when an environment arrives, so the pending one is always
  // generation + 1. For example, with generation 2 the completion and the watchdog both look for
  // 3.
  const int gen = generation + 1;
  auto options = Ref<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      guarded(life, [this, gen](HRESULT hr, ICoreWebView2Environment* created) {
        // A completion after fail(), or for a different pending generation, is dropped.
        if (state != State::Creating || gen != generation + 1) return;  // stale
        watchdog.stop();
        if (FAILED(hr) || !created)
          return fail(FAILED(hr) ? hr : E_POINTER, "the WebView2 runtime cannot start");
        // The runtime's pointer is only lent for the call, so a reference of the shell's own is
        // added.
        env = Ref<ICoreWebView2Environment>::borrow(created);
        generation = gen;
        state = State::Ready;
        if (std::exchange(late, false))
          lg()->info("web views: the WebView2 environment came after all");
        CoString version;
        if (SUCCEEDED(env->get_BrowserVersionString(version.out())))
          lg()->info("web views: WebView2 runtime {}", velmora::escape_control(version.utf8()));
        // Moved out and cleared before the loop, so the waiting list is empty while the views make
        // their controllers.
        auto ready = std::move(waiting);
        waiting.clear();
        for (auto* v : ready) v->make_controller(env, generation);
      }));
  // The completion may already have run inside this call, so state is checked again before
  // reporting a failure or arming the watchdog.
  const HRESULT hr = create(nullptr, folder->c_str(), options.get(), done.get());
  if (FAILED(hr) && state == State::Creating) return fail(hr, "the WebView2 runtime cannot start");
  // The runtime may never answer (nothing else would tell): say so after a while.
  if (state == State::Creating && gen == generation + 1)
    watchdog.start(kCreationLimit, [this, gen] { overdue(gen); });
}

// Ignored unless that same environment is still pending. `late` makes an arrival after this point
// log that it came after all.
void WebViews::Impl::overdue(int gen) {
  if (state != State::Creating || gen != generation + 1) return;
  late = true;
  lg()->error(
      "web views: the WebView2 environment has not come {} s after it was asked for (the "
      "runtime does not answer); the windows show no page until it comes (get the runtime at "
      "{})",
      kCreationLimit.count(), kRuntimeUrl);
  // They go on waiting: an environment that comes later is still taken.
  for (auto* v : waiting) v->set_notice(runtime_line(v->host.config()));
}

// Every waiting view is told and the list is emptied; views that already have a controller are not
// touched here.
void WebViews::Impl::fail(HRESULT hr, const std::string& what) {
  state = State::Failed;
  watchdog.stop();
  late = false;
  const char* hint =
      hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)  ? " (no WebView2 runtime is installed)"
      : hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ? " (it is not beside tunedock.exe)"
                                                      : "";
  lg()->error("web views: {}: {}{}; the windows show no page (get the runtime at {})", what,
              hr_text(hr), hint, kRuntimeUrl);
  auto failed = std::move(waiting);
  waiting.clear();
  for (auto* v : failed) v->runtime_failed();
}

// Only the current, ready environment counts. It is dropped and the state goes back to Idle, so
// the next want() makes a new one as generation + 1.
void WebViews::Impl::browser_gone(int gen) {
  if (gen != generation || state != State::Ready) return;
  // The browser process is gone with every view of this environment: a new one is made
  // for the views that come back.
  env.reset();
  state = State::Idle;
  // The loop walks a copy because page_ended can change `views` while it runs; only views whose
  // controller came from `gen` are remade.
  for (auto* v : std::vector<PageView::Impl*>(views))
    if (v->controller && v->env_generation == gen)
      v->page_ended("browser process exited; its view is made again", true);
}

// The state starts Idle with no loader, so nothing is loaded until the first view calls want().
WebViews::WebViews() : impl_(std::make_unique<Impl>()) {}
WebViews::~WebViews() = default;

}  // namespace tunedock::shell::win32
