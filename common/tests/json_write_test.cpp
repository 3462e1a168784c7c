#include "velmora/json_write.hpp"

#include <gtest/gtest.h>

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

}  // namespace
