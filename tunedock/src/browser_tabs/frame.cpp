#include "browser_tabs/frame.hpp"

#include <algorithm>
#include <unordered_set>

namespace tunedock::browser_tabs {

namespace {

using velmora::Error;
using velmora::Expected;
using velmora::json::Kind;
using velmora::json::Node;

constexpr std::size_t kSmallObject = 24;

// The first key given twice in one object, depth first; nullptr when there is none.
const std::string* duplicate_key(const Node& n) {
  if (n.kind == Kind::Object) {
    const auto& m = n.members;
    if (m.size() <= kSmallObject) {
      // Reported tabs have about a dozen keys: comparing pairs beats hashing them.
      for (std::size_t a = 1; a < m.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) {
          if (m[a].first == m[b].first) return &m[a].first;
        }
      }
    } else {
      std::unordered_set<std::string_view> seen;
      seen.reserve(m.size());
      for (const auto& [k, v] : m) {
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

Expected<Frame> from_parts(const Node* type, const Node* id, Node* payload) {
  if (!type) return Error{"missing field `type`"};
  if (type->kind != Kind::String) return velmora::json::invalid_type(*type, "a string");
  Frame f;
  f.type = type->str;
  if (id && id->kind != Kind::Null) {
    if (id->kind != Kind::String) return velmora::json::invalid_type(*id, "a string or null");
    f.id = id->str;
  }
  if (payload) f.payload = std::move(*payload);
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
  Node& n = *doc;
  if (n.kind == Kind::Object) {
    Node* payload = nullptr;
    for (auto& [k, v] : n.members) {
      if (k == "payload") {
        payload = &v;
        break;
      }
    }
    // The payload is moved out, not copied: reports can be large.
    return from_parts(n.find("type"), n.find("id"), payload);
  }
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
