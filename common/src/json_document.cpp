// The in-place document: the grammar's consumer that records where each array and object
// ends (and, when asked, the first duplicate key), and the views that read values in the
// text afterwards.

#include "velmora/json_document.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

#include "json_internal.hpp"
#include "velmora/json_grammar.hpp"

namespace velmora::json {

namespace detail {

struct ContainerEnd {
  std::uint32_t close = 0;  // offset of the closing bracket
  std::uint32_t next = 0;   // ordinal of the first array or object after it
};

struct DocData {
  std::string text;
  std::vector<ContainerEnd> ends;  // in the order the arrays and objects open
  std::optional<std::string> duplicate;
};

}  // namespace detail

namespace {

using detail::ContainerEnd;

// The number of '[' and '{' bytes, eight at a time: a byte-by-byte count cost as much as
// the whole reading of a text.
std::size_t count_openings(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // '[' is '{' without its 0x20 bit.
    const std::uint64_t hit = bytes_equal(load8(text.data() + i) | 0x2020202020202020ULL, '{');
    n += static_cast<std::size_t>(((hit >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i)
    if ((text[i] | 0x20) == '{') ++n;
  return n;
}

// An array or object being read.
struct ContainerSlot {
  std::uint32_t ord = 0;    // its ordinal
  int depth = 0;            // its depth
  std::uint32_t start = 0;  // an object's opening offset
};

// The first key given twice in one object, of the object that opens first.
class DuplicateKeys {
 public:
  void open(int depth) {
    if (keys_.size() <= static_cast<std::size_t>(depth)) keys_.resize(depth + 1);
  }
  void key(int depth, const StringText& key) {
    std::string_view k = key.body;
    if (key.escaped) {
      auto& d = decoded_.emplace_back();
      Scanner::decode(k, d);
      k = d;
    }
    keys_[depth].push_back(k);
  }
  // The object's first key given twice: the earliest member whose key came before.
  void close(int depth, std::uint32_t start) {
    auto& keys = keys_[depth];
    const std::string_view* found = nullptr;
    constexpr std::size_t kSmall = 24;
    if (keys.size() <= kSmall) {
      // Equal keys share a bit of this mask, so only a key whose bit is taken already is
      // compared with the keys before it.
      std::uint64_t seen = 0;
      for (std::size_t a = 0; a < keys.size() && !found; ++a) {
        const std::string_view k = keys[a];
        const unsigned bit = (static_cast<unsigned>(k.size()) * 31u +
                              (k.empty() ? 0u
                                         : static_cast<unsigned char>(k.front()) * 7u +
                                               static_cast<unsigned char>(k.back()))) &
                             63u;
        if (!(seen & (std::uint64_t{1} << bit))) {
          seen |= std::uint64_t{1} << bit;
          continue;
        }
        for (std::size_t b = 0; b < a; ++b)
          if (k == keys[b]) {
            found = &keys[a];
            break;
          }
      }
    } else {
      std::vector<std::uint32_t> order(keys.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
      std::size_t best = keys.size();
      for (std::size_t k = 1; k < order.size(); ++k) {
        // In each run of equal keys the second is the earliest repeat of that key.
        if (keys[order[k]] == keys[order[k - 1]] && (k < 2 || keys[order[k - 2]] != keys[order[k]]))
          best = std::min<std::size_t>(best, order[k]);
      }
      if (best < keys.size()) found = &keys[best];
    }
    // Objects are met depth first in the order they open: the earliest opening wins.
    if (found && (!first_ || start < first_at_)) {
      first_ = std::string(*found);
      first_at_ = start;
    }
    keys.clear();
  }
  std::optional<std::string>& first() { return first_; }

 private:
  // Keys of the objects open at each depth (views into the text, or into `decoded_`).
  std::vector<std::vector<std::string_view>> keys_;
  std::deque<std::string> decoded_;
  std::optional<std::string> first_;
  std::uint32_t first_at_ = 0;
};

class DocumentReader : public Consumer<ContainerSlot> {
 public:
  DocumentReader(std::string_view text, bool find_duplicates) : track_(find_duplicates) {
    // Reserved to the brackets' count (an upper bound) so the table never grows by copying.
    ends_.reserve(count_openings(text));
  }

  ContainerSlot begin_array(ContainerSlot, int depth) { return open(depth, 0); }
  void end_array(ContainerSlot a, std::size_t close, Pos) { this->close(a, close); }
  ContainerSlot begin_object(ContainerSlot, int depth, std::size_t open_at) {
    if (track_) duplicates_.open(depth);
    return open(depth, static_cast<std::uint32_t>(open_at));
  }
  ContainerSlot member(ContainerSlot o, const StringText& key, Pos) {
    if (track_) duplicates_.key(o.depth, key);
    return {};
  }
  void end_object(ContainerSlot o, std::size_t close_at, Pos) {
    close(o, close_at);
    if (track_) duplicates_.close(o.depth, o.start);
  }

  std::vector<ContainerEnd>& ends() { return ends_; }
  std::optional<std::string>& duplicate() { return duplicates_.first(); }

 private:
  ContainerSlot open(int depth, std::uint32_t start) {
    ends_.push_back({});
    return {static_cast<std::uint32_t>(ends_.size() - 1), depth, start};
  }
  void close(ContainerSlot c, std::size_t close_at) {
    ends_[c.ord].close = static_cast<std::uint32_t>(close_at);
    ends_[c.ord].next = static_cast<std::uint32_t>(ends_.size());
  }

  bool track_;
  std::vector<ContainerEnd> ends_;
  DuplicateKeys duplicates_;
};

}  // namespace

Expected<Document> Document::read(std::string_view text, Options options) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return Error{"document too large"};
  Scanner scanner(text, valid_utf8(text));
  DocumentReader reader(text, options.find_duplicate_keys);
  if (!json::read(scanner, reader, {})) return Error{scanner.take_error()};
  auto d = std::make_unique<detail::DocData>();
  d->text.assign(text);
  d->ends = std::move(reader.ends());
  d->ends.shrink_to_fit();
  d->duplicate = std::move(reader.duplicate());
  return Document(std::move(d));
}

Document::Document(std::unique_ptr<detail::DocData> d) : d_(std::move(d)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

View Document::root() const {
  return View(d_.get(), static_cast<std::uint32_t>(skip_whitespace(d_->text, 0)), 0);
}

const std::optional<std::string>& Document::duplicate_key() const {
  return d_->duplicate;
}

namespace {

bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The next '"' from `i`, noting in `escape` whether a backslash came before it.
std::size_t next_quote(const std::string& t, std::size_t i, bool& escape) {
  // Strings are short: eight bytes at a time in place beats a library call per string.
  for (; i + 8 <= t.size(); i += 8) {
    const std::uint64_t w = load8(t.data() + i);
    const std::uint64_t slashes = bytes_equal(w, '\\');
    if (const std::uint64_t hit = bytes_equal(w, '"')) {
      escape |= (slashes & ((hit & (~hit + 1)) - 1)) != 0;  // those below the first quote
      return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
    }
    escape |= slashes != 0;
  }
  for (; t[i] != '"'; ++i) escape |= t[i] == '\\';
  return i;
}

// Whether a string body has an escape, eight bytes at a time.
bool has_backslash(std::string_view body) {
  std::size_t i = 0;
  for (; i + 8 <= body.size(); i += 8)
    if (bytes_equal(load8(body.data() + i), '\\')) return true;
  for (; i < body.size(); ++i)
    if (body[i] == '\\') return true;
  return false;
}

// Offset just past the closing quote of the string whose opening quote is at `at`.
struct StringEnd {
  std::uint32_t end;  // just past the closing quote
  bool escape;        // the body has a backslash
};

StringEnd string_end(const std::string& t, std::uint32_t at) {
  std::size_t i = at + 1;
  bool escape = false;
  for (;;) {
    const std::size_t qi = next_quote(t, i, escape);
    std::size_t bs = 0;
    while (qi - bs > at + 1 && t[qi - bs - 1] == '\\') ++bs;
    if (bs % 2 == 0) return {static_cast<std::uint32_t>(qi + 1), escape};
    i = qi + 1;
  }
}

std::uint32_t skip_ws(const std::string& t, std::uint32_t at) {
  return static_cast<std::uint32_t>(skip_whitespace(t, at));
}

}  // namespace

Kind View::kind() const {
  if (!d_) return Kind::Null;
  const std::string& t = d_->text;
  switch (t[at_]) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      return scalar().kind;
  }
}

std::uint32_t View::end_offset() const {
  if (end_) return end_;
  const std::string& t = d_->text;
  switch (t[at_]) {
    case 'n':
    case 't':
      return at_ + 4;
    case 'f':
      return at_ + 5;
    case '"':
      return string_end(t, at_).end;
    case '[':
    case '{':
      return d_->ends[ord_].close + 1;
    default: {
      std::uint32_t e = at_;
      while (e < t.size() && number_char(t[e])) ++e;
      return e;
    }
  }
}

std::string_view View::raw() const {
  if (!d_) return "null";
  return std::string_view(d_->text).substr(at_, end_offset() - at_);
}

std::string View::string() const {
  std::string scratch;
  std::string_view s = string_in(scratch);
  if (s.data() == scratch.data()) return scratch;
  return std::string(s);
}

std::string_view View::string_in(std::string& scratch) const {
  const std::string_view r = raw();
  const std::string_view body = r.substr(1, r.size() - 2);
  if (plain_ || !has_backslash(body)) return body;
  Scanner::decode(body, scratch);
  return scratch;
}

Node View::scalar() const {
  Node n;
  scalar_into(n);
  return n;
}

void View::scalar_into(Node& n) const {
  n.kind = Kind::Null;
  n.boolean = false;
  n.negative = false;
  n.u = 0;
  n.i = 0;
  n.f = 0;
  n.str.clear();
  if (!d_) return;
  const std::string_view r = raw();
  switch (r[0]) {
    case 'n':
      break;
    case 't':
    case 'f':
      n.kind = Kind::Bool;
      n.boolean = r[0] == 't';
      break;
    case '"': {
      n.kind = Kind::String;
      const std::string_view s = string_in(n.str);
      if (s.data() != n.str.data()) n.str.assign(s);
      break;
    }
    case '[':
      n.kind = Kind::Array;
      break;
    case '{':
      n.kind = Kind::Object;
      break;
    default: {
      // Read as an integer first: a fraction or exponent stops that reading short, and
      // then the text is read as a float, as it would have been.
      number_value(r, r[0] == '-', false, n);
      break;
    }
  }
}

Pos View::end_pos() const {
  if (!d_) return Pos{};
  const std::string& t = d_->text;
  const std::size_t past = end_offset();
  Pos p;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < past; ++k) {
    if (t[k] == '\n') {
      ++p.line;
      line_start = k + 1;
    }
  }
  p.column = past - line_start;
  return p;
}

View::Walk View::children() const {
  Walk w;
  if (!d_) return w;
  const std::string& t = d_->text;
  if (t[at_] != '[' && t[at_] != '{') return w;
  w.at = skip_ws(t, at_ + 1);
  w.ord = ord_ + 1;
  w.done = t[w.at] == ']' || t[w.at] == '}';
  return w;
}

View View::current(const Walk& w) const {
  View v(d_, w.at, w.ord);
  if (d_->text[w.at] == '"') {
    const auto [end, escape] = string_end(d_->text, w.at);
    v.end_ = end;
    v.plain_ = !escape;
  } else {
    v.end_ = v.end_offset();
  }
  return v;
}

void View::next(Walk& w, const View& v) const {
  const std::string& t = d_->text;
  const char c0 = t[v.at_];
  w.ord = (c0 == '[' || c0 == '{') ? d_->ends[v.ord_].next : v.ord_;
  std::uint32_t at = skip_ws(t, v.end_offset());
  if (t[at] == ',') {
    w.at = skip_ws(t, at + 1);
  } else {
    w.done = true;
  }
}

std::string_view View::read_key(Walk& w, std::string& scratch) const {
  const std::string& t = d_->text;
  const auto [end, escape] = string_end(t, w.at);
  const std::string_view body = std::string_view(t).substr(w.at + 1, end - w.at - 2);
  std::uint32_t at = skip_ws(t, end);
  w.at = skip_ws(t, at + 1);  // past the colon
  if (!escape) return body;
  Scanner::decode(body, scratch);
  return scratch;
}

std::size_t View::size() const {
  std::size_t n = 0;
  std::string scratch;
  const bool object = d_ && d_->text[at_] == '{';
  Walk w = children();
  while (!w.done) {
    if (object) read_key(w, scratch);
    View v = current(w);
    ++n;
    next(w, v);
  }
  return n;
}

std::optional<View> View::find(std::string_view key) const {
  std::string scratch;
  Walk w = children();
  while (!w.done) {
    const std::string_view k = read_key(w, scratch);
    View v = current(w);
    if (k == key) return v;
    next(w, v);
  }
  return std::nullopt;
}

}  // namespace velmora::json
