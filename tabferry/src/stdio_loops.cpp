#include "stdio_loops.hpp"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <vector>

#include "bridge_requests.hpp"
#include "gather.hpp"
#include "log_targets.hpp"
#include "message_head.hpp"

namespace tabferry {

namespace asio = boost::asio;

namespace {

// Frames cut from one block of input go to each link together, a batch at most this long.
constexpr std::size_t kBatch = 64;

}  // namespace

// The texts cut from the input for each link, not yet handed to it.
struct Routed {
  std::vector<std::string> app, trelvo, media;
  void clear() {
    app.clear();
    trelvo.clear();
    media.clear();
  }
};

namespace {

// One text from the extension, its head read (and with it its UTF-8 checked): answered by
// the bridge, or queued for its link(s). True when a batch is due.
bool take_text(std::string text, const MessageHead& head, ReaderContext& ctx,
               BridgeRequestContext& control, Routed& to) {
  const bool handled = answer_bridge_request(text, head, control);
  ctx.debug->broadcast(text);
  if (handled) return false;

  const auto route = route_extension_message(head, *ctx.pending);
  if (!route) {
    to.trelvo.push_back(text);
    to.app.push_back(std::move(text));
  } else {
    switch (*route) {
      case Route::App:
        to.app.push_back(std::move(text));
        break;
      case Route::Trelvo:
        to.trelvo.push_back(std::move(text));
        break;
      case Route::Media:
        to.media.push_back(std::move(text));
        break;
    }
  }
  return std::max({to.app.size(), to.trelvo.size(), to.media.size()}) >= kBatch;
}

BridgeRequestContext control_of(ReaderContext& ctx) {
  return BridgeRequestContext{
      ctx.connection_id, &ctx.outbox, ctx.browser_name, ctx.browser_pid, ctx.windows,
      ctx.created,       {}};
}

}  // namespace

std::optional<std::string> stdin_reader_loop(ReaderContext ctx, ByteSource in) {
  FrameReader frames(std::move(in));
  BridgeRequestContext control = control_of(ctx);
  // "app" waits for room; the others drop what finds none. When the app link has gone,
  // the reader ends without handing on the rest.
  Routed to;
  auto flush = [&] {
    if (!ctx.app.send_all_blocking(to.app)) return false;
    ctx.trelvo.try_send_all(to.trelvo);
    ctx.media.try_send_all(to.media);
    return true;
  };
  for (;;) {
    // Nothing is held back while the next frame is still to be read.
    if (!frames.has_frame() && !flush()) return std::nullopt;
    auto r = frames.next_unchecked();
    if (std::holds_alternative<EndOfInput>(r)) return std::nullopt;
    if (auto* e = std::get_if<FrameError>(&r)) {
      flush();  // the frames before the bad one are good
      return e->text;
    }
    auto& text = std::get<std::string>(r);
    const auto head = scan_unchecked_head(text);
    if (!head) {
      flush();
      return std::string(kNotUtf8);
    }
    if (take_text(std::move(text), *head, ctx, control, to) && !flush()) return std::nullopt;
  }
}

struct LoopReader::Batches {
  Routed to;
  BridgeRequestContext control;
  // Set once the input has ended or failed: what the reader reports after the last flush.
  std::optional<ReaderEnd> end;
};

LoopReader::LoopReader(asio::io_context& ioc, std::unique_ptr<LoopSource> in, ReaderContext ctx)
    : strand_(asio::make_strand(ioc)),
      in_(std::move(in)),
      ctx_(std::move(ctx)),
      batches_(std::make_unique<Batches>()) {
  batches_->control = control_of(ctx_);
  // An answer that finds no room is queued all the same, and the reader waits for it as
  // the reader thread would.
  batches_->control.answer = [this](std::string text) {
    switch (ctx_.outbox.try_send(text)) {
      case velmora::SendResult::Sent:
        return true;
      case velmora::SendResult::Closed:
        return false;
      case velmora::SendResult::Full:
        break;
    }
    wait_then_pump(std::move(text), ctx_.outbox);
    return true;
  };
}

LoopReader::~LoopReader() = default;

void LoopReader::start() {
  asio::post(strand_, [self = shared_from_this()] { self->pump(); });
}

void LoopReader::pump() {
  try {
    while (!done_ && !waiting_) {
      if (batches_->end) {
        if (flush()) finish(*batches_->end);
        return;
      }
      auto f = cut_.next_unchecked();
      if (!f) {
        // Nothing is held back while the next frame is still to be read.
        if (!flush()) return;
        const auto [at, room] = cut_.space();
        in_->read(at, room, [self = shared_from_this()](long n, std::string err) {
          asio::dispatch(self->strand_, [self, n, err = std::move(err)] { self->on_read(n, err); });
        });
        return;
      }
      const auto head = scan_unchecked_head(*f);
      if (!head) {
        batches_->end =
            ReaderEnd{std::string(kNotUtf8), std::nullopt};  // the frames before it are good
        continue;
      }
      const bool due = take_text(std::move(*f), *head, ctx_, batches_->control, batches_->to);
      if (waiting_) return;
      if (due && !flush()) return;
    }
  } catch (const std::exception& e) {
    finish(ReaderEnd{std::nullopt, std::string(e.what())});
  } catch (...) {
    finish(ReaderEnd{std::nullopt, std::string("unknown failure")});
  }
}

void LoopReader::on_read(long n, const std::string& err) {
  if (done_) return;
  if (n > 0) {
    cut_.commit(static_cast<std::size_t>(n));
  } else {
    auto r = cut_.input_ended(n < 0, err);
    ReaderEnd end;
    if (auto* e = std::get_if<FrameError>(&r)) end.error = e->text;
    batches_->end = std::move(end);
  }
  pump();
}

bool LoopReader::flush() {
  Routed& to = batches_->to;
  // "app" waits for room; the others drop what finds none. When the app link has gone,
  // the reader ends without handing on the rest.
  if (!ctx_.app.try_send_some(to.app)) {
    finish(ReaderEnd{});
    return false;
  }
  ctx_.trelvo.try_send_all(to.trelvo);
  ctx_.media.try_send_all(to.media);
  if (to.app.empty()) return true;
  std::string first = std::move(to.app.front());
  to.app.erase(to.app.begin());
  wait_then_pump(std::move(first), ctx_.app);
  return false;
}

void LoopReader::wait_then_pump(std::string text, velmora::Sender<std::string>& to) {
  waiting_ = true;
  const bool app = &to == &ctx_.app;
  to.async_send(std::move(text), [self = shared_from_this(), app](bool ok) {
    asio::post(self->strand_, [self, app, ok] {
      self->waiting_ = false;
      if (!ok && app) {
        self->finish(ReaderEnd{});
        return;
      }
      self->pump();
    });
  });
}

void LoopReader::finish(ReaderEnd end) {
  if (done_) return;
  done_ = true;
  batches_->to.clear();
  ctx_.app.reset();
  ctx_.trelvo.reset();
  ctx_.media.reset();
  ctx_.outbox.reset();
  in_.reset();  // gives standard input its own flags back
  ended_.set_value(std::move(end));
}

namespace {

// Frames gathered into one write; a text larger than this leaves alone.
constexpr std::size_t kStdoutGatherBytes = 256 * 1024;
// Texts taken from the outbox at once: what is taken no longer counts against its bound.
constexpr std::size_t kTake = 32;

// A text at least this long is written where it lies instead of being copied into the
// write: a copy is one more pass over its bytes, a piece of the write costs only the gather.
constexpr std::size_t kLongText = 16 * 1024;

// Frames `texts` (emptied) into `batch` and what is queued behind them in the outbox,
// while the write is below its bound.
void gather(velmora::Receiver<std::string>& outbox, std::vector<std::string>& texts,
            Outgoing& batch) {
  batch.clear();
  std::size_t count = 0;
  for (;;) {
    for (std::string& text : texts) {
      if (text.size() > kMaxMessageToExtension) {
        bridge_log()->info(
            "[sidecar] dropped a message of {} bytes for the extension: above the 1 MiB a "
            "host may send",
            text.size());
      } else {
        batch.add(std::move(text));
      }
    }
    count += texts.size();
    texts.clear();
    if (batch.size() >= kStdoutGatherBytes) return;
    const std::size_t fit = texts_to_take(batch.size(), count, kStdoutGatherBytes, kTake);
    if (outbox.try_receive_all(texts, fit) == 0) return;
  }
}

}  // namespace

void Outgoing::clear() {
  bytes_.clear();
  long_.clear();
  at_.clear();
  size_ = 0;
}

void Outgoing::add(std::string&& text) {
  size_ += 4 + text.size();
  if (text.size() < kLongText) {
    append_frame(bytes_, text);
    return;
  }
  append_frame_length(bytes_, text.size());
  at_.push_back(bytes_.size());
  long_.push_back(std::move(text));
}

std::span<const std::string_view> Outgoing::parts() {
  parts_.clear();
  std::size_t from = 0;
  for (std::size_t i = 0; i < long_.size(); ++i) {
    if (at_[i] > from) parts_.emplace_back(bytes_.data() + from, at_[i] - from);
    parts_.emplace_back(long_[i]);
    from = at_[i];
  }
  if (bytes_.size() > from) parts_.emplace_back(bytes_.data() + from, bytes_.size() - from);
  return parts_;
}

void stdout_writer_loop(velmora::Receiver<std::string> outbox, const ByteSink& out) {
  try {
    Outgoing batch;
    std::vector<std::string> texts;
    // What is queued is taken several texts to a lock.
    while (outbox.receive_all(texts, 1)) {
      gather(outbox, texts, batch);
      for (const auto part : batch.parts()) {
        if (auto st = out(part); !st) {
          bridge_log()->info("[sidecar] stdout write failed: {}", st.error());
          return;
        }
      }
    }
  } catch (const std::exception& e) {
    bridge_log()->info("[sidecar] stdout writer panicked: {}", e.what());
  }
}

LoopWriter::LoopWriter(asio::io_context& ioc, velmora::Receiver<std::string> outbox,
                       std::unique_ptr<LoopSink> out)
    : ioc_(ioc), outbox_(std::move(outbox)), out_(std::move(out)) {}

void LoopWriter::start() {
  asio::post(ioc_, [self = shared_from_this()] { self->wait(); });
}

void LoopWriter::wait() {
  // The handler runs on the thread that queued the text: the writer goes on on the loop.
  outbox_.async_receive([self = shared_from_this()](std::optional<std::string> text) {
    asio::post(self->ioc_,
               [self, text = std::move(text)]() mutable { self->on_text(std::move(text)); });
  });
}

void LoopWriter::on_text(std::optional<std::string> text) {
  if (!text) {
    finish();
    return;
  }
  try {
    texts_.push_back(std::move(*text));
    gather(outbox_, texts_, batch_);
  } catch (const std::exception& e) {
    bridge_log()->info("[sidecar] stdout writer panicked: {}", e.what());
    finish();
    return;
  }
  if (batch_.empty()) {
    wait();
    return;
  }
  out_->write(batch_.parts(), [self = shared_from_this()](velmora::Status st) {
    if (!st) {
      bridge_log()->info("[sidecar] stdout write failed: {}", st.error());
      self->finish();
      return;
    }
    self->wait();
  });
}

void LoopWriter::finish() {
  if (done_) return;
  done_ = true;
  // Nobody writes to the extension any more: senders waiting for room hear it.
  outbox_.close();
  out_.reset();  // gives standard output its own flags back
  ended_.set_value();
}

}  // namespace tabferry
