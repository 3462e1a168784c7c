// Processes of the runtime that end: the page loaded again, its view or every view made
// again, within the limits of web::PageRestarts; helper processes are only logged.
#include <chrono>

#include "shell/win32/web_view_impl.hpp"

namespace tunedock::shell::win32 {

using namespace webview2;

void PageView::Impl::add_failure_handler() {
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
              ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) { on_failed(a); })
          .get(),
      &tokens.failed);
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

void PageView::Impl::page_ended(const std::string& why, bool remake) {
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

}  // namespace tunedock::shell::win32
