#pragma once
// One JSON text message on the tab link, and the texts its answers turn into.

#include <optional>
#include <string>
#include <string_view>

#include "velmora/expected.hpp"
#include "velmora/json_document.hpp"

namespace tunedock::browser_tabs {

struct Frame {
  std::string type;
  std::optional<std::string> id;  // absent and null both mean none
  // The text the payload is read from: kept whole, read in place, never copied into a
  // tree (a report can be megabytes).
  velmora::json::Document doc;
  velmora::json::View payload;  // absent means null

  // A member of the payload by key; nullopt when the payload is not an object or lacks it.
  std::optional<velmora::json::View> payload_member(std::string_view key) const;
};

// Reads the object form ({"type","id","payload"}, other keys ignored) or the array form
// ([type, id] or [type, id, payload]). A key given twice anywhere in the text makes the
// frame unreadable: which of the two values was meant cannot be known, and the sender's
// own JSON library might have picked the other one.
velmora::Expected<Frame> read_frame(std::string_view text);

// The text a requester gets for an `error` answer, from the payload's `error` member
// (nullopt when there is none).
std::string tab_error_text(const std::optional<velmora::json::View>& error);

}  // namespace tunedock::browser_tabs
