/*
 * Parses one tab-link message into a `Frame` that owns its parsed document. `read_frame` accepts
 * either an object or a 2–3 element array, gathers the `type`, `id` and `payload` values and hands
 * them to `from_parts`, which checks their JSON types. `tab_error_text` turns an `error` answer's
 * code into a user text, returning unknown codes unchanged.
 */
#include "browser_tabs/frame.hpp"

namespace tunedock::browser_tabs {

namespace {

using velmora::Error;
using velmora::Expected;
using velmora::json::Document;
using velmora::json::Kind;
using velmora::json::View;

// The node's end is moved to the end of the whole value, so the error covers the full offending
// value and not just its start.
Error invalid_type(const View& v, std::string_view expected) {
  velmora::json::Node n = v.scalar();
  n.end = v.end_pos();
  return velmora::json::invalid_type(n, expected);
}

Expected<Frame> from_parts(Document doc, const std::optional<View>& type,
                           const std::optional<View>& id, const std::optional<View>& payload) {
  if (!type) return Error{"missing field `type`"};
  if (type->kind() != Kind::String) return invalid_type(*type, "a string");
  std::optional<std::string> id_text;
  // A null `id` is accepted and leaves `id_text` empty, the same as an absent one.
  if (id && id->kind() != Kind::Null) {
    if (id->kind() != Kind::String) return invalid_type(*id, "a string or null");
    id_text = id->string();
  }
  // Views stay valid when the document moves.
  return Frame{type->string(), std::move(id_text), std::move(doc), payload.value_or(View{})};
}

}  // namespace

std::optional<View> Frame::payload_member(std::string_view key) const {
  if (payload.kind() != Kind::Object) return std::nullopt;
  return payload.find(key);
}

Expected<Frame> read_frame(std::string_view text) {
  // Any repeated key is rejected before fields are read, so each of the three captures below is
  // assigned at most once.
  auto doc = Document::read(text, Document::Options{.find_duplicate_keys = true});
  if (!doc) return Error{doc.error()};
  if (const auto& dup = doc->duplicate_key()) return Error{"duplicate field `" + *dup + "`"};
  const View root = doc->root();
  if (root.kind() == Kind::Object) {
    std::optional<View> type, id, payload;
    root.for_each_member([&](std::string_view k, const View& v) {
      if (k == "type") type = v;
      if (k == "id") id = v;
      if (k == "payload") payload = v;
    });
    return from_parts(std::move(*doc), type, id, payload);
  }
  if (root.kind() == Kind::Array) {
    std::optional<View> items[3];
    std::size_t count = 0;
    root.for_each_item([&](const View& v) {
      // Only the first three items are kept, but all are counted, so a 4-item array is still
      // rejected as too long.
      if (count < 3) items[count] = v;
      ++count;
    });
    if (count < 2 || count > 3)
      return Error{"invalid length " + std::to_string(count) + ", expected 2 or 3 elements"};
    // A missing third item leaves `items[2]` empty, which becomes a null payload; ["ping", null]
    // gives type "ping", no id and a null payload.
    return from_parts(std::move(*doc), items[0], items[1], items[2]);
  }
  return invalid_type(root, "a frame object or array");
}

std::string tab_error_text(const std::optional<View>& error) {
  if (!error || error->kind() != Kind::String) return "unknown error";
  const std::string code = error->string();
  static const std::pair<std::string_view, std::string_view> kTexts[] = {
      {"timeout", "the tab didn't answer"},
      {"no_media", "the tab has no media anymore"},
      {"no_handler", "the page has no previous / next track"},
      {"not_seekable", "the tab can't seek"},
      {"unknown_type", "the Brisko extension is too old for media controls"},
  };
  for (const auto& [c, text] : kTexts) {
    if (code == c) return std::string(text);
  }
  // An unrecognised code is passed through as the text itself.
  return code;
}

}  // namespace tunedock::browser_tabs
