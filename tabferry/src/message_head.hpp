#pragma once
// Reads what routing needs of a relayed text, its top-level "type" and "id", in one pass
// that also decides whether the whole text is JSON: the project's JSON grammar and scanner
// with a consumer that keeps those two strings and builds nothing else.

#include <optional>
#include <string>
#include <string_view>

namespace tabferry {

struct MessageHead {
  bool json = false;                // parsed as JSON at all
  std::optional<std::string> type;  // top-level "type" when it is a string
  std::optional<std::string> id;    // top-level "id" when it is a string
};

// `text` must be valid UTF-8 (the framing and the WebSocket layer have checked it). Of a
// repeated top-level key the last one counts. When the text is not JSON, `error` (when
// given) receives the JSON reader's error text.
MessageHead scan_message_head(std::string_view text, std::string* error = nullptr);

// The same head of a text not yet checked as UTF-8, with that check: nothing when the
// text is not UTF-8. One pass reads a JSON text's bytes for both; the check goes on past
// where a text that is not JSON stopped the head reader.
std::optional<MessageHead> scan_unchecked_head(std::string_view text);

}  // namespace tabferry
