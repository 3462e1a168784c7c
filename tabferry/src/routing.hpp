#pragma once
// Where a message from the extension goes, and the memory of request ids that lets an
// endpoint's request be answered back to that endpoint.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "message_head.hpp"

namespace tabferry {

enum class Route { App, Trelvo, Media };

std::string_view route_name(Route r);

// The top-level members the bridge reads of a relayed message; everything else passes
// through unread. Of a repeated top-level key the last one counts.
MessageHead read_head(std::string_view text);

// The top-level "id" when the text is a JSON object whose "id" is a string.
std::optional<std::string> extract_message_id(std::string_view text);

inline constexpr std::size_t kMaxPendingIds = 512;

// Request ids an endpoint sent to the extension, each with the route its reply takes.
// At most 512 are kept; the oldest gives way.
class PendingRoutes {
 public:
  // Records (or re-routes, keeping its age) the id.
  void remember(const std::string& id, Route r);
  // Takes the id out; its route when it was remembered.
  std::optional<Route> take(const std::string& id);
  std::size_t size() const;

 private:
  struct Entry {
    Route route;
    std::uint64_t seq;  // when it was first remembered
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> routes_;
  // Oldest first. A taken id stays here until it reaches the front or the queue is
  // compacted: an entry counts only while the map holds its id with the same `seq`.
  // Taking an id is then a map lookup, not a walk through 512 texts.
  std::deque<std::pair<std::string, std::uint64_t>> order_;
  std::uint64_t next_seq_ = 0;
};

void remember_pending_id(PendingRoutes& p, const std::string& id, Route r);

// A remembered id wins; else a "media." type goes to the media link; else no route.
std::optional<Route> route_extension_message(const MessageHead& head, PendingRoutes& pending);

}  // namespace tabferry
