#include "velmora/json_reader.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "velmora/json_document.hpp"
#include "velmora/json_error_cases.hpp"

namespace {

using velmora::json::Document;
using velmora::json::Kind;
using velmora::json::parse;
using velmora::json::View;

// A document's values as a general JSON value, read through views only.
nlohmann::ordered_json view_json(const View& v) {
  switch (v.kind()) {
    case Kind::Array: {
      auto a = nlohmann::ordered_json::array();
      v.for_each_item([&](const View& item) { a.push_back(view_json(item)); });
      return a;
    }
    case Kind::Object: {
      auto o = nlohmann::ordered_json::object();
      v.for_each_member(
          [&](std::string_view k, const View& m) { o[std::string(k)] = view_json(m); });
      return o;
    }
    default:
      return velmora::json::to_json(v.scalar());
  }
}

TEST(JsonReader, KeepsIntegersAndFloatsApart) {
  struct Case {
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {"1", Kind::Integer},
      {"-1", Kind::Integer},
      {"0", Kind::Integer},
      {"1.0", Kind::Float},
      {"1e0", Kind::Float},
      {"1E+2", Kind::Float},
      {"-0.5", Kind::Float},
      {"18446744073709551615", Kind::Integer},
      {"18446744073709551616", Kind::Float},  // beyond 64 bits
      {"-9223372036854775808", Kind::Integer},
  };
  for (const auto& c : cases) {
    auto n = parse(c.text);
    ASSERT_TRUE(n.ok()) << c.text << ": " << n.error();
    EXPECT_EQ(n->kind, c.kind) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615")->u, 18446744073709551615ULL);
  EXPECT_EQ(parse("-9223372036854775808")->i, INT64_MIN);
  EXPECT_TRUE(parse("-1")->negative);
  EXPECT_FALSE(parse("-0")->negative);
}

TEST(JsonReader, KeepsMemberOrderAndDuplicates) {
  auto n = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(n.ok());
  ASSERT_EQ(n->members.size(), 3u);
  EXPECT_EQ(n->members[0].first, "b");
  EXPECT_EQ(n->members[1].first, "a");
  EXPECT_EQ(n->members[2].second.u, 3u);
  EXPECT_EQ(n->find("b")->u, 1u);
  EXPECT_EQ(n->find("zz"), nullptr);
}

TEST(JsonReader, DecodesStrings) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},     {R"("\n\t\r\b\f")", "\n\t\r\b\f"},
      {R"("\u00e9")", "\xC3\xA9"},          {R"("\ud83c\udfb5")", "\xF0\x9F\x8E\xB5"},
      {"\"\xE2\x82\xAC\"", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    auto n = parse(c.text);
    ASSERT_TRUE(n.ok()) << c.text << ": " << n.error();
    EXPECT_EQ(n->str, c.want) << c.text;
  }
}

// The table is shared with tabferry's head reader, which is built on the same grammar.
TEST(JsonReader, ErrorsNameLineAndColumn) {
  for (const auto& c : velmora::testing::json_error_cases()) {
    auto n = parse(c.text);
    ASSERT_FALSE(n.ok()) << c.text;
    EXPECT_EQ(n.error(), c.error) << "input: " << c.text;
    auto d = Document::read(c.text);
    ASSERT_FALSE(d.ok()) << c.text;
    EXPECT_EQ(d.error(), c.error) << "document, input: " << c.text;
  }
}

TEST(JsonReader, RefusesDeepNestingWithoutCrashing) {
  std::string deep(100000, '[');
  auto n = parse(deep);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), "recursion limit exceeded at line 1 column 130");
  EXPECT_EQ(Document::read(deep).error(), n.error());
  // 129 levels (the root and 128 below it) are read.
  std::string deepest = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(parse(deepest).ok());
  EXPECT_TRUE(Document::read(deepest).ok());
}

TEST(JsonReader, TypedReadersNameWhatTheyExpected) {
  struct Case {
    const char* text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {"4294967295", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
      {"null", "invalid type: null, expected u32 at line 1 column 4"},
      {"\"7\"", "invalid type: string \"7\", expected u32 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {"[]", "invalid type: sequence, expected u32 at line 1 column 2"},
      {"{}", "invalid type: map, expected u32 at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto n = parse(c.text);
    ASSERT_TRUE(n.ok()) << c.text;
    auto v = velmora::json::read_u32(*n);
    if (c.error.empty())
      EXPECT_TRUE(v.ok()) << c.text;
    else
      EXPECT_EQ(v.ok() ? std::string("ok") : v.error(), c.error) << c.text;
  }
}

TEST(JsonReader, ConvertsToGeneralValue) {
  auto n = parse(R"({"z":[1,-2,2.5,"s",null,true],"a":{}})");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(velmora::json::to_json(*n).dump(), R"({"z":[1,-2,2.5,"s",null,true],"a":{}})");
  // A repeated key keeps its first place and takes its last value.
  auto dup = parse(R"({"b":1,"a":{"x":1,"x":2},"b":3,"c":4,"b":5})");
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(velmora::json::to_json(*dup).dump(), R"({"b":5,"a":{"x":2},"c":4})");
}

// Valid texts read as nlohmann reads them, through the tree and through views alike.
TEST(JsonReader, ReadsValidTextsAsAGeneralLibraryDoes) {
  const char* cases[] = {
      "0",
      "-0",
      "[]",
      "{}",
      " [ 1 , -2 , 3.25 , -4e-2 , 1E3 , 18446744073709551615 , -9223372036854775808 ] ",
      R"({"a":{"b":[null,true,false,{"c":""}]},"d":"\u0041\u00e9\ud83c\udfb5\n\"\\\/"})",
      "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5 and a long tail of plain text\"",
      R"({"type":"media.tabs","payload":{"tabs":[{"tabId":1,"title":"x","rate":1.0}]}})",
      "[[[[[[]]]]],{\"\\u0000\":[{}]},\"\\t\"]",
      "\r\n\t{\"k\" :\n 5}\n",
      "[1e-400, 123456789012345678901234567890]",
  };
  for (const char* text : cases) {
    const auto want = nlohmann::ordered_json::parse(text);
    auto n = parse(text);
    ASSERT_TRUE(n.ok()) << text << ": " << n.error();
    EXPECT_EQ(velmora::json::to_json(*n), want) << text;
    auto d = Document::read(text);
    ASSERT_TRUE(d.ok()) << text << ": " << d.error();
    EXPECT_EQ(view_json(d->root()), want) << text;
    EXPECT_EQ(d->root().kind(), n->kind) << text;
  }
}

// Strings are scanned several bytes at a time: an escaped quote or backslash must be
// found wherever it falls in such a block, in keys and in values.
// A long string is scanned many bytes at a time: each byte the scan must stop at (a
// quote, a backslash, a control character, a byte of 0x80 or above) is found at every
// offset of its block, in the first block and in later ones, as a general library reads it.
TEST(JsonReader, FindsEverySpecialByteOfALongString) {
  const std::string specials[] = {"\"", "\\n", "\\u00e9", "\x01", "\x1f", "\xC3\xA9", "\xFF"};
  for (const auto& special : specials) {
    for (std::size_t k = 0; k < 200; ++k) {
      const std::string text =
          "[\"" + std::string(k, 'a') + special + std::string(200 - k, 'b') + "\"]";
      const auto want = nlohmann::json::parse(text, nullptr, false);
      auto n = parse(text);
      ASSERT_EQ(n.ok(), !want.is_discarded()) << k << " " << special;
      if (n.ok()) {
        EXPECT_EQ(n->items.at(0).str, want[0].get<std::string>()) << k << " " << special;
      }
    }
  }
}

TEST(JsonDocument, EscapesAtEveryPlaceOfAString) {
  std::string text = "{";
  for (std::size_t k = 0; k < 40; ++k) {
    const std::string pad(k, 'a');
    if (k) text += ',';
    text += "\"" + pad + R"(\"k":")" + pad + R"(\\",")" + pad + R"(\"\\\")" + pad + R"(":")" + pad +
            R"(",")" + pad + R"(-plain":[")" + pad + R"(\\\"",")" + pad + R"("])";
  }
  text += "}";
  const auto want = nlohmann::ordered_json::parse(text);
  auto d = Document::read(text);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(view_json(d->root()), want);
  // A raw control character, or a byte that is not UTF-8, is refused wherever it falls.
  for (std::size_t k = 0; k < 40; ++k) {
    for (const char bad : {'\x01', '\x1f', '\xff'}) {
      const std::string pad(k, 'a');
      const std::string text = "[\"" + pad + bad + pad + "\"]";
      EXPECT_FALSE(Document::read(text).ok()) << k << " " << int(bad);
    }
  }
}

TEST(JsonDocument, ViewsReadInPlace) {
  auto d = Document::read(R"( {"s":"a\"b","n":[1,[2,{"x":3}],4],"e":{},"u":"\u00e9"} )");
  ASSERT_TRUE(d.ok());
  const View root = d->root();
  EXPECT_EQ(root.raw(), R"({"s":"a\"b","n":[1,[2,{"x":3}],4],"e":{},"u":"\u00e9"})");
  EXPECT_EQ(root.size(), 4u);
  EXPECT_EQ(root.find("s")->string(), "a\"b");
  EXPECT_EQ(root.find("u")->string(), "\xC3\xA9");
  EXPECT_EQ(root.find("n")->size(), 3u);
  EXPECT_EQ(root.find("n")->raw(), R"([1,[2,{"x":3}],4])");
  EXPECT_EQ(root.find("e")->size(), 0u);
  EXPECT_FALSE(root.find("zz"));
  // Items after a nested array still find their own ends.
  std::vector<std::string> items;
  root.find("n")->for_each_item([&](const View& v) { items.emplace_back(v.raw()); });
  EXPECT_EQ(items, (std::vector<std::string>{"1", R"([2,{"x":3}])", "4"}));
  // Plain strings are read in place; escaped ones are decoded.
  std::string scratch;
  EXPECT_EQ(root.find("s")->string_in(scratch), "a\"b");
  auto pos = root.find("n")->end_pos();
  EXPECT_EQ(pos.line, 1u);
  EXPECT_EQ(pos.column, 34u);
  // Views stay valid when their document moves.
  Document moved = std::move(*d);
  EXPECT_EQ(root.find("s")->string(), "a\"b");
  EXPECT_EQ(View{}.kind(), Kind::Null);
}

TEST(JsonDocument, FindsTheFirstDuplicateKeyOfTheFirstObject) {
  struct Case {
    std::string text;
    std::optional<std::string> duplicate;
  };
  std::string wide = "{";
  for (int k = 0; k < 100; ++k) wide += "\"k" + std::to_string(k) + "\":0,";
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2})", std::nullopt},
      {R"({"a":1,"b":2,"b":3,"a":4})", "b"},
      {R"({"a":{"x":1,"x":2},"a":3})", "a"},  // the outer object opens first
      {R"([{"x":1},{"y":1,"y":2},{"z":1,"z":2}])", "y"},
      {R"({"a":1,"\u0061":2})", "a"},  // the same key written two ways
      {R"({"a":{"b":1},"c":{"b":1}})", std::nullopt},
      {wide + "\"k50\":1,\"k7\":1}", "k50"},
      {wide + "\"z\":1}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = Document::read(c.text, Document::Options{.find_duplicate_keys = true});
    ASSERT_TRUE(d.ok()) << c.text;
    EXPECT_EQ(d->duplicate_key(), c.duplicate) << c.text;
  }
  EXPECT_FALSE(Document::read(R"({"a":1,"a":2})")->duplicate_key());  // not asked for
}

// Mutations of valid documents must give a value or an error, never a crash or a hang,
// and the tree and the document agree on every one.
TEST(JsonReader, SurvivesMalformedInput) {
  const std::string seeds[] = {
      R"({"enabled":true,"rules":[{"app":"Spotify","mode":"track","backSeconds":null}]})",
      R"([true,15,30,600,[],"playingApp",5])",
      R"({"type":"media.tabs","payload":{"tabs":[{"title":"\u00e9\ud83c\udfb5","positionMs":1.5e3}]}})",
  };
  const char alphabet[] = "{}[]\",:\\u0123456789.eE+-ntrfalsue \n\t\x01\xC3\xA9\xFF";
  std::mt19937 rng(12345);
  int parsed = 0, refused = 0;
  for (const auto& seed : seeds) {
    for (int round = 0; round < 4000; ++round) {
      std::string s = seed;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        std::size_t at = rng() % s.size();
        switch (rng() % 4) {
          case 0:
            s.erase(at, 1);
            break;
          case 1:
            s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
            break;
          case 2:
            s[at] = alphabet[rng() % (sizeof alphabet - 1)];
            break;
          case 3:
            s.resize(at);
            break;
        }
      }
      auto n = parse(s);
      auto d = Document::read(s);
      ASSERT_EQ(n.ok(), d.ok()) << s;
      if (n.ok()) {
        ++parsed;
        EXPECT_EQ(velmora::json::to_json(*n), view_json(d->root())) << s;
      } else {
        ++refused;
        EXPECT_EQ(n.error(), d.error()) << s;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(parsed + refused, 0);
}

}  // namespace
