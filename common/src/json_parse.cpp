// The tree reader: the grammar's consumer that builds nodes.

#include <charconv>

#include "json_internal.hpp"
#include "velmora/json_grammar.hpp"
#include "velmora/json_reader.hpp"

namespace velmora::json {

// An integer must be consumed whole by from_chars and fit its type; "12.5" stops at '.', so the
// pointer falls short of last and the text is read as a double. Signed text goes through int64:
// "-0" reads as 0 and is stored as an unsigned zero with negative false. Text beyond the range,
// such as "18446744073709551616", fails from_chars and becomes a double too.
void number_value(std::string_view text, bool negative, bool is_float, Node& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (!is_float) {
    if (negative) {
      std::int64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out.kind = Kind::Integer;
        out.negative = v < 0;
        if (v < 0)
          out.i = v;
        else
          out.u = 0;  // "-0"
        return;
      }
    } else {
      std::uint64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out.kind = Kind::Integer;
        out.u = v;
        return;
      }
    }
    // Integers beyond 64 bits are read as floats.
  }
  out.kind = Kind::Float;
  out.f = number_as_double(text);
}

namespace {

// Each value fills the node it is read into.
struct TreeBuilder : Consumer<Node*> {
  void null(Node* n, Pos end) { n->end = end; }
  void boolean(Node* n, bool b, Pos end) {
    n->kind = Kind::Bool;
    n->boolean = b;
    n->end = end;
  }
  void number(Node* n, const NumberText& t, Pos end) {
    number_value(t.text, t.negative, t.is_float, *n);
    n->end = end;
  }
  // The scanner writes the string's text through this pointer into the node; string() below
  // records only where it ends.
  std::string* string_target(Node* n) {
    n->kind = Kind::String;
    return &n->str;
  }
  void string(Node* n, const StringText&, Pos end) { n->end = end; }
  Node* begin_array(Node* n, int) {
    n->kind = Kind::Array;
    return n;
  }
  // Each element is appended first and then filled through the returned pointer.
  Node* item(Node* a) { return &a->items.emplace_back(); }
  void end_array(Node* a, std::size_t, Pos end) { a->end = end; }
  Node* begin_object(Node* n, int, std::size_t) {
    n->kind = Kind::Object;
    return n;
  }
  // key_target appends a member and the key is written into its first half; member() then hands
  // back that same last member's value and records the key's end in key_ends, kept parallel to
  // members.
  std::string* key_target(Node* o) { return &o->members.emplace_back().first; }
  Node* member(Node* o, const StringText&, Pos key_end) {
    o->key_ends.push_back(key_end);
    return &o->members.back().second;
  }
  void end_object(Node* o, std::size_t, Pos end) { o->end = end; }
};

}  // namespace

// root is filled through the pointer given to read; on failure the scanner's message becomes the
// error.
Expected<Node> parse(std::string_view text) {
  Scanner scanner(text, valid_utf8(text));
  TreeBuilder tree;
  Node root;
  if (!read(scanner, tree, &root)) return Error{scanner.take_error()};
  return root;
}

}  // namespace velmora::json
