#pragma once
// Where a message from the extension goes, and the memory of request ids that lets an
// endpoint's request be answered back to that endpoint.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "velmora/json_reader.hpp"

namespace tabferry {

enum class Route { App, Trelvo, Media };

std::string_view route_name(Route r);

// The top-level members the bridge reads of a relayed message; everything else passes
// through unread.
struct MessageHead {
  bool json = false;                // parsed as JSON at all
  std::optional<std::string> type;  // top-level "type" when it is a string
  std::optional<std::string> id;    // top-level "id" when it is a string
};

// Of a repeated top-level key the last one counts.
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
  mutable std::mutex mu_;
  std::unordered_map<std::string, Route> routes_;
  std::deque<std::string> order_;  // oldest first
};

void remember_pending_id(PendingRoutes& p, const std::string& id, Route r);

// A remembered id wins; else a "media." type goes to the media link; else no route.
std::optional<Route> route_extension_message(const MessageHead& head, PendingRoutes& pending);

}  // namespace tabferry
