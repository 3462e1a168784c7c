#include "stdio_loops.hpp"

#include <exception>

#include "bridge_requests.hpp"
#include "log_targets.hpp"

namespace tabferry {

std::optional<std::string> stdin_reader_loop(ReaderContext ctx, const ByteSource& in) {
  BridgeRequestContext control{ctx.connection_id, &ctx.outbox, ctx.browser_name,
                               ctx.browser_pid,   ctx.windows, ctx.created};
  for (;;) {
    auto r = read_native_message(in);
    if (std::holds_alternative<EndOfInput>(r)) return std::nullopt;
    if (auto* e = std::get_if<FrameError>(&r)) return e->text;
    auto& text = std::get<std::string>(r);

    const MessageHead head = read_head(text);
    const bool handled = answer_bridge_request(text, head, control);
    ctx.debug->broadcast(text);
    if (handled) continue;

    const auto route = route_extension_message(head, *ctx.pending);
    if (!route) {
      (void)ctx.trelvo.try_send(text);
      if (!ctx.app.send_blocking(std::move(text))) return std::nullopt;
      continue;
    }
    switch (*route) {
      case Route::App:
        if (!ctx.app.send_blocking(std::move(text))) return std::nullopt;
        break;
      case Route::Trelvo:
        (void)ctx.trelvo.try_send(std::move(text));
        break;
      case Route::Media:
        (void)ctx.media.try_send(std::move(text));
        break;
    }
  }
}

void stdout_writer_loop(velmora::Receiver<std::string> outbox, const ByteSink& out) {
  try {
    while (auto text = outbox.receive()) {
      if (text->size() > kMaxMessageToExtension) {
        bridge_log()->info(
            "[sidecar] dropped a message of {} bytes for the extension: above the 1 MiB a "
            "host may send",
            text->size());
        continue;
      }
      if (auto st = write_native_message(out, *text); !st) {
        bridge_log()->info("[sidecar] stdout write failed: {}", st.error());
        return;
      }
    }
  } catch (const std::exception& e) {
    bridge_log()->info("[sidecar] stdout writer panicked: {}", e.what());
  }
}

}  // namespace tabferry
