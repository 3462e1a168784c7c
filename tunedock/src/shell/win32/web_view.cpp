#include "shell/win32/web_view.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
// After windows.h and objbase.h, which it needs.
#include <WebView2.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/web/assets.hpp"
#include "shell/web/gate.hpp"
#include "shell/web/navigation.hpp"
#include "shell/web/page_restarts.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace tunedock::shell::win32 {

using velmora::Error;
using velmora::Expected;

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::shell");
  return l;
}

constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";
constexpr char kRuntimeUrl[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// The program's folder under the user's local application data (the runtime makes
// EBWebView inside it).
constexpr wchar_t kDataFolder[] = L"com.velmora.tunedock\\WebView2";

// The page posts with the runtime's own function; the host's texts come back as the
// runtime's message events. The host also tells the page when its window hides and shows
// (a view made invisible does not reliably say so to the page by itself): the page then
// reads `document.visibilityState` and hears `visibilitychange` as in a hidden tab.
constexpr std::string_view kPostFunction =
    "((post) => (m) => post(m))(window.chrome.webview.postMessage.bind(window.chrome.webview))";
constexpr std::string_view kListenFunction = R"JS((fn) => {
    let forced = null;
    const own = Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState');
    const state = () => forced || own.get.call(document);
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: state });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => state() !== 'visible' });
    window.chrome.webview.addEventListener('message', (e) => {
      if (typeof e.data === 'string') return fn(e.data);
      if (e.data && typeof e.data.tunedockVisibility === 'string') {
        const was = state();
        forced = e.data.tunedockVisibility === 'hidden' ? 'hidden' : null;
        if (state() !== was) document.dispatchEvent(new Event('visibilitychange'));
      }
    });
  })JS";

const std::string kPageWentAway =
    "the page went away before the script answered (it navigated, was loaded again or its "
    "web process ended)";

using velmora::win::wide;

std::string narrow(const wchar_t* s) {
  return s ? velmora::win::narrow(s) : std::string();
}

std::string hr_text(HRESULT hr) {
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

LPWSTR co_string(std::wstring_view s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (!p) return nullptr;
  std::copy(s.begin(), s.end(), p);
  p[s.size()] = L'\0';
  return p;
}

// The program's scheme: secure, with an authority part (tunedock://localhost/...), and its
// own origin allowed to ask it.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration()
      : ComObject(IID_ICoreWebView2CustomSchemeRegistration),
        scheme_(wide(web::kScheme)),
        origin_(wide(web::kOrigin)) {}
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
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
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
  EnvironmentOptions()
      : scheme_(Ref<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration)) {}
  virtual ~EnvironmentOptions() = default;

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
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // No extra arguments, the system's language, any runtime version.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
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
  static HRESULT empty(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_string(L"");
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::atomic<ULONG> refs_{1};
  Ref<ICoreWebView2CustomSchemeRegistration> scheme_;
};

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::optional<std::wstring> user_data_folder() {
  PWSTR base = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)))
    return std::nullopt;
  std::wstring out = base;
  CoTaskMemFree(base);
  return out + L"\\" + kDataFolder;
}

// The line a window shows when its page cannot be had at all.
std::wstring runtime_line(const WindowConfig& config) {
  const std::string what =
      config.label == kMixerWindow ? "The volume mixer" : "The settings window";
  return wide(
      fmt::format("{} needs the Microsoft Edge WebView2 Runtime, which is not installed "
                  "or cannot start. Get it at {}",
                  what, kRuntimeUrl));
}

// The page's own background, so that no white frame comes before its first paint.
COREWEBVIEW2_COLOR page_background(const WindowConfig& config, bool see_through) {
  if (see_through) return {0, 0, 0, 0};
  bool light = true;
  if (!config.light_theme) {
    DWORD value = 1, size = sizeof value;
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
      light = value != 0;
  }
  // The page's neutral-50 and neutral-900.
  return light ? COREWEBVIEW2_COLOR{255, 0xfa, 0xfa, 0xfa}
               : COREWEBVIEW2_COLOR{255, 0x17, 0x17, 0x17};
}

// A JavaScript string literal (JSON's, ASCII only).
std::string js_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// `fn`, called only while `life` (its owner's) is there: the runtime may still complete a
// call of an object that has gone.
template <class F>
auto guarded(const std::shared_ptr<char>& life, F fn) {
  return [w = std::weak_ptr<char>(life), fn = std::move(fn)](auto... args) {
    if (!w.expired()) fn(args...);
  };
}

std::string random_nonce() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", rd(), rd(), rd(), rd());
}

}  // namespace

// ---- The environment ----------------------------------------------------------------------

struct WebViews::Impl {
  enum class State { Idle, Creating, Ready, Failed };
  State state = State::Idle;
  HMODULE loader = nullptr;
  CreateEnvironment create = nullptr;
  Ref<ICoreWebView2Environment> env;
  int generation = 0;  // environments made so far
  std::vector<PageView::Impl*> views;
  std::vector<PageView::Impl*> waiting;
  std::shared_ptr<char> life = std::make_shared<char>();

  ~Impl() {
    env.reset();
    if (loader) FreeLibrary(loader);
  }

  // `again`: the window was shown again, so a runtime that could not be had is tried again.
  void want(PageView::Impl* v, bool again = false);
  void start();
  void fail(HRESULT hr, const std::string& what);
  void browser_gone(int gen);
  void forget(PageView::Impl* v) {
    std::erase(views, v);
    std::erase(waiting, v);
  }
};

struct PageView::Impl {
  WebViews::Impl& views;
  PageViewHost& host;
  web::PageBridge bridge;
  web::PageRestarts restarts;
  Ref<ICoreWebView2Environment> env;
  Ref<ICoreWebView2Controller> controller;
  Ref<ICoreWebView2> view;
  struct Tokens {
    EventRegistrationToken nav{}, frame_nav{}, content{}, completed{}, new_window{}, message{},
        failed{}, resource{}, focus{};
  } tokens;
  int attempt = 0;         // controllers asked for; a completion for an older one is stale
  int env_generation = 0;  // the environment the controller came from
  bool creating = false;
  std::optional<std::wstring> notice;
  bool reshow_page = false;
  std::map<std::string, Done> scripts;  // by nonce
  std::shared_ptr<char> life = std::make_shared<char>();

  Impl(WebViews::Impl& v, PageViewHost& h)
      : views(v),
        host(h),
        bridge(h.config().label,
               web::PageBridge::Hooks{
                   [this](const std::string& text) { post_text(text); },
                   [this](std::function<void()> task) { host.post(std::move(task)); },
                   [this](const std::string&) {
                     // The page listens: it is ready to hear that it is shown.
                     if (!reshow_page) return;
                     reshow_page = false;
                     if (IsWindowVisible(host.hwnd())) host.dispatch(WindowEvent::PageReady);
                   },
               }) {}

  const std::string& label() const { return host.config().label; }

  void post_text(const std::string& text) {
    if (!view) return;
    const HRESULT hr = view->PostWebMessageAsString(wide(text).c_str());
    if (FAILED(hr))
      lg()->warn("window {}: a message to the page was not delivered ({})", label(), hr_text(hr));
  }

  void set_notice(std::wstring line) {
    notice = std::move(line);
    host.notice_changed();
  }
  void clear_notice() {
    if (!notice) return;
    notice.reset();
    host.notice_changed();
  }

  void start(bool again = false) {
    if (controller || creating) return;
    views.want(this, again);
  }

  void runtime_failed() {
    creating = false;
    set_notice(runtime_line(host.config()));
  }

  void make_controller(const Ref<ICoreWebView2Environment>& environment, int gen);
  void attach(Ref<ICoreWebView2Controller> c);
  void close_view() {
    fail_scripts(kPageWentAway);
    if (view) {
      view->remove_NavigationStarting(tokens.nav);
      view->remove_FrameNavigationStarting(tokens.frame_nav);
      view->remove_ContentLoading(tokens.content);
      view->remove_NavigationCompleted(tokens.completed);
      view->remove_NewWindowRequested(tokens.new_window);
      view->remove_WebMessageReceived(tokens.message);
      view->remove_ProcessFailed(tokens.failed);
      view->remove_WebResourceRequested(tokens.resource);
    }
    if (controller) {
      controller->remove_MoveFocusRequested(tokens.focus);
      controller->Close();
    }
    tokens = {};
    view.reset();
    controller.reset();
    env.reset();
    ++attempt;  // whatever was under way for the old view is stale
    creating = false;
    restarts.unloaded();
    reshow_page = false;
    bridge.document_committed("");
  }

  void fail_scripts(const std::string& why) {
    auto pending = std::move(scripts);
    scripts.clear();
    for (auto& [_, done] : pending) done(Error{why});
  }

  void apply_bounds() {
    if (!controller) return;
    RECT r{};
    GetClientRect(host.hwnd(), &r);
    controller->put_Bounds(r);
  }
  void apply_scale() {
    if (!controller) return;
    if (auto c3 = controller.as<ICoreWebView2Controller3>(IID_ICoreWebView2Controller3)) {
      const UINT dpi = GetDpiForWindow(host.hwnd());
      c3->put_RasterizationScale(dpi ? dpi / 96.0 : 1.0);
    }
  }
  void tell_visibility(bool visible) {
    if (!view) return;
    view->PostWebMessageAsJson(visible ? L"{\"tunedockVisibility\":\"visible\"}"
                                       : L"{\"tunedockVisibility\":\"hidden\"}");
  }

  // The process behind the page ended: bring it back (`remake`: a new view, else the page
  // loaded again), or give up until the window is next shown.
  void page_ended(const std::string& why, bool remake) {
    const bool again = restarts.ended(std::chrono::steady_clock::now());
    fail_scripts(kPageWentAway);
    bridge.document_committed("");
    lg()->error("window {}: the page's {}", label(), why);
    if (!again) {
      lg()->error("window {}: {}", label(), restarts.give_up_log());
      const std::string line = restarts.give_up_line();
      close_view();
      set_notice(wide(line));
      return;
    }
    if (!remake && view) {
      const HRESULT hr = view->Reload();
      if (SUCCEEDED(hr)) return;
      lg()->warn("window {}: the page cannot be loaded again ({}); its view is made again", label(),
                 hr_text(hr));
    }
    close_view();
    // Not inside the runtime's event: the view is made again from the loop.
    host.post([this] { start(); });
  }

  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_failed(ICoreWebView2ProcessFailedEventArgs* args);
};

void WebViews::Impl::want(PageView::Impl* v, bool again) {
  if (state == State::Ready) return v->make_controller(env, generation);
  if (state == State::Failed && !again) return v->runtime_failed();
  v->creating = true;
  if (std::find(waiting.begin(), waiting.end(), v) == waiting.end()) waiting.push_back(v);
  if (state != State::Creating) start();
}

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
    if (!create) {
      const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      FreeLibrary(loader);
      loader = nullptr;
      return fail(hr, "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    }
  }
  const auto folder = user_data_folder();
  if (!folder) return fail(E_FAIL, "the local application data folder cannot be found");
  const int gen = generation + 1;
  auto options = Ref<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      guarded(life, [this, gen](HRESULT hr, ICoreWebView2Environment* created) {
        if (state != State::Creating || gen != generation + 1) return;  // stale
        if (FAILED(hr) || !created)
          return fail(FAILED(hr) ? hr : E_POINTER, "the WebView2 runtime cannot start");
        env = Ref<ICoreWebView2Environment>::borrow(created);
        generation = gen;
        state = State::Ready;
        CoString version;
        if (SUCCEEDED(env->get_BrowserVersionString(version.out())))
          lg()->info("web views: WebView2 runtime {}", velmora::escape_control(version.utf8()));
        auto ready = std::move(waiting);
        waiting.clear();
        for (auto* v : ready) v->make_controller(env, generation);
      }));
  const HRESULT hr = create(nullptr, folder->c_str(), options.get(), done.get());
  if (FAILED(hr) && state == State::Creating) fail(hr, "the WebView2 runtime cannot start");
}

void WebViews::Impl::fail(HRESULT hr, const std::string& what) {
  state = State::Failed;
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

void WebViews::Impl::browser_gone(int gen) {
  if (gen != generation || state != State::Ready) return;
  // The browser process is gone with every view of this environment: a new one is made
  // for the views that come back.
  env.reset();
  state = State::Idle;
  for (auto* v : std::vector<PageView::Impl*>(views))
    if (v->controller && v->env_generation == gen)
      v->page_ended("browser process exited; its view is made again", true);
}

void PageView::Impl::make_controller(const Ref<ICoreWebView2Environment>& environment, int gen) {
  creating = true;
  const int mine = ++attempt;
  env = environment;
  env_generation = gen;
  auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                      ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, mine, w = std::weak_ptr<char>(life)](HRESULT hr, ICoreWebView2Controller* made) {
        if (w.expired() || mine != attempt) {
          // Asked for by a view that is gone since.
          if (made) made->Close();
          return;
        }
        creating = false;
        if (FAILED(hr) || !made) {
          lg()->error("window {}: its web view cannot be made: {}", label(),
                      hr_text(FAILED(hr) ? hr : E_POINTER));
          env.reset();
          set_notice(runtime_line(host.config()));
          return;
        }
        attach(Ref<ICoreWebView2Controller>::borrow(made));
      });
  const COREWEBVIEW2_COLOR background = page_background(host.config(), host.see_through());
  HRESULT hr = E_NOINTERFACE;
  // The background from the first frame, where the runtime takes it at creation.
  if (auto env10 = environment.as<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
    Ref<ICoreWebView2ControllerOptions> options;
    if (SUCCEEDED(env10->CreateCoreWebView2ControllerOptions(options.out())) && options) {
      if (auto o3 =
              options.as<ICoreWebView2ControllerOptions3>(IID_ICoreWebView2ControllerOptions3))
        o3->put_DefaultBackgroundColor(background);
      hr = env10->CreateCoreWebView2ControllerWithOptions(host.hwnd(), options.get(), done.get());
    }
  }
  if (hr == E_NOINTERFACE || hr == E_NOTIMPL)
    hr = environment->CreateCoreWebView2Controller(host.hwnd(), done.get());
  if (FAILED(hr) && mine == attempt) {
    creating = false;
    lg()->error("window {}: its web view cannot be made: {}", label(), hr_text(hr));
    env.reset();
    set_notice(runtime_line(host.config()));
  }
}

void PageView::Impl::attach(Ref<ICoreWebView2Controller> c) {
  controller = std::move(c);
  if (FAILED(controller->get_CoreWebView2(view.out())) || !view) {
    lg()->error("window {}: its web view has no page", label());
    close_view();
    set_notice(runtime_line(host.config()));
    return;
  }
  clear_notice();
  const COREWEBVIEW2_COLOR background = page_background(host.config(), host.see_through());
  if (auto c2 = controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
    c2->put_DefaultBackgroundColor(background);
  if (auto c3 = controller.as<ICoreWebView2Controller3>(IID_ICoreWebView2Controller3)) {
    // Physical pixels, at the scale of the window's monitor, which the window follows.
    c3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
    c3->put_ShouldDetectMonitorScaleChanges(FALSE);
  }
  apply_scale();
  apply_bounds();

  Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.out())) && settings) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    if (auto s3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
      s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  } else {
    lg()->warn("window {}: its web view's settings cannot be set", label());
  }

  // Nothing but the program's own page, in the top frame or any other.
  auto refuse_navigation = [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
    CoString uri;
    a->get_Uri(uri.out());
    auto refusal = web::navigation_refusal(web::Navigation::Load, uri.utf8());
    if (!refusal) return;
    lg()->warn("window {}: {}", label(), *refusal);
    a->put_Cancel(TRUE);
  };
  view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler, refuse_navigation)
          .get(),
      &tokens.nav);
  view->add_FrameNavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler, refuse_navigation)
          .get(),
      &tokens.frame_nav);
  view->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
              ICoreWebView2ContentLoadingEventArgs*>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [this](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) {
            // A new document: its listeners and answers start afresh.
            CoString uri;
            if (sender) sender->get_Source(uri.out());
            bridge.document_committed(uri.utf8());
            fail_scripts(kPageWentAway);
            restarts.unloaded();
            reshow_page = true;
          })
          .get(),
      &tokens.content);
  view->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
            BOOL ok = FALSE;
            a->get_IsSuccess(&ok);
            if (!ok) {
              COREWEBVIEW2_WEB_ERROR_STATUS status{};
              a->get_WebErrorStatus(&status);
              // A navigation this view refused ends here too; that was logged then.
              if (status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
                lg()->warn("window {}: the page did not load (error {})", label(), int(status));
              return;
            }
            if (!restarts.is_loaded()) lg()->info("window {}: page loaded", label());
            restarts.loaded(std::chrono::steady_clock::now());
          })
          .get(),
      &tokens.completed);
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
            CoString uri;
            a->get_Uri(uri.out());
            lg()->warn("window {}: {}", label(),
                       *web::navigation_refusal(web::Navigation::NewWindow, uri.utf8()));
            // Handled, with no window given: nothing opens.
            a->put_Handled(TRUE);
          })
          .get(),
      &tokens.new_window);
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) { on_message(a); })
          .get(),
      &tokens.message);
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
              ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) { on_failed(a); })
          .get(),
      &tokens.failed);
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { on_resource(a); })
          .get(),
      &tokens.resource);
  const std::wstring filter = wide(std::string(web::kOrigin) + "/*");
  if (HRESULT hr = view->AddWebResourceRequestedFilter(filter.c_str(),
                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(hr))
    lg()->error("window {}: the page's files cannot be served ({})", label(), hr_text(hr));
  controller->add_MoveFocusRequested(
      handler<ICoreWebView2MoveFocusRequestedEventHandler, ICoreWebView2Controller*,
              ICoreWebView2MoveFocusRequestedEventArgs*>(
          IID_ICoreWebView2MoveFocusRequestedEventHandler,
          [this](ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* a) {
            // Tab past the last control (or Shift+Tab past the first) comes round inside
            // the page: the window has nothing else to take the focus.
            COREWEBVIEW2_MOVE_FOCUS_REASON reason{};
            a->get_Reason(&reason);
            if (reason != COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT &&
                reason != COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS)
              return;
            a->put_Handled(TRUE);
            if (sender) sender->MoveFocus(reason);
          })
          .get(),
      &tokens.focus);

  const bool visible = IsWindowVisible(host.hwnd()) != FALSE;
  controller->put_IsVisible(visible ? TRUE : FALSE);

  // The bridge before the page: the page is loaded once the script is in place.
  const int mine = attempt;
  const std::wstring script =
      wide(web::bridge_user_script(label(), kPostFunction, kListenFunction));
  auto added =
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          guarded(life, [this, mine](HRESULT hr, LPCWSTR) {
            if (mine != attempt || !view) return;
            if (FAILED(hr)) {
              lg()->error(
                  "window {}: the page's bridge cannot be added ({}); the page is not loaded",
                  label(), hr_text(hr));
              set_notice(runtime_line(host.config()));
              return;
            }
            const std::wstring uri = wide(std::string(web::kOrigin) + "/" + host.config().page);
            if (HRESULT nav = view->Navigate(uri.c_str()); FAILED(nav))
              lg()->error("window {}: the page cannot be loaded ({})", label(), hr_text(nav));
          }));
  if (HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
      FAILED(hr)) {
    lg()->error("window {}: the page's bridge cannot be added ({}); the page is not loaded",
                label(), hr_text(hr));
    set_notice(runtime_line(host.config()));
  }
}

void PageView::Impl::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source;
  args->get_Source(source.out());
  const std::string from = source.utf8();
  // Who asks is the view and the document in it, as the runtime names it with each
  // message: one from any other address is refused whatever the bridge's document is. The
  // document's own address is known from ContentLoading; a runtime that never said it
  // gives it with the first message.
  if (!bridge.from_own_page(from)) return;
  if (!web::is_embedded_origin(bridge.document_uri())) bridge.document_committed(from);
  CoString text;
  if (SUCCEEDED(args->TryGetWebMessageAsString(text.out()))) {
    const std::string utf8 = text.utf8();
    return bridge.receive(utf8);
  }
  CoString json;
  if (FAILED(args->get_WebMessageAsJson(json.out()))) {
    lg()->warn("window {}: ignored a page message that cannot be read", label());
    return;
  }
  const std::string message = json.utf8();
  // A `script` request's answer, known by the nonce only this host and that script hold.
  if (!scripts.empty() && message.size() <= 64 * 1024 * 1024) {
    auto parsed = velmora::json::parse(message);
    if (parsed && parsed->is_object()) {
      if (const auto* nonce = parsed->find("tunedockScript"); nonce && nonce->is_string()) {
        auto it = scripts.find(nonce->str);
        if (it != scripts.end()) {
          auto done = std::move(it->second);
          scripts.erase(it);
          if (const auto* ok = parsed->find("ok"); ok && ok->is_string()) return done(ok->str);
          const auto* err = parsed->find("err");
          return done(Error{err && err->is_string() ? err->str : "the script failed"});
        }
      }
    }
  }
  if (auto head = web::oversized_head_of(message)) return bridge.refuse_oversized(*head);
  lg()->warn("window {}: ignored a page message that is not a text", label());
}

void PageView::Impl::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Ref<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request || !env) return;
  CoString uri;
  request->get_Uri(uri.out());
  const std::string where = uri.utf8();
  const auto answer = web::answer_request(web::embedded_assets(), where);
  std::string bytes;
  std::string refusal = answer.refusal;
  if (answer.asset) {
    auto plain = web::decompress(*answer.asset);
    if (plain)
      bytes = std::move(*plain);
    else
      refusal = plain.error();
  }
  Ref<ICoreWebView2WebResourceResponse> response;
  if (!refusal.empty()) {
    lg()->warn("refused the request for {}: {}", velmora::escape_control(web::request_path(where)),
               refusal);
    env->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.out());
  } else {
    auto stream = Ref<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                        static_cast<UINT>(bytes.size())));
    if (!stream) {
      lg()->error("window {}: no memory to serve {}", label(), answer.asset->key);
      return;
    }
    // The page loads its script and style sheet in CORS mode.
    const std::wstring headers =
        wide(fmt::format("Content-Type: {}\r\nAccess-Control-Allow-Origin: {}",
                         web::mime_type(answer.asset->key), web::kOrigin));
    env->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.out());
  }
  if (response) args->put_Response(response.get());
}

void PageView::Impl::on_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  args->get_ProcessFailedKind(&kind);
  std::string detail;
  if (auto a2 =
          Ref<ICoreWebView2ProcessFailedEventArgs>::borrow(args)
              .as<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2)) {
    int code = 0;
    if (SUCCEEDED(a2->get_ExitCode(&code))) detail = fmt::format(" (exit code {})", code);
  }
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return page_ended("web process exited" + detail, false);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return page_ended("web process stopped answering; its view is made again", true);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Every view of the environment: each is made again, in a new environment.
      lg()->error("web views: the WebView2 browser process exited{}", detail);
      return views.browser_gone(env_generation);
    default:
      // A helper process (GPU, utility, a frame's renderer): the runtime brings it back.
      lg()->warn("window {}: a WebView2 helper process ended (kind {}){}", label(), int(kind),
                 detail);
      return;
  }
}

// ---- The public sides ---------------------------------------------------------------------

WebViews::WebViews() : impl_(std::make_unique<Impl>()) {}
WebViews::~WebViews() = default;

PageView::PageView(WebViews& views, PageViewHost& host)
    : impl_(std::make_unique<Impl>(*views.impl_, host)) {
  impl_->views.views.push_back(impl_.get());
}

PageView::~PageView() {
  // At the end nobody waits for these any more: dropped, not answered.
  impl_->scripts.clear();
  impl_->close_view();
  impl_->views.forget(impl_.get());
}

void PageView::start() {
  impl_->start();
}

void PageView::shown() {
  auto& i = *impl_;
  if (i.notice && !i.controller && !i.creating) {
    // The page gave up earlier, or the runtime could not be had: the user asks for the
    // window again, so try again.
    i.restarts.retry();
    lg()->info("window {}: loading the page again", i.label());
    i.start(true);
    return;
  }
  if (!i.controller) return;
  i.controller->put_IsVisible(TRUE);
  i.apply_bounds();
  i.tell_visibility(true);
}

void PageView::hidden() {
  auto& i = *impl_;
  if (!i.controller) return;
  // A hidden page does no work: it stops drawing and is told, so its timers and polling
  // stop as in a hidden window on Linux.
  i.controller->put_IsVisible(FALSE);
  i.tell_visibility(false);
}

void PageView::resized() {
  impl_->apply_bounds();
}

void PageView::scale_changed() {
  impl_->apply_scale();
  impl_->apply_bounds();
}

void PageView::take_focus() {
  if (impl_->controller) impl_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::optional<std::wstring> PageView::notice() const {
  return impl_->notice;
}

web::PageBridge& PageView::bridge() {
  return impl_->bridge;
}

bool PageView::loaded() const {
  return impl_->restarts.is_loaded();
}

std::string PageView::uri() const {
  return impl_->bridge.document_uri();
}

void PageView::run_script(std::string body, Done done) {
  auto& i = *impl_;
  if (!i.view) return done(Error{"the window " + i.label() + " has no page"});
  const std::string nonce = random_nonce();
  // The body becomes an async function (so a syntax error is the script's error, not a
  // silence); its result comes back as a message only this request knows.
  const std::string script = fmt::format(
      R"JS((() => {{
  const post = (m) => window.chrome.webview.postMessage(Object.assign({{ tunedockScript: {} }}, m));
  let fn;
  try {{ fn = new (Object.getPrototypeOf(async function () {{}}).constructor)({}); }}
  catch (e) {{ post({{ err: 'the script failed: ' + String(e) }}); return; }}
  fn().then((v) => {{
    let json;
    try {{ json = v === undefined ? 'null' : JSON.stringify(v); }}
    catch (e) {{ post({{ err: "the script's result cannot be written as JSON" }}); return; }}
    post({{ ok: json === undefined ? 'null' : json }});
  }}, (e) => post({{ err: 'the script failed: ' + String(e && e.message ? e.message : e) }}));
}})();)JS",
      js_string(nonce), js_string(body));
  i.scripts.emplace(nonce, std::move(done));
  const int mine = i.attempt;
  auto ran = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler,
      guarded(i.life, [impl = impl_.get(), nonce, mine](HRESULT hr, LPCWSTR) {
        if (SUCCEEDED(hr) || mine != impl->attempt) return;
        auto it = impl->scripts.find(nonce);
        if (it == impl->scripts.end()) return;
        auto d = std::move(it->second);
        impl->scripts.erase(it);
        d(Error{"the script failed: " + hr_text(hr)});
      }));
  if (HRESULT hr = i.view->ExecuteScript(wide(script).c_str(), ran.get()); FAILED(hr)) {
    auto it = i.scripts.find(nonce);
    if (it != i.scripts.end()) {
      auto d = std::move(it->second);
      i.scripts.erase(it);
      d(Error{"the script failed: " + hr_text(hr)});
    }
  }
}

}  // namespace tunedock::shell::win32
