#include "velmora/json_reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using velmora::json::Kind;
using velmora::json::parse;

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

TEST(JsonReader, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nope", "expected ident at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto n = parse(c.text);
    ASSERT_FALSE(n.ok()) << c.text;
    EXPECT_EQ(n.error(), c.error) << "input: " << c.text;
  }
}

TEST(JsonReader, RefusesDeepNestingWithoutCrashing) {
  std::string deep(100000, '[');
  auto n = parse(deep);
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().find("recursion limit exceeded"), std::string::npos);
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

// Mutations of valid documents must give a value or an error, never a crash or a hang.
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
      if (n.ok())
        ++parsed;
      else
        ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(parsed + refused, 0);
}

}  // namespace
