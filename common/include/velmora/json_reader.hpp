#pragma once
// Strict JSON reading for the places where how a value was written matters: integers
// and floats stay apart (1 is an integer, 1.0 and 1e0 are floats), object members keep
// their order and their duplicates, and every value knows where it ends so that errors
// can name a line and a column ("... at line 3 column 5", lines from 1, columns counted
// in bytes from 1, column 0 before the first byte of a line).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/expected.hpp"
#include "velmora/json_position.hpp"

namespace velmora::json {

enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  bool negative = false;    // Integer: true when the value is below zero (then `i` holds it)
  std::uint64_t u = 0;      // Integer >= 0
  std::int64_t i = 0;       // Integer < 0
  double f = 0;             // Float
  std::string str;          // String
  std::vector<Node> items;  // Array
  std::vector<std::pair<std::string, Node>> members;  // Object, in document order
  std::vector<Pos> key_ends;                          // Object: where each key ends
  Pos end;                                            // position of the value's last byte

  // Defined where Node is complete: the containers above hold Node itself.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  // First member with this key, or nullptr.
  const Node* find(std::string_view key) const;
};

// Parses one JSON value; whitespace (space, tab, LF, CR) may surround it, nothing else
// may follow. Errors read like "expected value at line 1 column 1".
Expected<Node> parse(std::string_view text);

// How a value is named in "invalid type" errors: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& n);

// "invalid type: {describe(n)}, expected {expected} at line L column C"
Error invalid_type(const Node& n, std::string_view expected);

// Reads a non-negative integer that fits in 32 bits; anything else is an error that
// names "u32".
Expected<std::uint32_t> read_u32(const Node& n);
// Reads a non-negative integer that fits in 64 bits ("u64").
Expected<std::uint64_t> read_u64(const Node& n);

// The same value as a general JSON value (members in order; of repeated keys the last).
nlohmann::ordered_json to_json(const Node& n);

}  // namespace velmora::json
