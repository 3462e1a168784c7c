/*
 * Checks the writer helpers that sit on top of nlohmann values: pretty and compact text, key
 * order, how doubles and odd strings come out, and shortest_double's widening of a float. Each
 * test builds a value, writes it and compares the exact text.
 */
#include "velmora/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonWrite, PrettyUsesTwoSpacesAndNoFinalLineBreak) {
  ordered_json v;
  v["b"] = 1;
  v["a"] = ordered_json::array();
  v["c"] = ordered_json::array({nullptr, ordered_json::object()});
  EXPECT_EQ(velmora::json::pretty(v),
            "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": [\n    null,\n    {}\n  ]\n}");
}

// An ordered_json keeps the order keys were set in, while a plain json sorts them by byte, so
// "Alpha" (0x41) and "_" (0x5F) come before "alpha" (0x61).
TEST(JsonWrite, KeyOrderIsRecordOrderOrByteOrder) {
  ordered_json rec;
  rec["zeta"] = 1;
  rec["Alpha"] = 2;
  rec["alpha"] = 3;
  EXPECT_EQ(velmora::json::compact(rec), R"({"zeta":1,"Alpha":2,"alpha":3})");
  json sorted = json::parse(R"({"zeta":1,"alpha":3,"Alpha":2,"_":0})");
  EXPECT_EQ(velmora::json::compact(sorted), R"({"Alpha":2,"_":0,"alpha":3,"zeta":1})");
}

TEST(JsonWrite, FloatsAndOddStrings) {
  // A whole double keeps its ".0", so it is not written the same way as an integer.
  EXPECT_EQ(velmora::json::compact(ordered_json(1.0)), "1.0");
  EXPECT_EQ(velmora::json::compact(ordered_json(0.25)), "0.25");
  EXPECT_EQ(velmora::json::compact(
                velmora::json::finite_or_null(std::numeric_limits<double>::infinity())),
            "null");
  EXPECT_EQ(velmora::json::compact(velmora::json::finite_or_null(std::nan(""))), "null");
  EXPECT_EQ(velmora::json::compact(ordered_json("a\"\n\x01")), R"("a\"\n\u0001")");
  // Invalid UTF-8 must not abort the write.
  EXPECT_NO_THROW(
      velmora::json::compact(ordered_json(std::string("\xFF"
                                                      "ok"))));
}

TEST(JsonWrite, ShortestDoubleWritesAFloatAsItsShortestDecimal) {
  struct Case {
    float in;
    double out;
    const char* written;
  };
  const Case cases[] = {
      {0.5f, 0.5, "0.5"},       {0.1f, 0.1, "0.1"},     {0.45f, 0.45, "0.45"},
      {0.333f, 0.333, "0.333"}, {1.0f, 1.0, "1.0"},     {0.0f, 0.0, "0.0"},
      {-0.57f, -0.57, "-0.57"}, {1e-7f, 1e-7, "1e-07"}, {3e38f, 3e38, "3e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(velmora::json::shortest_double(c.in), c.out);
    EXPECT_EQ(velmora::json::compact(ordered_json(velmora::json::shortest_double(c.in))),
              c.written);
  }
  // Not finite: the same value, which the writer turns into null.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(velmora::json::shortest_double(inf), std::numeric_limits<double>::infinity());
  EXPECT_EQ(velmora::json::shortest_double(-inf), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(velmora::json::shortest_double(std::nanf(""))));
}

}  // namespace
