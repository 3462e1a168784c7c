#include "browser_tabs/frame.hpp"

#include <algorithm>
#include <unordered_set>

namespace tunedock::browser_tabs {

namespace {

using velmora::Error;
using velmora::Expected;
using velmora::json::Kind;
using velmora::json::Node;

// The first key given twice in one object, depth first; nullptr when there is none.
const std::string* duplicate_key(const Node& n) {
  if (n.kind == Kind::Object) {
    if (n.members.size() > 1) {
      std::unordered_set<std::string_view> seen;
      seen.reserve(n.members.size());
      for (const auto& [k, v] : n.members) {
        if (!seen.insert(k).second) return &k;
      }
    }
    for (const auto& [k, v] : n.members) {
      if (const auto* d = duplicate_key(v)) return d;
    }
  } else if (n.kind == Kind::Array) {
    for (const auto& item : n.items) {
      if (const auto* d = duplicate_key(item)) return d;
    }
  }
  return nullptr;
}

Expected<Frame> from_parts(const Node* type, const Node* id, const Node* payload) {
  if (!type) return Error{"missing field `type`"};
  if (type->kind != Kind::String) return velmora::json::invalid_type(*type, "a string");
  Frame f;
  f.type = type->str;
  if (id && id->kind != Kind::Null) {
    if (id->kind != Kind::String) return velmora::json::invalid_type(*id, "a string or null");
    f.id = id->str;
  }
  if (payload) f.payload = *payload;
  return f;
}

}  // namespace

const Node* Frame::payload_member(std::string_view key) const {
  return payload.kind == Kind::Object ? payload.find(key) : nullptr;
}

Expected<Frame> read_frame(std::string_view text) {
  auto doc = velmora::json::parse(text);
  if (!doc) return Error{doc.error()};
  if (const auto* dup = duplicate_key(*doc)) return Error{"duplicate field `" + *dup + "`"};
  const Node& n = *doc;
  if (n.kind == Kind::Object) return from_parts(n.find("type"), n.find("id"), n.find("payload"));
  if (n.kind == Kind::Array) {
    if (n.items.size() < 2 || n.items.size() > 3) {
      return Error{"invalid length " + std::to_string(n.items.size()) +
                   ", expected 2 or 3 elements"};
    }
    return from_parts(&n.items[0], &n.items[1], n.items.size() == 3 ? &n.items[2] : nullptr);
  }
  return velmora::json::invalid_type(n, "a frame object or array");
}

std::string tab_error_text(const Node* error) {
  if (!error || error->kind != Kind::String) return "unknown error";
  static const std::pair<std::string_view, std::string_view> kTexts[] = {
      {"timeout", "the tab didn't answer"},
      {"no_media", "the tab has no media anymore"},
      {"no_handler", "the page has no previous / next track"},
      {"not_seekable", "the tab can't seek"},
      {"unknown_type", "the Brisko extension is too old for media controls"},
  };
  for (const auto& [code, text] : kTexts) {
    if (error->str == code) return std::string(text);
  }
  return error->str;
}

}  // namespace tunedock::browser_tabs
