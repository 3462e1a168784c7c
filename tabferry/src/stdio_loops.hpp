#pragma once
// The reader of standard input (frames from the extension, answered or delivered to the
// endpoint inboxes) and the writer of standard output (frames for the extension).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// The browser cuts the whole connection when a host sends it a message above 1 MiB.
inline constexpr std::size_t kMaxMessageToExtension = 1024 * 1024;

// Writes every text of the outbox as one frame, until every sender is gone and the queue
// is empty, or a write fails. The frames queued together leave in one write.
void stdout_writer_loop(velmora::Receiver<std::string> outbox, const ByteSink& out);

}  // namespace tabferry
