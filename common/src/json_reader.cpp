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

const Node* Node::find(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

std::string at(Pos p) {
  return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

namespace {

// Deep documents are refused instead of exhausting the stack.
constexpr int kMaxDepth = 128;

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  Expected<Node> run() {
    skip_ws();
    Node root;
    if (!value(root, 0)) return Error{err_};
    skip_ws();
    if (i_ < t_.size()) {
      advance();
      return fail_here("trailing characters");
    }
    return root;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  Pos pos_;  // position of the last consumed byte
  std::string err_;

  bool eof() const { return i_ >= t_.size(); }
  char peek() const { return t_[i_]; }
  char advance() {
    char c = t_[i_++];
    if (c == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    return c;
  }
  void skip_ws() {
    while (!eof()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        advance();
      else
        break;
    }
  }
  Error fail_here(std::string_view msg) {
    err_ = std::string(msg) + at(pos_);
    return Error{err_};
  }
  bool fail(std::string_view msg) {
    fail_here(msg);
    return false;
  }

  bool value(Node& out, int depth) {
    if (eof()) return fail("EOF while parsing a value");
    if (depth > kMaxDepth) {
      advance();
      return fail("recursion limit exceeded");
    }
    char c = peek();
    switch (c) {
      case 'n':
        return literal("null", out, Kind::Null, false);
      case 't':
        return literal("true", out, Kind::Bool, true);
      case 'f':
        return literal("false", out, Kind::Bool, false);
      case '"':
        advance();
        out.kind = Kind::String;
        if (!string_body(out.str)) return false;
        out.end = pos_;
        return true;
      case '[':
        advance();
        return array(out, depth);
      case '{':
        advance();
        return object(out, depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        advance();
        return fail("expected value");
    }
  }

  bool literal(std::string_view word, Node& out, Kind k, bool b) {
    for (char w : word) {
      if (eof()) return fail("EOF while parsing a value");
      if (peek() != w) {
        advance();
        return fail("expected ident");
      }
      advance();
    }
    out.kind = k;
    out.boolean = b;
    out.end = pos_;
    return true;
  }

  bool number(Node& out) {
    std::size_t start = i_;
    bool neg = false;
    bool is_float = false;
    if (peek() == '-') {
      neg = true;
      advance();
    }
    if (eof()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      if (!eof() && peek() >= '0' && peek() <= '9') {
        advance();
        return fail("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    if (!eof() && peek() == '.') {
      is_float = true;
      advance();
      if (eof()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (eof()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view lit = t_.substr(start, i_ - start);
    out.end = pos_;
    if (!is_float) {
      if (neg) {
        std::int64_t v = 0;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) {
          out.kind = Kind::Integer;
          out.negative = v < 0;
          if (v < 0)
            out.i = v;
          else
            out.u = 0;  // "-0"
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) {
          out.kind = Kind::Integer;
          out.u = v;
          return true;
        }
      }
      // Integers beyond 64 bits are read as floats.
    }
    std::string buf(lit);
    char* endp = nullptr;
    double d = std::strtod(buf.c_str(), &endp);
    if (!std::isfinite(d)) return fail("number out of range");
    out.kind = Kind::Float;
    out.f = d;
    return true;
  }

  static void put_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return fail("EOF while parsing a string");
      char c = advance();
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return true;
  }

  // Length of the UTF-8 sequence starting at i_, or 0 when it is not valid UTF-8.
  std::size_t utf8_len() const {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t_[i_ + k]); };
    unsigned char c = b(0);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    } else {
      return 0;
    }
    if (i_ + n > t_.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return 0;
    return n;
  }

  bool string_body(std::string& s) {
    for (;;) {
      if (eof()) return fail("EOF while parsing a string");
      char c = peek();
      if (c == '"') {
        advance();
        return true;
      }
      if (c == '\\') {
        advance();
        if (eof()) return fail("EOF while parsing a string");
        char e = advance();
        switch (e) {
          case '"':
            s += '"';
            break;
          case '\\':
            s += '\\';
            break;
          case '/':
            s += '/';
            break;
          case 'b':
            s += '\b';
            break;
          case 'f':
            s += '\f';
            break;
          case 'n':
            s += '\n';
            break;
          case 'r':
            s += '\r';
            break;
          case 't':
            s += '\t';
            break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (eof()) return fail("EOF while parsing a string");
              if (peek() != '\\') return fail("unexpected end of hex escape");
              advance();
              if (eof()) return fail("EOF while parsing a string");
              if (advance() != 'u') return fail("unexpected end of hex escape");
              std::uint32_t lo = 0;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            put_utf8(s, cp);
            break;
          }
          default:
            return fail("invalid escape");
        }
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        advance();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      std::size_t n = utf8_len();
      if (n == 0) {
        advance();
        return fail("invalid unicode code point");
      }
      s.append(t_.substr(i_, n));
      for (std::size_t k = 0; k < n; ++k) advance();
    }
  }

  bool array(Node& out, int depth) {
    out.kind = Kind::Array;
    skip_ws();
    if (eof()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      out.end = pos_;
      return true;
    }
    for (;;) {
      Node item;
      if (!value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      skip_ws();
      if (eof()) return fail("EOF while parsing a list");
      char c = advance();
      if (c == ']') break;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      if (eof()) return fail("EOF while parsing a value");
      if (peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
    out.end = pos_;
    return true;
  }

  bool object(Node& out, int depth) {
    out.kind = Kind::Object;
    skip_ws();
    if (eof()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      out.end = pos_;
      return true;
    }
    for (;;) {
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      advance();
      std::string key;
      if (!string_body(key)) return false;
      Pos key_end = pos_;
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (advance() != ':') return fail("expected `:`");
      skip_ws();
      Node v;
      if (!value(v, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(v));
      out.key_ends.push_back(key_end);
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      char c = advance();
      if (c == '}') break;
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (eof()) return fail("EOF while parsing a value");
      if (peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
    out.end = pos_;
    return true;
  }
};

std::string format_float(double d) {
  nlohmann::json j = d;
  std::string s = j.dump();
  return s;
}

}  // namespace

Expected<Node> parse(std::string_view text) {
  return Parser(text).run();
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return n.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      return "integer `" + (n.negative ? std::to_string(n.i) : std::to_string(n.u)) + "`";
    case Kind::Float:
      return "floating point `" + format_float(n.f) + "`";
    case Kind::String:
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
  if (n.negative) return Error{"invalid value: " + describe(n) + ", expected u64" + at(n.end)};
  return n.u;
}

Expected<std::uint32_t> read_u32(const Node& n) {
  if (n.kind != Kind::Integer) return invalid_type(n, "u32");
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
