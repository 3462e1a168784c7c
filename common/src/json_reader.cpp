/*
 * Node lookups, the descriptions that error messages give of a value, checked reads of unsigned
 * integers, and conversion of a node tree to nlohmann's ordered JSON. describe renders a value for
 * error text; invalid_type and the range errors append the node's end position through at().
 * to_json recurses through arrays and objects and keeps the members' order.
 */
#include "velmora/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace velmora::json {

Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

// A linear search in which the first member with the key wins, so of repeated keys the earlier
// value is found.
const Node* Node::find(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// Formatted through nlohmann's dump so the number reads as it would be written in JSON.
std::string format_float(double d) {
  nlohmann::json j = d;
  std::string s = j.dump();
  return s;
}

}  // namespace

std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return n.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      // The sign picks the field: negative values are held in i, all others in u.
      return "integer `" + (n.negative ? std::to_string(n.i) : std::to_string(n.u)) + "`";
    case Kind::Float:
      return "floating point `" + format_float(n.f) + "`";
    case Kind::String:
      // Quoted and escaped as JSON; invalid UTF-8 is replaced rather than making dump throw.
      return "string " +
             nlohmann::json(n.str).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Error invalid_type(const Node& n, std::string_view expected) {
  return Error{"invalid type: " + describe(n) + ", expected " + std::string(expected) + at(n.end)};
}

Expected<std::uint64_t> read_u64(const Node& n) {
  if (n.kind != Kind::Integer) return invalid_type(n, "u64");
  // A negative integer has the right type but not the right range, so it gets "invalid value"
  // rather than "invalid type".
  if (n.negative) return Error{"invalid value: " + describe(n) + ", expected u64" + at(n.end)};
  return n.u;
}

Expected<std::uint32_t> read_u32(const Node& n) {
  if (n.kind != Kind::Integer) return invalid_type(n, "u32");
  // 4294967295 passes; 4294967296 is rejected.
  if (n.negative || n.u > std::numeric_limits<std::uint32_t>::max())
    return Error{"invalid value: " + describe(n) + ", expected u32" + at(n.end)};
  return static_cast<std::uint32_t>(n.u);
}

nlohmann::ordered_json to_json(const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return n.boolean;
    case Kind::Integer:
      if (n.negative) return n.i;
      return n.u;
    case Kind::Float:
      return n.f;
    case Kind::String:
      return n.str;
    case Kind::Array: {
      auto a = nlohmann::ordered_json::array();
      for (const auto& it : n.items) a.push_back(to_json(it));
      return a;
    }
    case Kind::Object: {
      // The ordered object finds a key by a linear search; an index of our own keeps a
      // line with many keys linear.
      auto o = nlohmann::ordered_json::object();
      auto& members = o.get_ref<nlohmann::ordered_json::object_t&>();
      using Members = nlohmann::ordered_json::object_t::Container;
      std::unordered_map<std::string_view, std::size_t> index;
      index.reserve(n.members.size());
      for (const auto& [k, v] : n.members) {
        // A repeated key keeps the place where it first appeared and takes the later value, so
        // {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}. The index views keys inside n.members, which
        // outlive the loop, and appending through the base container's emplace_back avoids the
        // ordered object's own search for the key.
        auto [at, fresh] = index.try_emplace(k, members.size());
        if (fresh)
          members.Members::emplace_back(k, to_json(v));
        else
          (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second = to_json(v);
      }
      return o;
    }
  }
  return nullptr;
}

}  // namespace velmora::json
