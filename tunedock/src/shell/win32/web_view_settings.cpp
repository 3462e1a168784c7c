// What the page may not have (menus, developer tools, zoom, the browser's keys, host
// objects) and the keyboard's focus, which stays inside the page.
#include "shell/win32/web_view_impl.hpp"

namespace tunedock::shell::win32 {

using namespace webview2;

void PageView::Impl::apply_settings() {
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
}

void PageView::Impl::add_focus_handler() {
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
}

}  // namespace tunedock::shell::win32
