// Each window's view: asked of the environment for the window, attached to it (its
// background, bounds and scale, then the settings and every handler of the other files),
// and closed.
#include "shell/win32/web_view_impl.hpp"

namespace tunedock::shell::win32 {

using namespace webview2;

namespace webview2 {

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

}  // namespace webview2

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
        watchdog.stop();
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
    return;
  }
  // The runtime may never answer (nothing else would tell): say so after a while. A view
  // that comes later is still taken, and takes the line away.
  if (mine == attempt && creating)
    watchdog.start(kCreationLimit, [this, mine] {
      if (mine != attempt || !creating || controller) return;
      lg()->error(
          "window {}: its web view has not come {} s after it was asked for (the WebView2 "
          "runtime does not answer); the window shows no page until it comes (get the "
          "runtime at {})",
          label(), kCreationLimit.count(), kRuntimeUrl);
      set_notice(runtime_line(host.config()));
    });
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
  apply_settings();

  add_page_handlers();
  add_failure_handler();
  add_resource_handler();
  add_focus_handler();

  const bool visible = IsWindowVisible(host.hwnd()) != FALSE;
  controller->put_IsVisible(visible ? TRUE : FALSE);

  // The bridge before the page: the page is loaded once the script is in place.
  add_bridge();
}

void PageView::Impl::close_view() {
  watchdog.stop();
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

void PageView::Impl::apply_bounds() {
  if (!controller) return;
  RECT r{};
  GetClientRect(host.hwnd(), &r);
  controller->put_Bounds(r);
}

void PageView::Impl::apply_scale() {
  if (!controller) return;
  if (auto c3 = controller.as<ICoreWebView2Controller3>(IID_ICoreWebView2Controller3)) {
    const UINT dpi = GetDpiForWindow(host.hwnd());
    c3->put_RasterizationScale(dpi ? dpi / 96.0 : 1.0);
  }
}

}  // namespace tunedock::shell::win32
