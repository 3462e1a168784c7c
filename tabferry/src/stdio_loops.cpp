#include "stdio_loops.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include "bridge_requests.hpp"
#include "gather.hpp"
#include "log_targets.hpp"

namespace tabferry {

namespace {

// Frames cut from one block of input go to each link together, a batch at most this long.
constexpr std::size_t kBatch = 64;

}  // namespace

std::optional<std::string> stdin_reader_loop(ReaderContext ctx, ByteSource in) {
  FrameReader frames(std::move(in));
  BridgeRequestContext control{ctx.connection_id, &ctx.outbox, ctx.browser_name,
                               ctx.browser_pid,   ctx.windows, ctx.created};
  // "app" waits for room; the others drop what finds none. When the app link has gone,
  // the reader ends without handing on the rest.
  std::vector<std::string> to_app, to_trelvo, to_media;
  auto flush = [&] {
    if (!ctx.app.send_all_blocking(to_app)) return false;
    ctx.trelvo.try_send_all(to_trelvo);
    ctx.media.try_send_all(to_media);
    return true;
  };
  for (;;) {
    // Nothing is held back while the next frame is still to be read.
    if (!frames.has_frame() && !flush()) return std::nullopt;
    auto r = frames.next();
    if (std::holds_alternative<EndOfInput>(r)) return std::nullopt;
    if (auto* e = std::get_if<FrameError>(&r)) {
      flush();  // the frames before the bad one are good
      return e->text;
    }
    auto& text = std::get<std::string>(r);

    const MessageHead head = read_head(text);
    const bool handled = answer_bridge_request(text, head, control);
    ctx.debug->broadcast(text);
    if (handled) continue;

    const auto route = route_extension_message(head, *ctx.pending);
    if (!route) {
      to_trelvo.push_back(text);
      to_app.push_back(std::move(text));
    } else {
      switch (*route) {
        case Route::App:
          to_app.push_back(std::move(text));
          break;
        case Route::Trelvo:
          to_trelvo.push_back(std::move(text));
          break;
        case Route::Media:
          to_media.push_back(std::move(text));
          break;
      }
    }
    if (std::max({to_app.size(), to_trelvo.size(), to_media.size()}) >= kBatch && !flush())
      return std::nullopt;
  }
}

namespace {

// Frames gathered into one write; a text larger than this leaves alone.
constexpr std::size_t kStdoutGatherBytes = 256 * 1024;
// Texts taken from the outbox at once: what is taken no longer counts against its bound.
constexpr std::size_t kTake = 32;

}  // namespace

void stdout_writer_loop(velmora::Receiver<std::string> outbox, const ByteSink& out) {
  try {
    std::string batch;
    std::vector<std::string> texts;
    // What is queued is taken several texts to a lock.
    while (outbox.receive_all(texts, 1)) {
      batch.clear();
      std::size_t count = 0;
      for (;;) {
        for (const std::string& text : texts) {
          if (text.size() > kMaxMessageToExtension) {
            bridge_log()->info(
                "[sidecar] dropped a message of {} bytes for the extension: above the 1 MiB a "
                "host may send",
                text.size());
          } else {
            append_frame(batch, text);
          }
        }
        count += texts.size();
        texts.clear();
        if (batch.size() >= kStdoutGatherBytes) break;
        const std::size_t fit = texts_to_take(batch.size(), count, kStdoutGatherBytes, kTake);
        if (outbox.try_receive_all(texts, fit) == 0) break;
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
