/*
 * Answers the three message types the bridge handles itself instead of relaying them.
 * classify_bridge_request maps the head's type to a request by exact string match, and
 * answer_bridge_request dispatches on it. A browser-name request is answered from
 * ctx.browser_name. A window-list request joins the browser's listed windows with their recorded
 * creation times from CreatedWindows. A focus request parses the whole text again to reach its
 * payload. Answers go through ctx.answer when it is set, otherwise they wait on the outbox. A send
 * that fails is only logged.
 */
#include "bridge_requests.hpp"

#include "focus.hpp"
#include "log_targets.hpp"
#include "messages.hpp"
#include "velmora/text.hpp"
#include "window_list.hpp"

namespace tabferry {

namespace {

// A false result from either path means the answer was not delivered; every caller only logs it
// and goes on.
bool send_answer(BridgeRequestContext& ctx, std::string text) {
  if (ctx.answer) return ctx.answer(std::move(text));
  return ctx.outbox->send_blocking(std::move(text));
}

void answer_windows_list(BridgeRequestContext& ctx) {
  bridge_log()->error("[sidecar] windows.list.request received");
  // An unset browser_pid is treated like a process that was not found: no answer is sent at all,
  // and the request is still counted as handled.
  const auto pid = ctx.browser_pid ? ctx.browser_pid() : std::nullopt;
  if (!pid) {
    bridge_log()->error("[sidecar] Could not determine parent PID for windows.list.request");
    return;
  }
  std::vector<BrowserWindow> windows;
  // Without window functions the list stays empty, but an answer is still sent.
  if (ctx.windows) windows = list_browser_windows(*ctx.windows, *pid);
  std::map<std::int64_t, std::uint64_t> created;
  if (ctx.created) created = ctx.created->copy();
  // Only listed windows: the monitor records the windows of every process.
  std::map<std::int64_t, std::uint64_t> hwnds;
  // Only windows that have a recorded creation keep an entry in hwnds, while every listed window
  // stays in windows. For example, listed 10 and 20 with created {10:t1, 30:t3} gives hwnds
  // {10:t1}.
  for (const auto& w : windows)
    if (auto it = created.find(w.hwnd); it != created.end()) hwnds.insert(*it);
  if (!send_answer(ctx, windows_list_answer(ctx.connection_id, hwnds, windows)))
    bridge_log()->error("[sidecar] Failed to send windows.list to extension");
}

// The last top-level "payload", as the head reads the last "type".
const velmora::json::Node* last_payload(const velmora::json::Node& doc) {
  // Every member is scanned and a later match overwrites an earlier one, so
  // {"payload":1,"payload":2} yields 2.
  const velmora::json::Node* found = nullptr;
  for (const auto& [k, v] : doc.members)
    if (k == "payload") found = &v;
  return found;
}

void focus_window(std::string_view text, BridgeRequestContext& ctx) {
  auto doc = velmora::json::parse(text);
  if (!doc || !doc->is_object()) return;  // cannot happen: the head was read from it
  const auto* node = last_payload(*doc);
  // A message with no payload is dropped silently, with nothing logged.
  if (!node) return;
  auto payload = read_focus_payload(*node);
  if (!payload) {
    bridge_log()->error("[sidecar] focus.window payload parse error: {}",
                        velmora::escape_control(payload.error()));
    return;
  }
  bridge_log()->error("[sidecar] focus.window request: {}", debug_form(*payload));
  // Without window functions the payload is still parsed and logged, but nothing is focused.
  if (!ctx.windows) return;
  if (auto st = focus_window_windows(*ctx.windows, *payload); !st)
    bridge_log()->error("[sidecar] focus.window failed: {}", st.error());
}

}  // namespace

BridgeRequest classify_bridge_request(const MessageHead& head) {
  // A head without a type is never a bridge request.
  if (!head.type) return BridgeRequest::None;
  const auto& t = *head.type;
  if (t == "windows.list.request") return BridgeRequest::WindowsList;
  if (t == "browser.name") return BridgeRequest::BrowserName;
  if (t == "focus.window") return BridgeRequest::FocusWindow;
  return BridgeRequest::None;
}

bool answer_bridge_request(std::string_view text, const MessageHead& head,
                           BridgeRequestContext& ctx) {
  // Each recognised type returns true even when answering fails or is skipped, so such a message
  // is never routed.
  switch (classify_bridge_request(head)) {
    case BridgeRequest::None:
      return false;
    case BridgeRequest::BrowserName: {
      auto answer = browser_name_answer(ctx.browser_name());
      if (!send_answer(ctx, std::move(answer)))
        bridge_log()->error("[sidecar] Failed to send browser.name to extension");
      return true;
    }
    case BridgeRequest::WindowsList:
      answer_windows_list(ctx);
      return true;
    case BridgeRequest::FocusWindow:
      focus_window(text, ctx);
      return true;
  }
  // Reached only for a value outside the enum, which is then reported as no request.
  return false;
}

}  // namespace tabferry
