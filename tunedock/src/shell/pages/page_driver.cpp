// The page host's side of the control channel's `snapshot` and `script`: what a window's
// page shows, and a script run in it.

#include "shell/pages/page_driver.hpp"

#include <memory>
#include <string>

#include "shell/gtk/gtk_util.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;

namespace {

// Cairo's PNG writer calls this with each chunk it produces, in order; each chunk is appended to
// the string passed as the closure, so the whole file builds up there, and no chunk is ever
// refused.
cairo_status_t append_png(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The answer a web engine call was made for, handed to its callback.
using OwedPtr = std::shared_ptr<GWindow::Owed>;

}  // namespace

void take_snapshot(GWindow* w, GWindow::Done done) {
  if (!w->view()) return done(Error{"the window " + w->label() + " is not there"});
  // From here the answer is owed through `owed`; the callback cannot take a C++ object, so it gets
  // a heap copy of the shared pointer as its user data.
  auto owed = w->owe(std::move(done));
  // A hidden window shows nothing on screen; its page is still drawn whole.
  auto region = gtk_widget_get_visible(w->widget()) ? WEBKIT_SNAPSHOT_REGION_VISIBLE
                                                    : WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT;
  webkit_web_view_get_snapshot(
      w->view(), region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made at the call, so it is freed on every return below.
        std::unique_ptr<OwedPtr> p(static_cast<OwedPtr*>(data));
        GErrorText err;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &err.e);
        if (!surface) return (*p)->answer(Error{"no snapshot: " + err.text()});
        std::string png;
        auto st = cairo_surface_write_to_png_stream(surface, append_png, &png);
        // The surface is released before its write status is checked, so it is freed whether or
        // not the PNG was written.
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS)
          return (*p)->answer(Error{std::string("no snapshot: ") + cairo_status_to_string(st)});
        (*p)->answer(std::move(png));
      },
      new OwedPtr(std::move(owed)));
}

// Runs the same way as take_snapshot: a missing view is answered at once, else the answer is owed
// until the engine's callback.
void run_page_script(GWindow* w, std::string body, GWindow::Done done) {
  if (!w->view()) return done(Error{"the window " + w->label() + " is not there"});
  auto owed = w->owe(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view(), body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<OwedPtr> p(static_cast<OwedPtr*>(data));
        GErrorText err;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &err.e);
        if (!value) return (*p)->answer(Error{"the script failed: " + err.text()});
        std::string json = "null";
        // A body that returns nothing answers with the JSON text null rather than being converted.
        if (!jsc_value_is_undefined(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (!text) {
            // The value is released on this error path too, as on the success path below.
            g_object_unref(value);
            return (*p)->answer(Error{"the script's result cannot be written as JSON"});
          }
          json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*p)->answer(std::move(json));
      },
      new OwedPtr(std::move(owed)));
}

}  // namespace tunedock::shell::gtk
