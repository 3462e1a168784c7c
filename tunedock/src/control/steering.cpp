/*
 * Registers the control channel's application requests and wires a run's event streams to it. Each
 * handler checks the request body first and replies with an error at once on bad input. Otherwise
 * it posts the work to the shell, and the shell-side callback sends the reply. Steering::start
 * adds the platform's ops, then these, hooks the session's lines and the shell's page events into
 * broadcasts, and opens the server last. stop detaches both hooks before stopping the server.
 */
#include "control/steering.hpp"

#include "shell/page_commands.hpp"
#include "velmora/base64.hpp"
#include "velmora/json_fields.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::control {

namespace {

using velmora::json::only_fields;

// A command answer as the control line carries it: the answer's own JSON, or its text.
Answer to_answer(const app::CommandAnswer& a) {
  // A failed answer's body is passed on as the error text, unparsed.
  if (!a.ok) return velmora::Error{a.body};
  // With exceptions off, bad text yields a discarded value instead of throwing.
  Json v = Json::parse(a.body, nullptr, false);
  if (v.is_discarded()) return velmora::Error{"the command answered something that is not JSON"};
  return v;
}

// The `args` of an `invoke` as the line wrote them (of a repeated `args`, the last, as the
// request's body reads it); an object without members when there are none.
velmora::json::Node args_of(const velmora::json::Node& request) {
  const velmora::json::Node* args = nullptr;
  // The last `args` wins, matching how the body reads a repeated key: {"args":1,"args":{}} yields
  // {}.
  for (const auto& [key, value] : request.members)
    if (key == "args") args = &value;
  if (args) return *args;
  velmora::json::Node none;
  // An empty object, so a command always receives an object when `args` is omitted.
  none.kind = velmora::json::Kind::Object;
  return none;
}

// The icon's rectangle of a `tray` `click`; none when the request names none.
velmora::Expected<std::optional<shell::TrayRect>> read_rect(const Json& body) {
  if (!body.contains("rect")) return std::optional<shell::TrayRect>();
  // Keys absent from `rect` keep these values; e.g. {"x":10} gives x 10, y 1040, 24 by 24.
  shell::TrayRect r{1850, 1040, 24, 24, false};  // what a key left out keeps
  const Json& j = body["rect"];
  if (!j.is_object()) return velmora::Error{"`rect` must be an object"};
  // Only these four keys are read; any other key inside `rect` is not checked here.
  for (auto [key, dst] : {std::pair{"x", &r.x}, std::pair{"y", &r.y}, std::pair{"width", &r.width},
                          std::pair{"height", &r.height}}) {
    if (!j.contains(key)) continue;
    if (!j[key].is_number())
      return velmora::Error{std::string("`rect.") + key + "` must be a number"};
    *dst = j[key].get<double>();
  }
  return std::optional<shell::TrayRect>(r);
}

// The window a request names; the reply is already sent when there is none.
std::optional<std::string> window_of(const Request& req, const Reply& reply) {
  // Only the type is checked here; any string passes as a window.
  if (!req.body.contains("window") || !req.body["window"].is_string()) {
    reply(velmora::Error{"`window` must be \"main\" or \"mixer\""});
    return std::nullopt;
  }
  return req.body["window"].get<std::string>();
}

// The posted task runs `act` and answers `true` on success or the status's error text.
void post_status(shell::Shell& shell, Reply reply, std::function<velmora::Status()> act) {
  shell.post([reply = std::move(reply), act = std::move(act)] {
    auto st = act();
    if (!st) return reply(velmora::Error{st.error()});
    reply(Json(true));
  });
}

// `invoke`: a page calling one of the program's commands.
void add_invoke_op(ControlServer& server, shell::Shell& shell, app::CommandEnv& env) {
  server.add_op("invoke", [&shell, &env](const Request& req, Reply reply) {
    // Any key outside this list makes only_fields refuse the request.
    if (auto st = only_fields(req.body, {"id", "op", "window", "cmd", "args"}); !st)
      return reply(velmora::Error{st.error()});
    if (!req.body.contains("window") || !req.body["window"].is_string())
      return reply(velmora::Error{"`window` must be a window label"});
    if (!req.body.contains("cmd") || !req.body["cmd"].is_string())
      return reply(velmora::Error{"`cmd` must be a command name"});
    auto cmd = req.body["cmd"].get<std::string>();
    // The lookup may find nothing; the null pointer is handed on as is.
    const auto* declared = shell::find_page_command(cmd);
    app::Invocation inv{{.window = req.body["window"].get<std::string>(),
                         .command = std::move(cmd),
                         .declared = declared,
                         .args = args_of(req.node),
                         .answer = [reply](bool ok, std::string body) {
                           reply(to_answer(app::CommandAnswer{ok, std::move(body)}));
                         }}};
    shell.post(
        [&env, inv = std::move(inv)]() mutable { app::handle_invocation(env, std::move(inv)); });
  });
}

// `script`: the pages' scripts, in every shell that draws pages.
void add_script_op(ControlServer& server, shell::Shell& shell) {
  server.add_op("script", [&shell](const Request& req, Reply reply) {
    if (auto st = only_fields(req.body, {"id", "op", "window", "script"}); !st)
      return reply(velmora::Error{st.error()});
    auto w = window_of(req, reply);
    if (!w) return;
    if (!req.body.contains("script") || !req.body["script"].is_string())
      return reply(velmora::Error{"`script` must be the body of a function, as a string"});
    // Everything is captured by value, so nothing in `req` is read once the handler returns.
    shell.post([&shell, reply = std::move(reply), w = *w,
                body = req.body["script"].get<std::string>()]() mutable {
      shell.run_script(w, std::move(body), [reply](velmora::Expected<std::string> json) {
        if (!json) return reply(velmora::Error{json.error()});
        Json v = Json::parse(*json, nullptr, false);
        if (v.is_discarded())
          return reply(velmora::Error{"the script answered something that is not JSON"});
        reply(v);
      });
    });
  });
}

// `tray`: a click on the icon or a pick in its menu.
void add_tray_op(ControlServer& server, shell::Shell& shell, shell::WindowSystemDriver* driver) {
  server.add_op("tray", [&shell, driver](const Request& req, Reply reply) {
    if (auto st = only_fields(req.body, {"id", "op", "action", "item", "rect"}); !st)
      return reply(velmora::Error{st.error()});
    // A missing action becomes null, matches neither name, and gets the final error.
    const Json& action = req.body.contains("action") ? req.body["action"] : Json();
    // A JSON comparison, so a non-string action never matches.
    if (action == "click") {
      auto rect = read_rect(req.body);
      if (!rect) return reply(velmora::Error{rect.error()});
      return post_status(shell, std::move(reply),
                         [driver, r = *rect] { return driver->deliver_tray_click(r); });
    }
    if (action == "menu") {
      if (!req.body.contains("item") || !req.body["item"].is_string())
        return reply(velmora::Error{"`item` must be a menu item id"});
      return post_status(shell, std::move(reply),
                         [driver, item = req.body["item"].get<std::string>()] {
                           return driver->deliver_menu_pick(item);
                         });
    }
    reply(velmora::Error{"`action` must be \"click\" or \"menu\""});
  });
}

// `window`: what the window system does to a window, or its state.
void add_window_op(ControlServer& server, shell::Shell& shell, shell::WindowSystemDriver* driver) {
  server.add_op("window", [&shell, driver](const Request& req, Reply reply) {
    if (auto st = only_fields(req.body, {"id", "op", "window", "action"}); !st)
      return reply(velmora::Error{st.error()});
    if (!req.body.contains("window") || !req.body["window"].is_string())
      return reply(velmora::Error{"`window` must be \"main\" or \"mixer\""});
    if (!req.body.contains("action") || !req.body["action"].is_string())
      return reply(
          velmora::Error{"`action` must be show, hide, minimize, focus-lost, close or state"});
    // `state` is handled before parse_window_action and is never delivered as an action.
    if (req.body["action"] == "state") {
      return shell.post(
          [driver, reply = std::move(reply), w = req.body["window"].get<std::string>()] {
            auto st = driver->window_state(w);
            // Any failure to read the state is reported as an unknown window.
            if (!st) return reply(velmora::Error{"there is no window " + w});
            Json out{{"visible", st->visible},
                     {"minimized", st->minimized},
                     {"focused", st->focused},
                     {"x", st->x},
                     {"y", st->y},
                     {"width", st->width},
                     {"height", st->height},
                     {"shown", st->show_count}};
            // `loaded` and `uri` are optional and appear only when set.
            if (st->loaded) out["loaded"] = *st->loaded;
            if (st->uri) out["uri"] = *st->uri;
            reply(out);
          });
    }
    auto action = shell::parse_window_action(req.body["action"].get<std::string>());
    if (!action) return reply(velmora::Error{action.error()});
    post_status(shell, std::move(reply),
                [driver, w = req.body["window"].get<std::string>(), a = *action] {
                  return driver->deliver_window_action(w, a);
                });
  });
}

// `snapshot`: a PNG of a window's page.
void add_snapshot_op(ControlServer& server, shell::Shell& shell,
                     shell::WindowSystemDriver* driver) {
  server.add_op("snapshot", [&shell, driver](const Request& req, Reply reply) {
    if (auto st = only_fields(req.body, {"id", "op", "window"}); !st)
      return reply(velmora::Error{st.error()});
    auto w = window_of(req, reply);
    if (!w) return;
    shell.post([driver, reply = std::move(reply), w = *w] {
      driver->snapshot(w, [reply](velmora::Expected<std::string> png) {
        if (!png) return reply(velmora::Error{png.error()});
        // The PNG bytes are base64-encoded so they fit in a JSON string.
        reply(Json{{"png", velmora::base64_encode(*png)}});
      });
    });
  });
}

}  // namespace

void add_app_ops(ControlServer& server, shell::Shell& shell, app::CommandEnv& env) {
  add_invoke_op(server, shell, env);
  add_script_op(server, shell);
  auto* driver = shell.driver();
  // Without a driver, only `invoke` and `script` are registered.
  if (!driver) return;
  add_tray_op(server, shell, driver);
  add_window_op(server, shell, driver);
  add_snapshot_op(server, shell, driver);
}

Json event_line(const std::string& window, const std::string& event,
                const std::string& payload_json) {
  Json payload = Json::parse(payload_json, nullptr, false);
  // A payload that is not JSON is kept as a plain string.
  if (payload.is_discarded()) payload = payload_json;
  return Json{{"event", event}, {"window", window}, {"payload", payload}};
}

velmora::Status Steering::start(const std::filesystem::path& path, shell::Shell& shell,
                                app::CommandEnv& env, platform::Session& session) {
  // The platform's ops are registered first, and their handlers see only the body.
  for (auto& op : session.steering_ops())
    server_.add_op(op.op, [handle = std::move(op.handle)](const Request& req, Reply reply) {
      handle(req.body, std::move(reply));
    });
  add_app_ops(server_, shell, env);
  // Every line the session reports goes to every connected client.
  session.observe([this](const Json& line) { server_.broadcast(line); });
  // Recorded so that stop() can detach the observer.
  session_ = &session;
  shell.set_event_observer(
      [this](const std::string& window, const std::string& event, const std::string& payload) {
        server_.broadcast(event_line(window, event, payload));
      });
  shell_ = &shell;
  // On failure, stop() removes the hooks just installed before the error returns.
  if (auto st = server_.start(path); !st) {
    stop();
    return velmora::Error{"control channel: " + st.error()};
  }
  return {};
}

void Steering::stop() {
  // Both observers are detached before the server stops. The null checks mean a second stop(),
  // such as the destructor's after an explicit stop, leaves them alone.
  if (shell_) shell_->set_event_observer(nullptr);
  shell_ = nullptr;
  if (session_) session_->observe(nullptr);
  session_ = nullptr;
  server_.stop();
}

}  // namespace tunedock::control
