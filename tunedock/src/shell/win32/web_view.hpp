#pragma once
// The pages of the Windows shell's windows, hosted by the WebView2 runtime: one
// environment for both windows (WebViews), and one view per window (PageView) with the
// page bridge of that view. WebView2Loader.dll is loaded at run time from the program's own
// folder, so the program starts, and says in each window what is missing, without it or
// without the runtime. Everything here runs on the shell's main thread, a single-threaded
// apartment whose message loop brings every completion and event of the runtime.
//
// Only the web view's own files (web_view_impl.hpp) include the SDK's header (it is large):
// this one needs windows.h only.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.hpp"
#include "shell/web/page_bridge.hpp"
#include "shell/window_config.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell::win32 {

// What a view needs of the window that holds it.
class PageViewHost {
 public:
  virtual ~PageViewHost() = default;
  virtual HWND hwnd() const = 0;
  virtual const WindowConfig& config() const = 0;
  // Tells the program of a window event (the page ready to hear that it is shown).
  virtual void dispatch(WindowEvent event) = 0;
  // Runs a task on the main thread later (never inside the runtime's event).
  virtual void post(std::function<void()> task) = 0;
  // Whether the page's background is clear (the backdrop behind the window shows through).
  virtual bool see_through() const = 0;
  // The line shown in place of the page (PageView::notice) came, changed or went.
  virtual void notice_changed() = 0;
};

class PageView;

// The shell's one environment: the loader, the runtime's browser process and its
// user-data folder.
class WebViews {
 public:
  WebViews();
  ~WebViews();
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  struct Impl;

 private:
  friend class PageView;
  std::unique_ptr<Impl> impl_;
};

class PageView {
 public:
  using Done = std::function<void(velmora::Expected<std::string>)>;

  PageView(WebViews& views, PageViewHost& host);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Makes the view (now, or once the environment is there) and loads the page.
  void start();
  // The window was shown, hidden, resized, or moved to a monitor of another scale.
  void shown();
  void hidden();
  void resized();
  void scale_changed();
  // The window has the keyboard focus: the page takes it.
  void take_focus();

  // The line the window shows in place of its page, when it has none.
  std::optional<std::wstring> notice() const;
  web::PageBridge& bridge();
  bool loaded() const;
  std::string uri() const;
  // Runs `body` as the body of an async function in the page; its result as JSON.
  void run_script(std::string body, Done done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunedock::shell::win32
