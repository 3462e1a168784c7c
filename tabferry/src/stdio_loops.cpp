#include "stdio_loops.hpp"

#include <exception>

#include "bridge_requests.hpp"
#include "log_targets.hpp"

namespace tabferry {

std::optional<std::string> stdin_reader_loop(ReaderContext ctx, ByteSource in) {
  FrameReader frames(std::move(in));
  BridgeRequestContext control{ctx.connection_id, &ctx.outbox, ctx.browser_name,
                               ctx.browser_pid,   ctx.windows, ctx.created};
  for (;;) {
    auto r = frames.next();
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

namespace {

// Frames gathered into one write; a text larger than this leaves alone.
constexpr std::size_t kGatherBytes = 256 * 1024;

}  // namespace

void stdout_writer_loop(velmora::Receiver<std::string> outbox, const ByteSink& out) {
  try {
    std::string batch;
    while (auto text = outbox.receive()) {
      batch.clear();
      for (;;) {
        if (text->size() > kMaxMessageToExtension) {
          bridge_log()->info(
              "[sidecar] dropped a message of {} bytes for the extension: above the 1 MiB a "
              "host may send",
              text->size());
        } else {
          append_frame(batch, *text);
        }
        if (batch.size() >= kGatherBytes) break;
        text = outbox.try_receive();
        if (!text) break;
      }
      if (batch.empty()) continue;
      if (auto st = out(batch); !st) {
        bridge_log()->info("[sidecar] stdout write failed: {}", st.error());
        return;
      }
    }
  } catch (const std::exception& e) {
    bridge_log()->info("[sidecar] stdout writer panicked: {}", e.what());
  }
}

}  // namespace tabferry
