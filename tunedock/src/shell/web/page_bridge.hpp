#pragma once
// The host's side of the page↔host protocol (docs/bridge.md) for one web view: reads the
// page's requests, lets through only what the gate allows, hands the program's commands
// to the dispatcher with this web view's label, keeps the page's event listeners, and
// sends answers and events back to the document that asked. No toolkit here: the web
// view gives it texts and the document's address, and takes texts back through `deliver`.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace tunedock::shell::web {

inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
// Listeners one document may hold at once, all events together; the page holds a handful.
inline constexpr std::size_t kMaxListeners = 1000;

class PageBridge {
 public:
  struct Hooks {
    // Hands one text (an answer or an event) to the page; main thread.
    std::function<void(const std::string& text)> deliver;
    // Runs a task on the main thread; callable from any thread.
    std::function<void(std::function<void()>)> post;
    // The document started listening for `event` (optional); main thread.
    std::function<void(const std::string& event)> listened = nullptr;
  };

  PageBridge(std::string label, Hooks hooks);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  void set_call_handler(PageCallHandler handler);

  // A new document was committed in the web view: its listeners and the answers still
  // owed to the old one are dropped.
  void document_committed(std::string uri);
  const std::string& document_uri() const;

  // One text the page posted; main thread.
  void receive(std::string_view text);
  // For a web view that names the document of each message: whether `source` is the
  // program's own page; a message from any other is logged as ignored (false).
  bool from_own_page(std::string_view source) const;
  // A text the page posted that is longer than kMaxRequestBytes, known only by its first
  // characters (`head`), so that it need not be copied to be refused; main thread.
  void refuse_oversized(std::string_view head);

  // Delivers an event to the page when it listens for it; main thread.
  void emit(std::string_view event, std::string_view payload_json);

 private:
  struct State;
  std::shared_ptr<State> st_;
};

// {"event":NAME,"payload":PAYLOAD}
std::string event_text(std::string_view event, std::string_view payload_json);

// The script that hands `text` to the page's receiver.
std::string deliver_script(const std::string& text);

// The script injected into every document before its own scripts: defines the read-only
// `window.__tunedock` with the web view's label. `post_function` is the web view's own way
// of handing a message to the host: a JavaScript expression that gives a function of one
// message, evaluated once as the script runs, before any script of the page could replace
// what it reads (for WebKitGTK, `((h) => (text) => h.postMessage(text))(window.webkit.
// messageHandlers.tunedock)`). A message is the page's text, or, for a text longer than
// kMaxRequestBytes, only `{tooLong: LENGTH, head: ITS FIRST 64 CHARACTERS}`: the back end
// hands the head to refuse_oversized.
//
// `listen_function`, when given, is an expression that gives a function taking the
// receiver of the host's texts, for a web view that posts them to the page rather than
// running deliver_script in it (WebView2: `(fn) => window.chrome.webview.addEventListener(
// 'message', (e) => fn(e.data))`). The script acts in the top frame only: a web view that
// runs it in child frames too gives them no bridge.
std::string bridge_user_script(std::string_view label, std::string_view post_function,
                               std::string_view listen_function = {});

// For a web view that hands the host a message the page posted that is not a text, as
// JSON: the head of an over-long text (the bridge script's `{tooLong, head}`), or nothing
// when the message is anything else.
std::optional<std::string> oversized_head_of(std::string_view message_json);

// A message the page posted as the web engine holds it, for a web view that hands the host
// the page's own value (WebKitGTK's JavaScript values), read no further than asked: a long
// text is measured and cut where it is, not copied to be refused.
class PostedValue {
 public:
  virtual ~PostedValue() = default;
  virtual bool is_text() const = 0;
  // A text's length in UTF-16 units, and its first `units` of them as UTF-8.
  virtual double text_length() const = 0;
  virtual std::string text_head(int units) const = 0;
  // Whether it is an object with that property, and the property's value (undefined when
  // it has none).
  virtual bool has_property(const char* name) const = 0;
  virtual std::unique_ptr<PostedValue> property(const char* name) const = 0;
};

// The head of an over-long message: the bridge script's `{tooLong, head}` (empty when its
// head is not a text), or a text posted past the script that is longer than
// kMaxRequestBytes (a text has at least as many UTF-8 bytes as UTF-16 units); nothing for
// any other message.
std::optional<std::string> oversized_head(const PostedValue& message);

}  // namespace tunedock::shell::web
