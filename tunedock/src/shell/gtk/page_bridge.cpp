/*
 * Carries JSON requests from the embedded page to the program, and carries answers and events
 * back. receive checks the document's address, the size, the JSON shape and the gate's route. It
 * keeps listen and unlisten per document in the shared State and sends other commands to the call
 * handler with a reply callback. That callback drops its answer if the bridge is gone or another
 * document was committed since. Answers and events leave through the deliver hook, and on the page
 * they reach window.__tunedock.deliver, which bridge_user_script defines.
 */
#include "shell/gtk/page_bridge.hpp"

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "shell/gtk/gate.hpp"
#include "shell/gtk/shell_log.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::gtk {

namespace {

using velmora::json::Kind;
using velmora::json::Node;

// Untrusted text in one log line: escaped and cut.
std::string log_text(std::string_view s) {
  // The cut is taken before escaping, so the limit counts input bytes and the escaped line can be
  // longer than 200.
  constexpr std::size_t kMax = 200;
  if (s.size() <= kMax) return velmora::escape_control(s);
  return velmora::escape_control(s.substr(0, kMax)) + "…";
}

// The page's address for the log: without its query and fragment.
std::string log_uri(std::string_view uri) {
  // With neither '?' nor '#', find_first_of gives npos and substr keeps the whole address;
  // "a/b?q=1#f" logs as "a/b".
  return log_text(uri.substr(0, uri.find_first_of("?#")));
}

// Invalid UTF-8 is replaced instead of throwing, and non-ASCII characters are kept raw because
// ensure_ascii is false.
std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The `id` of an over-long request, read from its first bytes only when it leads the
// object as the page writes it ({"id":7,…}); its text, or nothing.
std::optional<std::string> leading_id(std::string_view text) {
  // For example `{ "id": -12, "cmd"…` gives "-12". `{"cmd":…,"id":3}` gives nothing because the id
  // is not first, and 1.5 fails at the '.' where a comma is expected.
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  auto eat = [&](std::string_view lit) {
    skip();
    if (text.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  };
  if (!eat("{") || !eat("\"id\"") || !eat(":")) return std::nullopt;
  skip();
  std::size_t start = i;
  if (i < text.size() && text[i] == '-') ++i;
  while (i < text.size() && i - start < 20 && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i;
  // No digit was read: nothing there, or a lone minus sign.
  if (i == start || (i == start + 1 && text[start] == '-')) return std::nullopt;
  std::size_t end = i;
  skip();
  if (i >= text.size() || (text[i] != ',' && text[i] != '}')) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

// The id and value_json go in as JSON text already; only answer_err's text is quoted here.
std::string answer_ok(const std::string& id, std::string_view value_json) {
  return fmt::format("{{\"id\":{},\"ok\":{}}}", id, value_json);
}

std::string answer_err(const std::string& id, std::string_view text) {
  return fmt::format("{{\"id\":{},\"err\":{}}}", id, json_string(text));
}

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd, why);
}

}  // namespace

// Shared through a shared_ptr so that reply callbacks can hold a weak_ptr and find the bridge
// gone. The generation counts committed documents so that a reply to an older one is dropped.
struct PageBridge::State {
  std::string label;
  Hooks hooks;
  PageCallHandler handler;
  std::string uri;
  std::uint64_t generation = 0;
  // Per document: event name → listener numbers.
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners;
  // Numbers restart at 1 with each committed document, so a number only names a listener within
  // one document.
  std::int64_t next_listener = 1;

  void deliver(const std::string& text) {
    if (hooks.deliver) hooks.deliver(text);
  }
};

PageBridge::PageBridge(std::string label, Hooks hooks) : st_(std::make_shared<State>()) {
  st_->label = std::move(label);
  st_->hooks = std::move(hooks);
}

PageBridge::~PageBridge() = default;

void PageBridge::set_call_handler(PageCallHandler handler) {
  st_->handler = std::move(handler);
}

// Bumping the generation makes replies still pending for the old page stale, and its listeners are
// forgotten.
void PageBridge::document_committed(std::string uri) {
  st_->uri = std::move(uri);
  ++st_->generation;
  st_->listeners.clear();
  st_->next_listener = 1;
}

const std::string& PageBridge::document_uri() const {
  return st_->uri;
}

void PageBridge::receive(std::string_view text) {
  auto& st = *st_;
  // Who asks is the web view and the document in it, never what the text says.
  if (!is_embedded_origin(st.uri)) {
    lg()->warn("window {}: ignored a message from a page that is not the program's own ({})",
               st.label, log_uri(st.uri));
    return;
  }
  // Size is checked before parsing, so an over-long body is never parsed. It is answered only if
  // leading_id finds an id; otherwise it is just logged.
  if (text.size() > kMaxRequestBytes) {
    auto why =
        fmt::format("request too long: {} bytes (at most {})", text.size(), kMaxRequestBytes);
    lg()->warn("window {}: refused a request: {}", st.label, why);
    if (auto id = leading_id(text)) st.deliver(answer_err(*id, why));
    return;
  }
  auto parsed = velmora::json::parse(text);
  // Until a numeric id is known no answer can be addressed, so these refusals are only logged.
  if (!parsed) {
    lg()->warn("window {}: refused a request: not JSON: {}", st.label, parsed.error());
    return;
  }
  const Node& req = *parsed;
  if (!req.is_object()) {
    lg()->warn("window {}: refused a request: not a JSON object", st.label);
    return;
  }
  const Node* id_node = req.find("id");
  if (!id_node || (id_node->kind != Kind::Integer && id_node->kind != Kind::Float)) {
    lg()->warn("window {}: refused a request without a numeric id", st.label);
    return;
  }
  // The id is re-serialized from the parsed number, not copied from the request text.
  const std::string id = velmora::json::to_json(*id_node).dump();
  auto refuse = [&](const std::string& why) {
    lg()->warn("window {}: refused request {}: {}", st.label, id, log_text(why));
    st.deliver(answer_err(id, why));
  };
  // members can hold a key more than once, so each of the three keys is counted and a repeat is
  // refused instead of one copy being picked.
  for (std::string_view key : {"id", "cmd", "args"}) {
    int seen = 0;
    for (const auto& [k, _] : req.members) seen += k == key;
    if (seen > 1) return refuse(fmt::format("malformed request: `{}` given twice", key));
  }
  const Node* cmd_node = req.find("cmd");
  if (!cmd_node || !cmd_node->is_string())
    return refuse("malformed request: `cmd` must be a string");
  const Node* args_node = req.find("args");
  Node args;
  args.kind = Kind::Object;
  if (args_node) {
    if (!args_node->is_object()) return refuse("malformed request: `args` must be an object");
    args = *args_node;
  }
  const std::string& cmd = cmd_node->str;

  switch (gate(cmd)) {
    case Route::Refused:
      return refuse(refusal_text(cmd));

    case Route::Listen: {
      std::string event;
      // Only the key `event` is allowed, and it must be a non-empty string. Each listen answers a
      // new number even for the same event: the first after a commit gets 1, the next 2.
      for (const auto& [k, v] : args.members) {
        if (k != "event")
          return st.deliver(answer_err(
              id, invalid_args(k, cmd, fmt::format("command {} has no key {}", cmd, k))));
        if (!v.is_string() || v.str.empty())
          return st.deliver(answer_err(id, invalid_args(k, cmd, "expected an event name")));
        event = v.str;
      }
      if (event.empty())
        return st.deliver(answer_err(
            id,
            invalid_args("event", cmd, fmt::format("command {} missing required key event", cmd))));
      auto n = st.next_listener++;
      st.listeners[event].insert(n);
      return st.deliver(answer_ok(id, std::to_string(n)));
    }

    case Route::Unlisten: {
      // Unknown keys are checked before missing ones, so {"foo":1} reports foo instead of a
      // missing event.
      const Node* event = args.find("event");
      const Node* listener = args.find("listener");
      for (const auto& [k, _] : args.members)
        if (k != "event" && k != "listener")
          return st.deliver(answer_err(
              id, invalid_args(k, cmd, fmt::format("command {} has no key {}", cmd, k))));
      for (auto [key, node] : {std::pair{"event", event}, std::pair{"listener", listener}})
        if (!node)
          return st.deliver(answer_err(
              id,
              invalid_args(key, cmd, fmt::format("command {} missing required key {}", cmd, key))));
      if (!event->is_string())
        return st.deliver(answer_err(id, invalid_args("event", cmd, "expected an event name")));
      if (listener->kind != Kind::Integer)
        return st.deliver(
            answer_err(id, invalid_args("listener", cmd, "expected a listener number")));
      // A listener that is already gone is no error: the page may stop one twice.
      if (auto it = st.listeners.find(event->str); it != st.listeners.end()) {
        // The parser keeps a negative integer in i and a non-negative one in u.
        it->second.erase(listener->negative ? listener->i : static_cast<std::int64_t>(listener->u));
        if (it->second.empty()) st.listeners.erase(it);
      }
      return st.deliver(answer_ok(id, "null"));
    }

    case Route::Command: {
      if (!st.handler) return st.deliver(answer_err(id, "the program is not ready"));
      // The reply may come later and from any thread. It captures only a weak_ptr, the generation
      // and the id, and delivery itself runs inside the task handed to hooks.post.
      std::weak_ptr<State> weak = st_;
      auto post = st.hooks.post;
      PageCall call{st.label, cmd, std::move(args),
                    [weak, post, generation = st.generation, id](bool ok, std::string body) {
                      auto text = ok ? answer_ok(id, body) : answer_err(id, body);
                      post([weak, generation, text = std::move(text)] {
                        auto s = weak.lock();
                        // The page that asked is gone: a new document gets no stale answer.
                        if (!s || s->generation != generation) return;
                        s->deliver(text);
                      });
                    }};
      st.handler(std::move(call));
      return;
    }
  }
}

void PageBridge::emit(std::string_view event, std::string_view payload_json) {
  // Only the current document's listeners count. The sent text carries the event name and payload
  // but no listener number.
  auto it = st_->listeners.find(event);
  if (it == st_->listeners.end() || it->second.empty()) return;
  st_->deliver(event_text(event, payload_json));
}

std::string event_text(std::string_view event, std::string_view payload_json) {
  return fmt::format("{{\"event\":{},\"payload\":{}}}", json_string(event), payload_json);
}

std::string deliver_script(const std::string& text) {
  // ASCII-only string literal: JSON's escapes are JavaScript's too.
  auto literal = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The && guard makes the script do nothing on a page without __tunedock.
  return "window.__tunedock && window.__tunedock.deliver(" + literal + ");";
}

// Defines a frozen, non-writable, non-configurable window.__tunedock carrying the label. deliver
// queues texts in early until a receiver is set, and setReceiver then drains the queue in order,
// stopping if the receiver is replaced meanwhile. A receiver that throws is logged to the console,
// and the rest of the queue still goes on.
std::string bridge_user_script(std::string_view label) {
  return fmt::format(R"JS((() => {{
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tunedock;
  let receiver = null;
  const early = [];
  const hand = (fn, text) => {{
    try {{ fn(text); }} catch (e) {{ console.error('tunedock: the receiver failed', e); }}
  }};
  const host = Object.freeze({{
    label: {},
    post(text) {{ handler.postMessage(String(text)); }},
    setReceiver(fn) {{
      if (typeof fn !== 'function') throw new TypeError('setReceiver takes a function');
      receiver = fn;
      while (early.length && receiver === fn) hand(fn, early.shift());
    }},
    deliver(text) {{
      if (receiver) hand(receiver, text); else early.push(text);
    }},
  }});
  Object.defineProperty(window, '__tunedock', {{ value: host, writable: false, configurable: false, enumerable: false }});
}})();)JS",
                     json_string(label));
}

}  // namespace tunedock::shell::gtk
