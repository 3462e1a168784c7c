#pragma once
// The strict reader's grammar: which token may come where, the depth limit, and the error
// texts of a text's structure. It reads one value from a scanner and tells a consumer what
// it reads as it goes; the consumers keep what they need: the tree (`parse`), the in-place
// document (`Document::read`) and tabferry's head reader.
//
// A consumer has a `Slot` type, its handle of one value being read (a node to fill, an
// array's ordinal, which member a value is), and these members, each called once the
// scanner has accepted what it names (`end` is the position just past it):
//
//   void null(Slot, Pos end);
//   void boolean(Slot, bool value, Pos end);
//   void number(Slot, const NumberText&, Pos end);
//   std::string* string_target(Slot);      // before a string: where to decode it, or nullptr
//   void string(Slot, const StringText&, Pos end);
//   Slot begin_array(Slot, int depth);     // returns the array's own slot
//   Slot item(Slot array);                 // before each item: the item's slot
//   void end_array(Slot array, std::size_t close, Pos end);  // `close`: offset of ']'
//   Slot begin_object(Slot, int depth, std::size_t open);    // `open`: offset of '{'
//   std::string* key_target(Slot object);  // before each key: where to decode it, or nullptr
//   Slot member(Slot object, const StringText& key, Pos key_end);  // the member's value slot
//   void end_object(Slot object, std::size_t close, Pos end);
//
// `Consumer<Slot>` below does nothing for each; a consumer derives from it and hides the
// ones it needs. After a failed read the consumer has seen part of the text only.

#include <cstddef>
#include <string>

#include "velmora/json_scanner.hpp"

namespace velmora::json {

// Deep documents are refused instead of exhausting the stack: the root value is at depth
// 0, and nothing deeper than this is read.
inline constexpr int kMaxDepth = 128;

template <class SlotType>
struct Consumer {
  using Slot = SlotType;
  void null(Slot, Pos) {}
  void boolean(Slot, bool, Pos) {}
  void number(Slot, const NumberText&, Pos) {}
  std::string* string_target(Slot) { return nullptr; }
  void string(Slot, const StringText&, Pos) {}
  Slot begin_array(Slot, int) { return Slot{}; }
  Slot item(Slot) { return Slot{}; }
  void end_array(Slot, std::size_t, Pos) {}
  Slot begin_object(Slot, int, std::size_t) { return Slot{}; }
  std::string* key_target(Slot) { return nullptr; }
  Slot member(Slot, const StringText&, Pos) { return Slot{}; }
  void end_object(Slot, std::size_t, Pos) {}
};

template <class C>
class Grammar {
 public:
  using Slot = typename C::Slot;
  Grammar(Scanner& s, C& c) : s_(s), c_(c) {}

  // One value, which whitespace may surround and nothing else may follow. On false the
  // scanner holds the error.
  bool text(Slot root) {
    s_.skip_whitespace();
    if (!value(root, 0)) return false;
    s_.skip_whitespace();
    if (!s_.at_end()) {
      s_.take();
      return s_.fail("trailing characters");
    }
    return true;
  }

 private:
  Scanner& s_;
  C& c_;

  // A value is read in place, and only an array or an object costs a call: most values
  // are scalars, and a call per value was a good part of the reader's time.
  [[gnu::always_inline]] bool value(Slot slot, int depth) {
    const Token t = s_.peek();
    if (t == Token::End) return s_.fail("EOF while parsing a value");
    if (depth > kMaxDepth) {
      s_.take();
      return s_.fail("recursion limit exceeded");
    }
    switch (t) {
      case Token::Null:
        if (!s_.read_word(t)) return false;
        c_.null(slot, s_.pos());
        return true;
      case Token::True:
      case Token::False:
        if (!s_.read_word(t)) return false;
        c_.boolean(slot, t == Token::True, s_.pos());
        return true;
      case Token::String: {
        StringText text;
        if (!s_.read_string(c_.string_target(slot), text)) return false;
        c_.string(slot, text, s_.pos());
        return true;
      }
      case Token::Number: {
        NumberText number;
        if (!s_.read_number(number)) return false;
        c_.number(slot, number, s_.pos());
        return true;
      }
      case Token::BeginArray:
      case Token::BeginObject:
        return nested(t, slot, depth);
      default:
        s_.take();
        return s_.fail("expected value");
    }
  }

  // What differs between arrays and objects in their lists of items or members.
  struct List {
    Token close;
    const char* eof;       // the text ends inside the list
    const char* expected;  // neither a comma nor the closing bracket after an entry
  };
  static constexpr List kArray{Token::EndArray, "EOF while parsing a list", "expected `,` or `]`"};
  static constexpr List kObject{Token::EndObject, "EOF while parsing an object",
                                "expected `,` or `}`"};

  // After the opening bracket: whether the list is empty (`closed`).
  [[gnu::always_inline]] bool first(const List& list, bool& closed) {
    s_.skip_whitespace();
    if (s_.at_end()) return s_.fail(list.eof);
    closed = s_.peek() == list.close;
    return true;
  }

  // After an entry: the closing bracket (`closed`), or a comma and then the next entry,
  // which may not be the closing bracket.
  [[gnu::always_inline]] bool next(const List& list, bool& closed) {
    s_.skip_whitespace();
    const Token t = s_.peek();
    if (t == Token::End) return s_.fail(list.eof);
    closed = t == list.close;
    if (closed) return true;
    if (t != Token::ValueSeparator) {
      s_.take();
      return s_.fail(list.expected);
    }
    s_.step();
    s_.skip_whitespace();
    const Token after = s_.peek();
    if (after == Token::End) return s_.fail("EOF while parsing a value");
    if (after == list.close) {
      s_.take();
      return s_.fail("trailing comma");
    }
    return true;
  }

  [[gnu::noinline]] bool nested(Token t, Slot slot, int depth) {
    return t == Token::BeginArray ? array(slot, depth) : object(slot, depth);
  }

  [[gnu::always_inline]] bool array(Slot slot, int depth) {
    s_.step();  // '['
    const Slot a = c_.begin_array(slot, depth);
    bool closed = false;
    if (!first(kArray, closed)) return false;
    while (!closed)
      if (!value(c_.item(a), depth + 1) || !next(kArray, closed)) return false;
    s_.step();  // ']'
    c_.end_array(a, s_.offset() - 1, s_.pos());
    return true;
  }

  [[gnu::always_inline]] bool object(Slot slot, int depth) {
    const std::size_t open = s_.offset();
    s_.step();  // '{'
    const Slot o = c_.begin_object(slot, depth, open);
    bool closed = false;
    if (!first(kObject, closed)) return false;
    while (!closed) {
      if (s_.peek() != Token::String) {
        s_.take();
        return s_.fail("key must be a string");
      }
      StringText key;
      if (!s_.read_string(c_.key_target(o), key)) return false;
      const Slot m = c_.member(o, key, s_.pos());
      s_.skip_whitespace();
      if (s_.at_end()) return s_.fail(kObject.eof);
      if (s_.peek() != Token::NameSeparator) {
        s_.take();
        return s_.fail("expected `:`");
      }
      s_.step();
      s_.skip_whitespace();
      if (!value(m, depth + 1) || !next(kObject, closed)) return false;
    }
    s_.step();  // '}'
    c_.end_object(o, s_.offset() - 1, s_.pos());
    return true;
  }
};

// Reads `scanner`'s text as one value into `consumer`, starting at the slot `root`.
template <class C>
bool read(Scanner& scanner, C& consumer, typename C::Slot root) {
  return Grammar<C>(scanner, consumer).text(root);
}

}  // namespace velmora::json
