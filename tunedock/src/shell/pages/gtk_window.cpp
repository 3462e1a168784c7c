#include "shell/pages/gtk_window.hpp"

#include <string>
#include <utility>

#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/pages/key_focus.hpp"
#include "shell/web/gate.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

namespace {

std::string page_uri(const std::string& page) {
  return std::string(web::kOrigin) + "/" + page;
}

// The injected script's way of posting the page's texts, to kMessageHandler.
constexpr std::string_view kPostFunction =
    "((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.tunedock)";

// The largest icon a window that is on no taskbar carries.
constexpr int kSmallIconMax = 32;

// The icons a window carries, from the program's (smallest first). A window manager reads
// them again each time it maps the window (openbox converts every image anew), so a popup
// shown with a click would pay for the large ones on every show: some 10 ms of each show on
// a test desktop. A window on no taskbar shows its icon at most small, in a window switcher.
std::vector<GdkPixbuf*> window_icons(const std::vector<GdkPixbuf*>& all, bool skip_taskbar) {
  if (!skip_taskbar || all.empty()) return all;
  std::vector<GdkPixbuf*> out;
  for (auto* pb : all)
    if (gdk_pixbuf_get_width(pb) <= kSmallIconMax) out.push_back(pb);
  if (out.empty()) out.push_back(all.front());
  return out;
}

}  // namespace

GWindow::GWindow(WindowHost& host, const WindowConfig& cfg)
    : host_(host),
      cfg_(cfg),
      bridge_(cfg.label, web::PageBridge::Hooks{
                             [this](const std::string& text) {
                               if (!view_) return;
                               auto script = web::deliver_script(text);
                               webkit_web_view_evaluate_javascript(view_, script.c_str(), -1,
                                                                   nullptr, nullptr, nullptr,
                                                                   nullptr, nullptr);
                             },
                             [](std::function<void()> task) { post_to_main(std::move(task)); },
                             [this](const std::string&) {
                               // The page listens: it is ready to hear that it is shown.
                               if (!reshow_page_) return;
                               reshow_page_ = false;
                               if (exists() && gtk_widget_get_visible(widget()))
                                 dispatch(WindowEvent::PageReady);
                             },
                         }) {
  build();
}

void GWindow::build() {
  make_window();
  const bool see_through = paint_through();
  make_content();
  make_view(see_through);
  connect_signals();
  restarts_.reset();
  lay_out_hidden();
  load_page();
}

void GWindow::make_window() {
  const auto& cfg = cfg_;
  win_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(win_);
  gtk_window_set_title(win_, cfg.title.c_str());
  gtk_window_set_role(win_, cfg.label.c_str());
  gtk_window_set_default_size(win_, int(cfg.size.width), int(cfg.size.height));
  if (cfg.min_size) {
    GdkGeometry g{};
    g.min_width = int(cfg.min_size->width);
    g.min_height = int(cfg.min_size->height);
    gtk_window_set_geometry_hints(win_, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (!cfg.resizable) fix_size(int(cfg.size.width), int(cfg.size.height));
  gtk_window_set_decorated(win_, cfg.decorations);
  gtk_window_set_keep_above(win_, cfg.always_on_top);
  gtk_window_set_skip_taskbar_hint(win_, cfg.skip_taskbar);
  gtk_window_set_skip_pager_hint(win_, cfg.skip_taskbar);
  gtk_window_set_accept_focus(win_, TRUE);
  gtk_window_set_focus_on_map(win_, cfg.focus);
  GList* icons = nullptr;
  for (auto* pb : window_icons(host_.icons(), cfg.skip_taskbar)) icons = g_list_append(icons, pb);
  gtk_window_set_icon_list(win_, icons);
  g_list_free(icons);
}

// A transparent window is see-through only where the screen composites; true when it is.
bool GWindow::paint_through() {
  GdkScreen* screen = gtk_widget_get_screen(widget());
  if (!cfg_.transparent || !gdk_screen_is_composited(screen)) return false;
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget(), rgba);
  gtk_widget_set_app_paintable(widget(), TRUE);
  return true;
}

// Each web view has its own content manager, so a message names its web view by the
// manager that received it.
void GWindow::make_content() {
  content_ = webkit_user_content_manager_new();
  auto script = web::bridge_user_script(cfg_.label, kPostFunction);
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, us);
  webkit_user_script_unref(us);
  KeyFocus::add_page_script(content_);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
}

void GWindow::make_view(bool see_through) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Both pages come from one origin and are tiny: one web process serves both (each web
  // view still has its own content manager, so messages still name their window).
  WebKitWebView* related = host_.related_view(*this);
  view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content_, "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host_.context(),
                             "user-content-manager", content_, "settings", settings, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  if (see_through) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

// GTK lays out only what it shows, so the page of a window that was never shown would be laid
// out at no width at all. It gets the window's own size instead: what a hidden page renders
// (the mixer's sessions, and the height it reports for them) is then what the first show shows.
void GWindow::lay_out_hidden() {
  if (gtk_widget_get_visible(widget())) return;
  int w = 0, h = 0;
  gtk_window_get_size(win_, &w, &h);
  GtkRequisition least{};
  gtk_widget_get_preferred_size(GTK_WIDGET(view_), &least, nullptr);
  GtkAllocation a{0, 0, std::max(w, least.width), std::max(h, least.height)};
  gtk_widget_size_allocate(GTK_WIDGET(view_), &a);
}

// Lets go of the GTK objects: at the end, or when the window system destroyed the window
// (GTK is then destroying it already).
void GWindow::let_go(bool destroy) {
  if (!exists()) return;
  fail_scripts("the window " + cfg_.label + " was destroyed");
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(win_, this);
  keys_.detach();
  bridge_.document_committed("");  // its listeners and the answers owed to it are dropped
  GtkWindow* win = win_;
  WebKitWebView* view = view_;
  WebKitUserContentManager* content = content_;
  GtkWidget* notice = notice_;
  win_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
  notice_ = nullptr;
  restarts_.unloaded();
  reshow_page_ = false;
  if (destroy) gtk_widget_destroy(GTK_WIDGET(win));
  if (notice) g_object_unref(notice);
  g_object_unref(view);
  g_object_unref(content);
  g_object_unref(win);
}

GWindow::~GWindow() {
  // At the end of the program nobody waits for these any more: dropped, not answered.
  for (auto& s : owed_) s->done = nullptr;
  owed_.clear();
  let_go(true);
}

void GWindow::load_page() {
  webkit_web_view_load_uri(view_, page_uri(cfg_.page).c_str());
}

void GWindow::page_ended(const char* why) {
  const bool again = restarts_.ended(std::chrono::steady_clock::now());
  fail_scripts(kPageWentAway);
  bridge_.document_committed("");
  lg()->error("window {}: the page's web process {}", cfg_.label, why);
  if (!again) return give_up();
  // A window without its page is useless; load it again. A shown window's page starts as
  // if the window had just been shown, once it listens for events (WindowEvent::PageReady).
  load_page();
}

void GWindow::give_up() {
  const std::string text = restarts_.give_up_line();
  lg()->error("window {}: {}", cfg_.label, restarts_.give_up_log());
  reshow_page_ = false;
  gtk_container_remove(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  notice_ = gtk_label_new(text.c_str());
  g_object_ref_sink(notice_);
  gtk_label_set_line_wrap(GTK_LABEL(notice_), TRUE);
  gtk_label_set_justify(GTK_LABEL(notice_), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(notice_, 16);
  gtk_widget_set_margin_end(notice_, 16);
  gtk_container_add(GTK_CONTAINER(win_), notice_);
  gtk_widget_show(notice_);
}

void GWindow::Owed::answer(Expected<std::string> result) {
  if (!done) return;
  auto d = std::move(done);
  done = nullptr;
  d(std::move(result));
}

std::shared_ptr<GWindow::Owed> GWindow::owe(Done done) {
  std::erase_if(owed_, [](const auto& s) { return !s->done; });
  auto s = std::make_shared<Owed>(Owed{std::move(done)});
  owed_.push_back(s);
  return s;
}

void GWindow::fail_scripts(const std::string& why) {
  auto pending = std::move(owed_);
  owed_.clear();
  for (auto& s : pending) s->answer(Error{why});
}

// A popup window of ours (a menu or a list of choices) that belongs to this window.
bool GWindow::own_popup_is_up() const {
  bool found = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    auto* top = GTK_WINDOW(l->data);
    if (top == win_ || gtk_window_get_window_type(top) != GTK_WINDOW_POPUP ||
        !gtk_widget_get_visible(GTK_WIDGET(top)))
      continue;
    // Up the chain of windows it was opened for (a submenu's menu, then ours).
    GtkWindow* parent = gtk_window_get_transient_for(top);
    for (int depth = 0; parent && depth < 8 && !found; ++depth) {
      found = parent == win_;
      parent = gtk_window_get_transient_for(parent);
    }
  }
  g_list_free(all);
  return found;
}

Expected<bool> GWindow::is_visible() {
  return exists() && gtk_widget_get_visible(widget());
}

Status GWindow::show() {
  if (!exists()) build();
  if (notice_) {
    // The page gave up earlier: the user asks for the window again, so try again.
    gtk_container_remove(GTK_CONTAINER(win_), notice_);
    g_object_unref(notice_);
    notice_ = nullptr;
    gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
    restarts_.retry();
    lg()->info("window {}: loading the page again", cfg_.label);
    load_page();
  }
  // Window managers forget that a window is on every desktop when it is hidden.
  if (cfg_.all_workspaces) gtk_window_stick(win_);
  if (const auto time = std::exchange(user_time_, 0); time && !gtk_widget_get_visible(widget())) {
    // Shown for the user's click, which this process never saw: the window manager gives
    // the window the focus as for a window of the process that saw it.
    gtk_widget_realize(widget());
    if (GdkWindow* gw = gtk_widget_get_window(widget()); gw && GDK_IS_X11_WINDOW(gw))
      gdk_x11_window_set_user_time(gw, time);
  }
  gtk_widget_show(widget());
  ++shown_;
  return {};
}

Status GWindow::hide() {
  if (exists()) gtk_widget_hide(widget());
  return {};
}

Status GWindow::unminimize() {
  if (exists()) gtk_window_deiconify(win_);
  return {};
}

Status GWindow::set_focus() {
  const auto time = std::exchange(user_time_, 0);
  if (!exists() || !gtk_widget_get_visible(widget())) return {};
  gtk_window_present_with_time(win_, time ? time : focus_time(widget()));
  return {};
}

Status GWindow::set_size(std::uint32_t width, std::uint32_t height) {
  if (!exists()) return Error{"the window " + cfg_.label + " is not there"};
  int s = scale();
  int w = std::max(1, to_logical(width, s)), h = std::max(1, to_logical(height, s));
  if (!cfg_.resizable) fix_size(w, h);
  gtk_window_resize(win_, w, h);
  return {};
}

Status GWindow::set_position(std::int32_t x, std::int32_t y) {
  if (!exists()) return Error{"the window " + cfg_.label + " is not there"};
  int s = scale();
  gtk_window_move(win_, to_logical(x, s), to_logical(y, s));
  return {};
}

Expected<double> GWindow::scale_factor() {
  return double(scale());
}

Status GWindow::emit(std::string_view event, std::string_view payload_json) {
  host_.observe(cfg_.label, event, payload_json);
  // Events come from any thread (the engine's among them); the page lives on the main one.
  post_to_main(
      [this, e = std::string(event), p = std::string(payload_json)] { bridge_.emit(e, p); });
  return {};
}

void GWindow::minimize() {
  if (exists()) gtk_window_iconify(win_);
}

// A window the user may not resize is still sized by the program: GTK keeps it resizable,
// and the window manager is told its only size.
void GWindow::fix_size(int w, int h) {
  GdkGeometry g{};
  g.min_width = g.max_width = w;
  g.min_height = g.max_height = h;
  gtk_window_set_geometry_hints(win_, nullptr, &g,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

WindowState GWindow::state() const {
  WindowState st;
  st.label = cfg_.label;
  st.show_count = shown_;
  st.loaded = restarts_.is_loaded();
  if (!exists()) {
    st.uri = "";
    return st;
  }
  const int s = scale();
  st.visible = gtk_widget_get_visible(widget());
  st.minimized = minimized_;
  st.focused = st.visible && gtk_window_is_active(win_);
  int x = 0, y = 0, w = 0, h = 0;
  GdkWindow* gw = gtk_widget_get_window(widget());
  if (gw && st.visible) {
    // What the window system has now: the frame's corner and the inner size.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    x = frame.x;
    y = frame.y;
    w = gdk_window_get_width(gw);
    h = gdk_window_get_height(gw);
  } else {
    gtk_window_get_position(win_, &x, &y);
    gtk_window_get_size(win_, &w, &h);
  }
  st.x = x * s;
  st.y = y * s;
  st.width = std::uint32_t(std::max(0, w * s));
  st.height = std::uint32_t(std::max(0, h * s));
  const char* uri = webkit_web_view_get_uri(view_);
  st.uri = uri ? uri : "";
  return st;
}

}  // namespace tunedock::shell::gtk
