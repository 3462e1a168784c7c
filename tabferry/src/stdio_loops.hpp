#pragma once
// The reader of standard input (frames from the extension, answered or delivered to the
// endpoint inboxes) and the writer of standard output (frames for the extension).

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "created_windows.hpp"
#include "debug_clients.hpp"
#include "framing.hpp"
#include "platform/window_functions.hpp"
#include "routing.hpp"
#include "velmora/handoff.hpp"

namespace tabferry {

struct ReaderContext {
  std::string connection_id;
  velmora::Sender<std::string> outbox;
  std::shared_ptr<DebugClients> debug;
  std::shared_ptr<PendingRoutes> pending;
  velmora::Sender<std::string> app;
  velmora::Sender<std::string> trelvo;
  velmora::Sender<std::string> media;
  std::function<std::string()> browser_name;
  std::function<std::optional<std::uint32_t>()> browser_pid;
  WindowFunctions* windows = nullptr;
  std::shared_ptr<CreatedWindows> created;
};

// Runs until the input ends (nullopt) or fails (the error's text). Releases the context's
// senders when it returns.
std::optional<std::string> stdin_reader_loop(ReaderContext ctx, ByteSource in);

// How the reader ended: nullopt, the input's error, or `panic` (the reader itself failed).
struct ReaderEnd {
  std::optional<std::string> error;
  std::optional<std::string> panic;
};

// The same reader on the I/O loop, with no thread of its own: what is read is cut,
// answered and handed to the links in the handler that read it. Where the reader thread
// would wait for room ("app", an answer for the extension), it stops reading until the
// text has been queued. Releases the context's senders when it ends.
class LoopReader : public std::enable_shared_from_this<LoopReader> {
 public:
  LoopReader(boost::asio::io_context& ioc, std::unique_ptr<LoopSource> in, ReaderContext ctx);
  ~LoopReader();
  void start();
  // Ready once the input has ended or failed.
  std::future<ReaderEnd> ended() { return ended_.get_future(); }

 private:
  struct Batches;
  // Cuts and hands on what is buffered, then reads; returns early while a text waits.
  void pump();
  void on_read(long n, const std::string& err);
  // Hands the batches to the links; false while "app" has no room (the rest waits).
  bool flush();
  void wait_then_pump(std::string text, velmora::Sender<std::string>& to);
  void finish(ReaderEnd end);

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  std::unique_ptr<LoopSource> in_;
  ReaderContext ctx_;
  FrameCutter cut_;
  std::unique_ptr<Batches> batches_;
  bool waiting_ = false;  // for room for a text
  bool done_ = false;
  std::promise<ReaderEnd> ended_;
};

// The browser cuts the whole connection when a host sends it a message above 1 MiB.
inline constexpr std::size_t kMaxMessageToExtension = 1024 * 1024;

// What one write to standard output carries: the frames of short texts copied together,
// and each long text where it already lies, after its length, so that its bytes are not
// copied once more on their way out.
class Outgoing {
 public:
  void clear();
  // Appends the frame of `text`, taking a long one over.
  void add(std::string&& text);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The pieces in their order; valid until the next change.
  std::span<const std::string_view> parts();

 private:
  std::string bytes_;              // copied frames, and the lengths of the long texts
  std::vector<std::string> long_;  // the long texts
  std::vector<std::size_t> at_;    // where in `bytes_` each long text goes
  std::vector<std::string_view> parts_;
  std::size_t size_ = 0;
};

// Writes every text of the outbox as one frame, until every sender is gone and the queue
// is empty, or a write fails. The frames queued together leave in one write (a long text
// in a write of its own right after them, on a thread).
void stdout_writer_loop(velmora::Receiver<std::string> outbox, const ByteSink& out);

// The same writer on the I/O loop: waits for the outbox without a thread of its own and
// writes what is queued, one write at a time.
class LoopWriter : public std::enable_shared_from_this<LoopWriter> {
 public:
  LoopWriter(boost::asio::io_context& ioc, velmora::Receiver<std::string> outbox,
             std::unique_ptr<LoopSink> out);
  void start();
  // Ready once every sender is gone and the queue is written, or a write failed.
  std::future<void> ended() { return ended_.get_future(); }

 private:
  void wait();
  void on_text(std::optional<std::string> text);
  void finish();

  boost::asio::io_context& ioc_;
  velmora::Receiver<std::string> outbox_;
  std::unique_ptr<LoopSink> out_;
  std::vector<std::string> texts_;
  Outgoing batch_;
  bool done_ = false;
  std::promise<void> ended_;
};

}  // namespace tabferry
