#include "stdio_loops.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "control.hpp"
#include "log_targets.hpp"
#include "velmora/os_error.hpp"

namespace tabferry {

std::optional<std::string> stdin_reader_loop(ReaderContext ctx, const ByteSource& in) {
  ControlContext control{ctx.connection_id, &ctx.outbox, ctx.browser_name,
                         ctx.browser_pid,   ctx.windows, ctx.created};
  for (;;) {
    auto r = read_native_message(in);
    if (std::holds_alternative<EndOfInput>(r)) return std::nullopt;
    if (auto* e = std::get_if<FrameError>(&r)) return e->text;
    auto& text = std::get<std::string>(r);

    const MessageHead head = read_head(text);
    const bool handled = handle_control_message(text, head, control);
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

ByteSource stdin_source() {
  return [](char* buf, std::size_t n, std::string& error) -> long {
    for (;;) {
      ssize_t r = ::read(STDIN_FILENO, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno == EINTR) continue;
      // A pipe the browser closed is the end of the input, not a failure.
      if (errno == EPIPE) return 0;
      error = velmora::last_os_error_text();
      return -1;
    }
  };
}

ByteSink stdout_sink() {
  return [](std::string_view bytes) -> velmora::Status {
    while (!bytes.empty()) {
      ssize_t r = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return velmora::Error{velmora::last_os_error_text()};
      }
      bytes.remove_prefix(static_cast<std::size_t>(r));
    }
    return velmora::Status::success();
  };
}

}  // namespace tabferry
