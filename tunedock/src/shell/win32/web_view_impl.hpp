#pragma once
// The insides of the web views (web_view.hpp), shared by their files, one per job:
//   web_view_environment.cpp  the loader, the one environment and its options
//   web_view_controller.cpp   each view made, attached to its window, and closed
//   web_view_settings.cpp     what the page may not have, and the keyboard's focus
//   web_view_resources.cpp    the page's files through the resource filter
//   web_view_recovery.cpp     processes that end, and bringing the page back
//   web_view.cpp              the bridge: messages both ways, navigations, scripts
// Everything runs on the shell's main thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/web/page_bridge.hpp"
#include "shell/web/page_restarts.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/web_view_com.hpp"

namespace tunedock::shell::win32 {

namespace webview2 {

inline constexpr char kRuntimeUrl[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// How long a creation of the runtime's (the environment, a view) may take before the
// program says that it has not come. A cold first start of the runtime on a slow disk
// takes some seconds, well under this; a creation that has not come by then is stuck (a
// browser process left hanging on the user-data folder, a runtime that never answers), and
// the user who opens the window meanwhile sees why it is empty rather than nothing. A
// creation that comes later is still taken.
inline constexpr std::chrono::seconds kCreationLimit{30};

inline const std::string kPageWentAway =
    "the page went away before the script answered (it navigated, was loaded again or its "
    "web process ended)";

// The line a window shows when its page cannot be had at all.
std::wstring runtime_line(const WindowConfig& config);
// The page's own background, so that no white frame comes before its first paint.
COREWEBVIEW2_COLOR page_background(const WindowConfig& config, bool see_through);

// A one-shot timer of the main thread's loop (a thread timer, which the loop dispatches),
// stopped when it goes. What it runs never lets an exception out into the loop.
class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() { stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void start(std::chrono::milliseconds after, std::function<void()> fn);
  void stop();

 private:
  static void CALLBACK fire(HWND, UINT, UINT_PTR id, DWORD);
  UINT_PTR id_ = 0;
  std::function<void()> fn_;
};

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace webview2

struct WebViews::Impl {
  enum class State { Idle, Creating, Ready, Failed };
  State state = State::Idle;
  HMODULE loader = nullptr;
  webview2::CreateEnvironment create = nullptr;
  webview2::Ref<ICoreWebView2Environment> env;
  int generation = 0;  // environments made so far
  std::vector<PageView::Impl*> views;
  std::vector<PageView::Impl*> waiting;
  // Says so when the environment asked for does not come.
  webview2::Watchdog watchdog;
  bool late = false;  // the watchdog said so
  std::shared_ptr<char> life = std::make_shared<char>();

  ~Impl() {
    env.reset();
    if (loader) FreeLibrary(loader);
  }

  // `again`: the window was shown again, so a runtime that could not be had is tried again.
  void want(PageView::Impl* v, bool again = false);
  void start();
  void fail(HRESULT hr, const std::string& what);
  // The environment of generation `gen` has not come within the limit.
  void overdue(int gen);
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
  webview2::Ref<ICoreWebView2Environment> env;
  webview2::Ref<ICoreWebView2Controller> controller;
  webview2::Ref<ICoreWebView2> view;
  struct Tokens {
    EventRegistrationToken nav{}, frame_nav{}, content{}, completed{}, new_window{}, message{},
        failed{}, resource{}, focus{};
  } tokens;
  int attempt = 0;         // controllers asked for; a completion for an older one is stale
  int env_generation = 0;  // the environment the controller came from
  bool creating = false;
  // Says so when the view asked for, or its bridge, does not come.
  webview2::Watchdog watchdog;
  std::optional<std::wstring> notice;
  bool reshow_page = false;
  std::map<std::string, Done> scripts;  // by nonce
  std::shared_ptr<char> life = std::make_shared<char>();

  Impl(WebViews::Impl& v, PageViewHost& h);

  const std::string& label() const { return host.config().label; }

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
    set_notice(webview2::runtime_line(host.config()));
  }

  // web_view_controller.cpp
  void make_controller(const webview2::Ref<ICoreWebView2Environment>& environment, int gen);
  void attach(webview2::Ref<ICoreWebView2Controller> c);
  void close_view();
  void apply_bounds();
  void apply_scale();

  // web_view_settings.cpp
  void apply_settings();
  void add_focus_handler();

  // web_view_resources.cpp
  void add_resource_handler();
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);

  // web_view_recovery.cpp
  void add_failure_handler();
  void on_failed(ICoreWebView2ProcessFailedEventArgs* args);
  // The process behind the page ended: bring it back (`remake`: a new view, else the page
  // loaded again), or give up until the window is next shown.
  void page_ended(const std::string& why, bool remake);

  // web_view.cpp
  void add_page_handlers();
  void add_bridge();
  void post_text(const std::string& text);
  void tell_visibility(bool visible);
  void fail_scripts(const std::string& why);
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
};

}  // namespace tunedock::shell::win32
