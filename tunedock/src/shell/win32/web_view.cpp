// The page bridge's side in WebView2: the bridge script, the page's messages and the
// host's answers, the navigations the page may not make, the control channel's scripts,
// and the views' public side.
#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>

#include "shell/web/assets.hpp"
#include "shell/web/gate.hpp"
#include "shell/web/navigation.hpp"
#include "shell/win32/web_view_impl.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::win32 {

using namespace webview2;
using velmora::Error;
using velmora::Expected;

namespace {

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

// A JavaScript string literal (JSON's, ASCII only).
std::string js_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string random_nonce() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", rd(), rd(), rd(), rd());
}

}  // namespace

PageView::Impl::Impl(WebViews::Impl& v, PageViewHost& h)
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

void PageView::Impl::post_text(const std::string& text) {
  if (!view) return;
  const HRESULT hr = view->PostWebMessageAsString(wide(text).c_str());
  if (FAILED(hr))
    lg()->warn("window {}: a message to the page was not delivered ({})", label(), hr_text(hr));
}

void PageView::Impl::tell_visibility(bool visible) {
  if (!view) return;
  view->PostWebMessageAsJson(visible ? L"{\"tunedockVisibility\":\"visible\"}"
                                     : L"{\"tunedockVisibility\":\"hidden\"}");
}

void PageView::Impl::fail_scripts(const std::string& why) {
  auto pending = std::move(scripts);
  scripts.clear();
  for (auto& [_, done] : pending) done(Error{why});
}

void PageView::Impl::add_page_handlers() {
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
}

void PageView::Impl::add_bridge() {
  // The bridge before the page: the page is loaded once the script is in place.
  const int mine = attempt;
  const std::wstring script =
      wide(web::bridge_user_script(label(), kPostFunction, kListenFunction));
  auto added =
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          guarded(life, [this, mine](HRESULT hr, LPCWSTR) {
            if (mine != attempt || !view) return;
            watchdog.stop();
            if (FAILED(hr)) {
              lg()->error(
                  "window {}: the page's bridge cannot be added ({}); the page is not loaded",
                  label(), hr_text(hr));
              set_notice(runtime_line(host.config()));
              return;
            }
            clear_notice();  // the watchdog's, when the runtime answered late
            const std::wstring uri = wide(std::string(web::kOrigin) + "/" + host.config().page);
            if (HRESULT nav = view->Navigate(uri.c_str()); FAILED(nav))
              lg()->error("window {}: the page cannot be loaded ({})", label(), hr_text(nav));
          }));
  if (HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
      FAILED(hr)) {
    lg()->error("window {}: the page's bridge cannot be added ({}); the page is not loaded",
                label(), hr_text(hr));
    set_notice(runtime_line(host.config()));
    return;
  }
  // As with the view itself, a runtime that never answers is said after a while; the page
  // is still loaded if the answer comes later.
  watchdog.start(kCreationLimit, [this, mine] {
    if (mine != attempt || !view) return;
    lg()->error(
        "window {}: the page's bridge has not been added {} s after it was asked for (the "
        "WebView2 runtime does not answer); the window shows no page until it is (get the "
        "runtime at {})",
        label(), kCreationLimit.count(), kRuntimeUrl);
    set_notice(runtime_line(host.config()));
  });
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

// ---- The public sides ---------------------------------------------------------------------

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
