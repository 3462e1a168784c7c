/*
 * Carries requests and events between one window's page and the host. receive checks that the
 * committed document is the program's own, parses the text into a request and gates its command.
 * It then either keeps the document's event listeners itself or passes the call to the handler;
 * the handler's answer is posted back and dropped if the document has changed since.
 * document_committed starts a new generation and clears the listeners, and emit sends an event
 * only when the page listens for it. The remaining helpers build the injected script that gives
 * the page a frozen window.__tunedock object, and the script that hands text to it.
 */
#include "shell/web/page_bridge.hpp"

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "shell/page_args.hpp"
#include "shell/web/gate.hpp"
#include "shell/web/web_log.hpp"
#include "velmora/log_text.hpp"

namespace tunedock::shell::web {

namespace {

using velmora::json::Kind;
using velmora::json::Node;

// The most characters of untrusted text kept in one log line.
constexpr std::size_t kLogChars = 200;

// Untrusted text in one log line: escaped and cut, whole characters only, addresses in it
// without user info, query and fragment.
std::string log_text(std::string_view s) {
  auto out = velmora::log_safe_excerpt(s, kLogChars);
  // utf8_prefix gives the length of the kept prefix; when that is shorter than the text, the text
  // was cut and gets an ellipsis.
  return velmora::utf8_prefix(s, kLogChars) < s.size() ? out + "…" : out;
}

// The replace handler turns invalid UTF-8 into U+FFFD instead of throwing; non-ASCII characters
// are kept as they are.
std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The `id` of an over-long request, read from its first bytes only when it leads the
// object as the page writes it ({"id":7,…}); its text, or nothing.
std::optional<std::string> leading_id(std::string_view text) {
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
  // Accepts only `{"id":` followed by an integer, with whitespace allowed between tokens, so `{
  // "id" : -12, "cmd"…` gives "-12"; a string id or any other leading key gives nothing.
  if (!eat("{") || !eat("\"id\"") || !eat(":")) return std::nullopt;
  skip();
  std::size_t start = i;
  if (i < text.size() && text[i] == '-') ++i;
  // At most 20 characters are read, counting a minus sign, so a longer number fails the check
  // after it.
  while (i < text.size() && i - start < 20 && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i;
  // No digits, or a lone "-", is no number.
  if (i == start || (i == start + 1 && text[start] == '-')) return std::nullopt;
  std::size_t end = i;
  skip();
  // The number must end the member, so "7.5" or "7e2" gives nothing and the refusal is only
  // logged.
  if (i >= text.size() || (text[i] != ',' && text[i] != '}')) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

std::string answer_ok(const std::string& id, std::string_view value_json) {
  // `id` and `value_json` go in as raw JSON text, so both must already be valid JSON.
  return fmt::format("{{\"id\":{},\"ok\":{}}}", id, value_json);
}

std::string answer_err(const std::string& id, std::string_view text) {
  return fmt::format("{{\"id\":{},\"err\":{}}}", id, json_string(text));
}

// One text of the page read as a request. A text that is not one is refused: answered when
// its id could be read, else only logged.
struct Request {
  // Set as soon as the id can be read, so every later refusal still carries it and gets an answer.
  std::optional<std::string> id;  // as the page wrote it
  std::string refusal;            // empty when the request is whole
  std::string cmd;
  Node args;
};

Request read_request(std::string_view text) {
  Request r;
  // Oversized text is never parsed; its id is read from its head only, so the page can still be
  // answered.
  if (text.size() > kMaxRequestBytes) {
    r.id = leading_id(text);
    r.refusal =
        fmt::format("request too long: {} bytes (at most {})", text.size(), kMaxRequestBytes);
    return r;
  }
  auto parsed = velmora::json::parse(text);
  if (!parsed) {
    r.refusal = "not JSON: " + parsed.error();
    return r;
  }
  const Node& req = *parsed;
  if (!req.is_object()) {
    r.refusal = "not a JSON object";
    return r;
  }
  const Node* id_node = req.find("id");
  // A float id is accepted too and is echoed back as the JSON dump of that number.
  if (!id_node || (id_node->kind != Kind::Integer && id_node->kind != Kind::Float)) {
    r.refusal = "no numeric id";
    return r;
  }
  r.id = velmora::json::to_json(*id_node).dump();
  // A repeated id, cmd or args, as in {"id":1,"cmd":"a","cmd":"b"}, is refused; this runs after
  // the id is read, so such a request is still answered.
  for (std::string_view key : {"id", "cmd", "args"}) {
    int seen = 0;
    for (const auto& [k, _] : req.members) seen += k == key;
    if (seen > 1) {
      r.refusal = fmt::format("malformed request: `{}` given twice", key);
      return r;
    }
  }
  const Node* cmd_node = req.find("cmd");
  if (!cmd_node || !cmd_node->is_string()) {
    r.refusal = "malformed request: `cmd` must be a string";
    return r;
  }
  r.cmd = cmd_node->str;
  // args defaults to an empty object when absent, so whatever runs the command always gets an
  // object.
  r.args.kind = Kind::Object;
  if (const Node* args_node = req.find("args")) {
    if (!args_node->is_object()) {
      r.refusal = "malformed request: `args` must be an object";
      return r;
    }
    r.args = *args_node;
  }
  return r;
}

}  // namespace

// Held by shared_ptr so that answers arriving later can check, through a weak_ptr, whether the
// bridge still exists.
struct PageBridge::State {
  std::string label;
  Hooks hooks;
  PageCallHandler handler;
  std::string uri;
  // Counts committed documents; each answer carries the generation it was asked under and is
  // dropped on a mismatch.
  std::uint64_t generation = 0;
  // Per document: event name → listener numbers.
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners;
  // Listener numbers start at 1 for each document and only grow within it.
  std::int64_t next_listener = 1;

  void deliver(const std::string& text) {
    if (hooks.deliver) hooks.deliver(text);
  }
  // With no readable id there is nothing to address an answer to, so the refusal is only logged.
  void refuse(const Request& r) {
    if (!r.id) {
      lg()->warn("window {}: refused a request: {}", label, log_text(r.refusal));
      return;
    }
    lg()->warn("window {}: refused request {}: {}", label, *r.id, log_text(r.refusal));
    deliver(answer_err(*r.id, r.refusal));
  }

  void listen(const std::string& id, const PageCommand& declared, const Node& args);
  void unlisten(const std::string& id, const PageCommand& declared, const Node& args);
  void command(const std::shared_ptr<State>& self, const std::string& id,
               const PageCommand& declared, Request r);
};

void PageBridge::State::listen(const std::string& id, const PageCommand& declared,
                               const Node& args) {
  auto a = PageArgs::open(declared.name, args, declared.args);
  if (!a) return deliver(answer_err(id, a.error()));
  auto event = a->event_name("event");
  if (!event) return deliver(answer_err(id, event.error()));
  // The cap counts listeners over all events of the document, not per event.
  std::size_t held = 0;
  for (const auto& [_, numbers] : listeners) held += numbers.size();
  if (held >= kMaxListeners)
    return deliver(answer_err(
        id, fmt::format("too many event listeners: a page holds at most {}", kMaxListeners)));
  auto n = next_listener++;
  listeners[*event].insert(n);
  deliver(answer_ok(id, std::to_string(n)));
  // hooks.listened hears of each new listener, after the page has been answered with its number.
  if (hooks.listened) hooks.listened(*event);
}

void PageBridge::State::unlisten(const std::string& id, const PageCommand& declared,
                                 const Node& args) {
  auto a = PageArgs::open(declared.name, args, declared.args);
  if (!a) return deliver(answer_err(id, a.error()));
  auto event = a->event_name("event");
  if (!event) return deliver(answer_err(id, event.error()));
  auto listener = a->listener_number("listener");
  if (!listener) return deliver(answer_err(id, listener.error()));
  // A listener that is already gone is no error: the page may stop one twice.
  if (auto it = listeners.find(*event); it != listeners.end()) {
    it->second.erase(*listener);
    // An event left with no listeners is removed, so the map holds only events someone listens
    // for.
    if (it->second.empty()) listeners.erase(it);
  }
  deliver(answer_ok(id, "null"));
}

void PageBridge::State::command(const std::shared_ptr<State>& self, const std::string& id,
                                const PageCommand& declared, Request r) {
  // Without a handler the call is answered at once with an error rather than kept.
  if (!handler) return deliver(answer_err(id, "the program is not ready"));
  std::weak_ptr<State> weak = self;
  // The answer captures only a weak pointer, the generation at call time and its own copy of
  // hooks.post, so it may still be called after the bridge or its document is gone.
  auto post = hooks.post;
  PageCall call{.window = label,
                .command = std::move(r.cmd),
                .declared = &declared,
                .args = std::move(r.args),
                .answer = [weak, post, generation = generation, id](bool ok, std::string body) {
                  // The text is formatted where the answer is called; only the finished text is
                  // posted.
                  auto text = ok ? answer_ok(id, body) : answer_err(id, body);
                  post([weak, generation, text = std::move(text)] {
                    auto s = weak.lock();
                    // The page that asked is gone: a new document gets no stale answer.
                    if (!s || s->generation != generation) return;
                    s->deliver(text);
                  });
                }};
  handler(std::move(call));
}

PageBridge::PageBridge(std::string label, Hooks hooks) : st_(std::make_shared<State>()) {
  st_->label = std::move(label);
  st_->hooks = std::move(hooks);
}

PageBridge::~PageBridge() = default;

void PageBridge::set_call_handler(PageCallHandler handler) {
  st_->handler = std::move(handler);
}

// A new document bumps the generation, so pending answers for the old one are dropped, and it
// forgets the old listeners, with numbering starting over at 1.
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
               st.label, log_text(velmora::log_safe_url(st.uri)));
    return;
  }
  Request r = read_request(text);
  if (!r.refusal.empty()) return st.refuse(r);
  const std::string id = *r.id;
  const PageCommand* declared = gate(r.cmd);
  if (!declared) {
    r.refusal = refusal_text(r.cmd);
    return st.refuse(r);
  }
  // Listening and unlistening are handled here without the handler; every other command is passed
  // on to it.
  switch (declared->runs) {
    case Runs::HostListen:
      return st.listen(id, *declared, r.args);
    case Runs::HostUnlisten:
      return st.unlisten(id, *declared, r.args);
    case Runs::AtOnce:
    case Runs::Waits:
      return st.command(st_, id, *declared, std::move(r));
  }
}

// For back ends that report the sending page's address with each message; a foreign source is
// logged and gets false.
bool PageBridge::from_own_page(std::string_view source) const {
  if (is_embedded_origin(source)) return true;
  lg()->warn("window {}: ignored a message from a page that is not the program's own ({})",
             st_->label, log_text(velmora::log_safe_url(source)));
  return false;
}

void PageBridge::refuse_oversized(std::string_view head) {
  auto& st = *st_;
  // From a foreign document the head goes to receive, which logs and ignores it like any other
  // text from that page.
  if (!is_embedded_origin(st.uri)) return receive(head);  // logged as any text from it
  Request r;
  r.id = leading_id(head);
  // Only the head is at hand, so the refusal names the limit, not the full length.
  r.refusal = fmt::format("request too long: more than {} bytes", kMaxRequestBytes);
  st.refuse(r);
}

void PageBridge::emit(std::string_view event, std::string_view payload_json) {
  auto it = st_->listeners.find(event);
  // An event no one in this document listens for is not sent at all.
  if (it == st_->listeners.end() || it->second.empty()) return;
  st_->deliver(event_text(event, payload_json));
}

std::string event_text(std::string_view event, std::string_view payload_json) {
  // The name is quoted as a JSON string, while payload_json goes in as given and must already be
  // JSON.
  return fmt::format("{{\"event\":{},\"payload\":{}}}", json_string(event), payload_json);
}

std::optional<std::string> oversized_head_of(std::string_view message_json) {
  // The bridge's form is small (a number and 64 characters); anything larger is not it and
  // is not read.
  if (message_json.size() > 1024) return std::nullopt;
  auto parsed = velmora::json::parse(message_json);
  // Anything but the bridge's tooLong object gives nothing; a tooLong object without a string head
  // still counts as oversized, with an empty head.
  if (!parsed || !parsed->is_object() || !parsed->find("tooLong")) return std::nullopt;
  const Node* head = parsed->find("head");
  if (!head || !head->is_string()) return std::string();
  // Cut to at most 64 whole characters.
  return head->str.substr(0, velmora::utf8_prefix(head->str, 64));
}

std::optional<std::string> oversized_head(const PostedValue& message) {
  if (message.is_text()) {
    // A plain text over kMaxRequestBytes is itself the oversized request, so its head is taken
    // directly; an object counts only in the script's tooLong form.
    if (message.text_length() <= double(kMaxRequestBytes)) return std::nullopt;
    return message.text_head(64);
  }
  if (!message.has_property("tooLong")) return std::nullopt;
  const auto head = message.property("head");
  if (!head || !head->is_text()) return std::string();
  return head->text_head(64);
}

std::string deliver_script(const std::string& text) {
  // ASCII-only string literal: JSON's escapes are JavaScript's too.
  auto literal = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // Guarded so that a page without the bridge object ignores the delivery.
  return "window.__tunedock && window.__tunedock.deliver(" + literal + ");";
}

std::string bridge_user_script(std::string_view label, std::string_view post_function,
                               std::string_view listen_function) {
  // When a back end gives a listen function, the script registers a callback with it that hands
  // host text to deliver; a throw there is only logged to the console.
  const std::string listen =
      listen_function.empty()
          ? std::string()
          : fmt::format(
                "\n  try {{ ({})((text) => host.deliver(String(text))); }} catch (e) {{ "
                "console.error('tunedock: cannot hear the host', e); }}",
                listen_function);
  // The script runs only in the top frame. It queues texts delivered before setReceiver and
  // replays them in order, stopping if the receiver is replaced meanwhile, and defines
  // window.__tunedock as frozen, non-writable and non-configurable so the page cannot replace it.
  // A text longer than the host's limit is sent as {tooLong, head}, with a head of 64 characters.
  return fmt::format(R"JS((() => {{
  'use strict';
  if (window !== window.top) return;
  const send = (() => {{ try {{ return {}; }} catch (e) {{ return null; }} }})();
  let receiver = null;
  const early = [];
  const hand = (fn, text) => {{
    try {{ fn(text); }} catch (e) {{ console.error('tunedock: the receiver failed', e); }}
  }};
  const host = Object.freeze({{
    label: {},
    post(text) {{
      text = String(text);
      // Past the host's limit only the head goes, so that the host need not take in the
      // whole text to refuse it (a text has at least as many UTF-8 bytes as UTF-16 units).
      send(text.length > {} ? {{ tooLong: text.length, head: text.slice(0, 64) }} : text);
    }},
    setReceiver(fn) {{
      if (typeof fn !== 'function') throw new TypeError('setReceiver takes a function');
      receiver = fn;
      while (early.length && receiver === fn) hand(fn, early.shift());
    }},
    deliver(text) {{
      if (receiver) hand(receiver, text); else early.push(text);
    }},
  }});
  Object.defineProperty(window, '__tunedock', {{ value: host, writable: false, configurable: false, enumerable: false }});{}
}})();)JS",
                     post_function, json_string(label), kMaxRequestBytes, listen);
}

}  // namespace tunedock::shell::web
