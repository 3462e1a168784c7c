// The floor the GTK shell is measured against: the least a program can be that shows the
// front end as tunedock does. Two hidden windows load the built page (frontend/dist) over
// the same scheme with the shell's web settings (one web process for both, no hardware
// acceleration, document-viewer cache); a tray icon shows the mixer beside itself; the
// page's calls get canned answers from a JSON file ({"command": answer, "get_media_art:ID":
// answer}), anything else null. Prints "window LABEL: page loaded" as tunedock logs it.
// Usage: floor_webkit DIST_DIR ANSWERS.json
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

using json = nlohmann::json;

namespace {

// The files are served from below g_dist. g_answers holds the canned answers; if the file is not a
// JSON object, main replaces it with an empty one.
std::string g_dist;
json g_answers = json::object();
// The tray icon's geometry from the last left click, and the height the page last asked for
// through fit_mixer. place_mixer does nothing until both are known.
GdkRectangle g_icon{};
bool g_icon_known = false;
double g_height = 0;
// When a focus loss last hid the mixer. on_tray uses it to ignore the click that caused that focus
// loss.
std::chrono::steady_clock::time_point g_hidden_at{};

// One window and its web view. events is filled by event_listen. listeners counts those calls, and
// each call is answered with the new count (1, 2, ...).
struct View {
  std::string label;
  GtkWindow* win = nullptr;
  WebKitWebView* web = nullptr;
  std::set<std::string> events;  // the events the page listens for
  int listeners = 0;
};
View g_main{"main", nullptr, nullptr, {}, 0}, g_mixer{"mixer", nullptr, nullptr, {}, 0};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Maps the request path to a file under g_dist, with "" or "/" meaning index.html. A file that
// can't be opened yields an empty body. Any path that ends in neither .js nor .css is served as
// text/html. The CORS header names the scheme's own origin.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string body = read_file(g_dist + path);
  const char* type = path.ends_with(".js")    ? "text/javascript"
                     : path.ends_with(".css") ? "text/css"
                                              : "text/html";
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "tunedock://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The message is dumped once to text, then dumped again as a JSON string literal, so the page
// receives a quoted string: {"id":3,"ok":1} becomes deliver("{\"id\":3,\"ok\":1}"). The injected
// host passes it to the receiver or queues it until one is set.
void deliver(View& v, const json& message) {
  std::string script = "window.__tunedock.deliver(" + json(message.dump()).dump() + ")";
  webkit_web_view_evaluate_javascript(v.web, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Sends the event, with a null payload, only to the views whose page registered for it.
void emit(const char* event) {
  for (View* v : {&g_main, &g_mixer})
    if (v->events.count(event)) deliver(*v, {{"event", event}, {"payload", nullptr}});
}

// The width is fixed at 340. The height is the requested height rounded and capped at the work
// area's height minus 24. The window is centred on the icon and clamped 12 px inside the work
// area. An icon in the lower half puts the window above it, otherwise below. Example: area
// 1920×1080 at 0,0, icon at 1800,1050 and 24 px square, height 500.4 gives h=500, x=min(1642,
// 1568)=1568, y=max(12, 538)=538.
void place_mixer() {
  if (!g_icon_known || g_height <= 0) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  int h = std::min(int(g_height + 0.5), area.height - 24), w = 340;
  int x =
      std::clamp(g_icon.x + g_icon.width / 2 - w / 2, area.x + 12, area.x + area.width - w - 12);
  int y = g_icon.y >= area.y + area.height / 2 ? std::max(area.y + 12, g_icon.y - h - 12)
                                               : g_icon.y + g_icon.height + 12;
  // Equal minimum and maximum pin the size so the window can't be resized away from it.
  GdkGeometry g{};
  g.min_width = g.max_width = w;
  g.min_height = g.max_height = h;
  gtk_window_set_geometry_hints(g_mixer.win, nullptr, &g,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(g_mixer.win, w, h);
  gtk_window_move(g_mixer.win, x, y);
}

// Parsing does not throw. A message that is not an object is dropped without a reply. Every other
// request gets a reply carrying its id, with null for commands that have no answer. Art answers
// are keyed as "get_media_art:" plus the artId.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  View& v = *static_cast<View*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  json req = json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!req.is_object()) return;
  std::string cmd = req.value("cmd", "");
  json args = req.value("args", json::object()), answer = nullptr;
  if (cmd == "event_listen") {
    v.events.insert(args.value("event", ""));
    answer = ++v.listeners;
  } else if (cmd == "fit_mixer") {
    g_height = args.value("height", 0.0);
    place_mixer();
  } else if (cmd == "hide_mixer") {
    gtk_widget_hide(GTK_WIDGET(g_mixer.win));
  } else if (cmd == "get_media_art") {
    answer = g_answers.value("get_media_art:" + args.value("artId", ""), json());
  } else if (g_answers.contains(cmd)) {
    answer = g_answers[cmd];
  }
  deliver(v, {{"id", req["id"]}, {"ok", answer}});
}

// Prints once for each finished load. The flush lets a process reading the pipe see the line at
// once.
void on_load(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  std::printf("window %s: page loaded\n", static_cast<View*>(data)->label.c_str());
  std::fflush(stdout);
}

// Returning TRUE stops the window from being destroyed, so a closed window is only hidden and can
// be shown again.
gboolean on_close(GtkWidget* w, GdkEvent*, gpointer) {
  gtk_widget_hide(w);
  return TRUE;
}

// A mixer that is already hidden is ignored, so g_hidden_at keeps the time of the real hide.
gboolean on_focus_out(GtkWidget* w, GdkEvent*, gpointer) {
  if (!gtk_widget_get_visible(w)) return FALSE;
  gtk_widget_hide(w);
  g_hidden_at = std::chrono::steady_clock::now();
  return FALSE;
}

// Only the left button acts. A visible mixer is hidden. Pressing the icon takes focus from the
// mixer, and on_focus_out hides it first; the 300 ms check stops that same click from reopening
// it. The geometry is read again on every open. If it is unavailable, place_mixer leaves the
// window where it was. stick keeps the window on every workspace.
gboolean on_tray(GtkStatusIcon* icon, GdkEventButton* ev, gpointer) {
  if (ev->button != 1) return FALSE;
  GtkWidget* mixer = GTK_WIDGET(g_mixer.win);
  if (gtk_widget_get_visible(mixer)) {
    gtk_widget_hide(mixer);
    return FALSE;
  }
  if (std::chrono::steady_clock::now() - g_hidden_at < std::chrono::milliseconds(300)) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_icon_known = gtk_status_icon_get_geometry(icon, nullptr, &g_icon, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  place_mixer();
  gtk_window_stick(g_mixer.win);
  gtk_widget_show(mixer);
  gtk_window_present_with_time(g_mixer.win, ev->time);
  emit("mixer-shown");
  return FALSE;
}

// The host object the page talks through, as the shell injects it.
const char* kHost = R"JS((() => {
  const h = window.webkit.messageHandlers.tunedock;
  let receiver = null;
  const early = [];
  const host = Object.freeze({
    label: LABEL,
    post(text) { h.postMessage(String(text)); },
    setReceiver(fn) { receiver = fn; while (early.length && receiver === fn) fn(early.shift()); },
    deliver(text) { if (receiver) receiver(text); else early.push(text); },
  });
  Object.defineProperty(window, '__tunedock', { value: host });
})();)JS";

// Each view gets its own content manager. The host script is injected into the top frame at
// document start, with LABEL replaced by the JSON-quoted label (e.g. "main"). Messages sent to the
// "tunedock" handler go to on_message with this view. A view built with `related` shares that
// view's web process; otherwise it uses `context`. Both views turn off developer extras and
// hardware acceleration.
void make(View& v, WebKitWebContext* context, WebKitWebView* related) {
  v.win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = kHost;
  script.replace(script.find("LABEL"), 5, json(v.label).dump());
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, us);
  g_signal_connect(content, "script-message-received::tunedock", G_CALLBACK(on_message), &v);
  webkit_user_content_manager_register_script_message_handler(content, "tunedock");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  v.web = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content, "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                             content, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(v.win), GTK_WIDGET(v.web));
  gtk_widget_show(GTK_WIDGET(v.web));
  g_signal_connect(v.web, "load-changed", G_CALLBACK(on_load), &v);
  g_signal_connect(v.win, "delete-event", G_CALLBACK(on_close), nullptr);
  webkit_web_view_load_uri(v.web, "tunedock://localhost/index.html");
}

}  // namespace

// Exactly two arguments are required, or the program exits with 2. The FALSE in g_setenv keeps any
// value already set. The mixer is made after the main window because it is related to main's web
// view. Neither window is shown at the start, only the tray icon. The mixer has no decorations,
// stays above other windows and is kept out of the taskbar and pager.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_webkit DIST_DIR ANSWERS.json\n");
    return 2;
  }
  g_set_prgname("floor_webkit");
  // As the shell does: no GPU buffer sharing (nor the software GL and threads it brings)
  // when nothing is drawn through the GPU.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  g_dist = argv[1];
  g_answers = json::parse(read_file(argv[2]), nullptr, false);
  if (!g_answers.is_object()) g_answers = json::object();

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "tunedock", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tunedock");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tunedock");

  make(g_main, context, nullptr);
  gtk_window_set_default_size(g_main.win, 560, 760);
  gtk_window_set_title(g_main.win, "floor: main");
  make(g_mixer, context, g_main.web);
  gtk_window_set_title(g_mixer.win, "floor: mixer");
  gtk_window_set_default_size(g_mixer.win, 340, 400);
  gtk_window_set_decorated(g_mixer.win, FALSE);
  gtk_window_set_keep_above(g_mixer.win, TRUE);
  gtk_window_set_skip_taskbar_hint(g_mixer.win, TRUE);
  gtk_window_set_skip_pager_hint(g_mixer.win, TRUE);
  g_signal_connect(g_mixer.win, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(image, 0x38bdf8ff);
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(image);
  gtk_status_icon_set_tooltip_text(icon, "floor");
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_tray), nullptr);
  gtk_main();
  return 0;
}
