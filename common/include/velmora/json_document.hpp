#pragma once
// A JSON text read by the strict rules of `parse` (same acceptance, same error texts)
// without building a tree: the document keeps its text and where each array and object
// ends, and values are read in place through views. Reading takes memory in proportion
// to the text (about its size again, plus eight bytes per array or object), where a tree
// of nodes would take well over a hundred bytes per value; and a large payload that is
// only passed over costs a jump, not a copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace velmora::json {

namespace detail {
struct DocData;
}

// One value inside a Document; valid while the document lives (moving the document
// keeps it valid). A default view is null.
class View {
 public:
  View() = default;

  Kind kind() const;
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_null() const { return kind() == Kind::Null; }

  // The value's own bytes, as written.
  std::string_view raw() const;
  // A string's decoded text.
  std::string string() const;
  // A string's text: its bytes in place when it has no escape, else decoded into
  // `scratch`.
  std::string_view string_in(std::string& scratch) const;
  // Null, a boolean, a number or a string as a node (without children; `end` is left
  // at its default: `end_pos()` gives it when an error needs it).
  Node scalar() const;
  // The same into an existing node (every scalar field is set): reading many values
  // need not make and free a node for each.
  void scalar_into(Node& out) const;
  // Where the value's last byte is (found by counting lines up to it: for errors).
  Pos end_pos() const;

  // Arrays: the number of items, and each item in order.
  std::size_t size() const;
  template <class F>
  void for_each_item(F&& f) const {
    Walk w = children();
    while (!w.done) {
      View v = current(w);
      f(v);
      next(w, v);
    }
  }
  // Objects: each member in document order as (key, value); the key's text is valid
  // during the call only.
  template <class F>
  void for_each_member(F&& f) const {
    std::string scratch;
    Walk w = children();
    while (!w.done) {
      std::string_view key = read_key(w, scratch);
      View v = current(w);
      f(key, v);
      next(w, v);
    }
  }
  // Objects: the first member with this key.
  std::optional<View> find(std::string_view key) const;

 private:
  friend class Document;
  struct Walk {
    std::uint32_t at = 0;   // offset of the next key or item
    std::uint32_t ord = 0;  // ordinal of the next array or object met
    bool done = true;
  };
  View(const detail::DocData* d, std::uint32_t at, std::uint32_t ord, std::uint32_t end = 0)
      : d_(d), at_(at), ord_(ord), end_(end) {}
  Walk children() const;
  // The child at `w`, with its end found once: the walk needs it to step over the child,
  // and the caller usually reads the child's bytes too.
  View current(const Walk& w) const;
  void next(Walk& w, const View& v) const;
  std::string_view read_key(Walk& w, std::string& scratch) const;
  // Offset just past the value's last byte.
  std::uint32_t end_offset() const;

  const detail::DocData* d_ = nullptr;
  std::uint32_t at_ = 0;   // offset of the value's first byte
  std::uint32_t ord_ = 0;  // this array's or object's ordinal; else the next one's
  std::uint32_t end_ = 0;  // offset just past the value when known, else 0
  bool plain_ = false;     // a string known to have no escape
};

class Document {
 public:
  struct Options {
    // Also find the first key given twice in one object (see `duplicate_key`).
    bool find_duplicate_keys = false;
  };

  // Reads a copy of `text`. Errors are those of `parse`; a text of 4 GiB or more is
  // refused ("document too large").
  static Expected<Document> read(std::string_view text, Options options);
  static Expected<Document> read(std::string_view text) { return read(text, Options{}); }

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  View root() const;
  // With `find_duplicate_keys`: the first key given twice in one object, of the first
  // object (in document order) that has one.
  const std::optional<std::string>& duplicate_key() const;

 private:
  explicit Document(std::unique_ptr<detail::DocData> d);
  std::unique_ptr<detail::DocData> d_;
};

}  // namespace velmora::json
