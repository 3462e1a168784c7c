/*
 * Tests how command arguments are decoded from JSON before any command runs. decode_control turns
 * a tagged object or an array into an engine::Control. CommandArgs::open checks an argument map
 * against the command's declared keys, and its typed readers then check each value's type. Every
 * refusal is compared as exact text, so the wording of each message is pinned by these tests.
 */
#include <gtest/gtest.h>

#include "app/commands/command_args.hpp"

namespace tunedock::app {
namespace {

// Records a failure for text that does not parse and hands back a default Node, so the test goes
// on and fails at the decoder instead of dereferencing a failed result.
velmora::json::Node parse(const std::string& text) {
  auto n = velmora::json::parse(text);
  EXPECT_TRUE(n.ok()) << text;
  return n.ok() ? *n : velmora::json::Node{};
}

// One row of the decoder table; error is only read when decoded is empty.
struct ControlCase {
  const char* json;
  std::optional<engine::Control> decoded;  // nullopt: refused with `error`
  const char* error;
};

// Defaults of position 0 and rate 1.0 are what the decoder must leave in fields a variant does not
// carry. So {"type":"next","positionMs":5} must decode with position 0, the stray field ignored.
engine::Control make(engine::Control::Type t, std::uint64_t pos = 0, double rate = 1.0) {
  return engine::Control{t, pos, rate};
}

// The nine accepted type names, in the order the unknown-variant error lists them, compared
// character for character.
constexpr const char* kVariantList =
    "one of `playPause`, `next`, `previous`, `back`, `forward`, `seekTo`, `setRate`, `focus`, "
    "`select`";

class DecodeControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(DecodeControl, DecodesOrRefusesWithTheDecodersText) {
  const auto& c = GetParam();
  // The decoder gets whatever parse produced, including the default Node for unparsable text.
  auto r = decode_control(parse(c.json));
  if (c.decoded) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->type, c.decoded->type);
    EXPECT_EQ(r->position_ms, c.decoded->position_ms);
    EXPECT_EQ(r->rate, c.decoded->rate);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Two forms are accepted. One is an object tagged by `type`, whose extra fields are ignored. The
// other is an array whose first element is the type, followed by that variant's fields in order.
// An empty object or array reports the missing tag, and a too-short array reports the count of
// fields after the tag. An integer rate such as 2 is taken as f64, but a position must be a
// non-negative integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeControl,
    ::testing::Values(
        ControlCase{R"({"type":"playPause"})", make(engine::Control::Type::PlayPause), ""},
        ControlCase{R"({"type":"next","positionMs":5})", make(engine::Control::Type::Next), ""},
        ControlCase{R"({"type":"select","extra":[1,2]})", make(engine::Control::Type::Select), ""},
        ControlCase{R"({"type":"seekTo","positionMs":90000})",
                    make(engine::Control::Type::SeekTo, 90000), ""},
        ControlCase{R"({"type":"setRate","rate":2})", make(engine::Control::Type::SetRate, 0, 2.0),
                    ""},
        ControlCase{R"({"type":"setRate","rate":0.75})",
                    make(engine::Control::Type::SetRate, 0, 0.75), ""},
        ControlCase{R"(["seekTo", 1000])", make(engine::Control::Type::SeekTo, 1000), ""},
        ControlCase{R"(["focus"])", make(engine::Control::Type::Focus), ""},
        ControlCase{R"("next")", std::nullopt,
                    "invalid type: string \"next\", expected internally tagged enum Control"},
        ControlCase{R"(null)", std::nullopt,
                    "invalid type: null, expected internally tagged enum Control"},
        ControlCase{R"({})", std::nullopt, "missing field `type`"},
        ControlCase{R"([])", std::nullopt, "missing field `type`"},
        ControlCase{R"({"type":3})", std::nullopt,
                    "invalid type: integer `3`, expected variant identifier"},
        ControlCase{R"({"type":"seekTo"})", std::nullopt, "missing field `positionMs`"},
        ControlCase{R"({"type":"seekTo","positionMs":-1})", std::nullopt,
                    "invalid value: integer `-1`, expected u64"},
        ControlCase{R"({"type":"seekTo","positionMs":90000.5})", std::nullopt,
                    "invalid type: floating point `90000.5`, expected u64"},
        ControlCase{R"({"type":"seekTo","positionMs":"90000"})", std::nullopt,
                    "invalid type: string \"90000\", expected u64"},
        ControlCase{R"({"type":"setRate"})", std::nullopt, "missing field `rate`"},
        ControlCase{R"({"type":"setRate","rate":true})", std::nullopt,
                    "invalid type: boolean `true`, expected f64"},
        ControlCase{R"(["seekTo"])", std::nullopt,
                    "invalid length 0, expected struct variant Control::SeekTo with 1 element"},
        ControlCase{R"(["setRate"])", std::nullopt,
                    "invalid length 0, expected struct variant Control::SetRate with 1 element"}));

// Type names are matched case-sensitively, so `Next` is as unknown as `stop`.
TEST(DecodeControlUnknown, NamesTheValueAndListsTheNineTypes) {
  for (const char* type : {"stop", "Next"}) {
    // Builds {"type":"stop"} and {"type":"Next"} by concatenation.
    auto r = decode_control(parse(std::string(R"({"type":")") + type + "\"}"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("unknown variant `") + type + "`, expected " + kVariantList);
  }
}

// A float written with a fraction part is a float even when it is whole.
TEST(DecodeControlWholeFloat, IsNotAPosition) {
  auto r = decode_control(parse(R"({"type":"seekTo","positionMs":90000.0})"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("expected u64"), std::string::npos) << r.error();
  // rfind with a start position of 0 can only match at the front, so this checks that the error
  // begins with the prefix.
  EXPECT_EQ(r.error().rfind("invalid type: floating point", 0), 0u) << r.error();
}

using shell::ArgType;

struct ArgsCase {
  const char* args;
  shell::ArgList accepted;
  const char* error;  // empty: accepted
};

class OpenArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(OpenArgs, RefusesWhatTheCommandDoesNotTake) {
  const auto& c = GetParam();
  auto n = parse(c.args);
  auto r = CommandArgs::open("cmd", n, c.accepted);
  // An empty error string marks a case that must open.
  if (*c.error == '\0') {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Undeclared keys are refused by name, and a key repeated in the object is refused even though its
// type fits. A non-object is refused under the key name `args`.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenArgs,
    ::testing::Values(
        ArgsCase{"{}", {}, ""},
        ArgsCase{
            R"({"id":"a","volume":1})", {{"id", ArgType::Text}, {"volume", ArgType::Float32}}, ""},
        ArgsCase{R"({"x":1})", {}, "invalid args `x` for command `cmd`: command cmd has no key x"},
        ArgsCase{R"({"id":"a","id":"b"})",
                 {{"id", ArgType::Text}},
                 "invalid args `id` for command `cmd`: command cmd got key id twice"},
        ArgsCase{"[]",
                 {},
                 "invalid args `args` for command `cmd`: invalid type: sequence, "
                 "expected a map of arguments"}));

TEST(ReadArgs, EachTypeRefusesTheOthersAndNamesTheKey) {
  // open must succeed here, because the map's only key is declared; the refusal has to come from
  // the reader. That is why a missing required key, a wrong value type, or reading a Text key as a
  // boolean are all reported only when read.
  auto check = [](const char* args, ArgType type, auto read, const char* want) {
    auto n = parse(args);
    auto a = CommandArgs::open("cmd", n, {{"k", type}});
    ASSERT_TRUE(a.ok());
    auto r = read(*a);
    ASSERT_FALSE(r.ok()) << args;
    EXPECT_EQ(r.error(), want);
  };
  auto str = [](const CommandArgs& a) { return a.string("k"); };
  auto boolean = [](const CommandArgs& a) { return a.boolean("k"); };
  auto f64 = [](const CommandArgs& a) { return a.f64("k"); };
  auto f32 = [](const CommandArgs& a) { return a.f32("k"); };
  check("{}", ArgType::Text, str,
        "invalid args `k` for command `cmd`: command cmd missing required key k");
  check(R"({"k":1})", ArgType::Text, str,
        "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a string");
  check(R"({"k":"true"})", ArgType::Boolean, boolean,
        "invalid args `k` for command `cmd`: invalid type: string \"true\", expected a boolean");
  check(R"({"k":null})", ArgType::Number, f64,
        "invalid args `k` for command `cmd`: invalid type: null, expected f64");
  check(R"({"k":"0.5"})", ArgType::Float32, f32,
        "invalid args `k` for command `cmd`: invalid type: string \"0.5\", expected f32");
  // A handler reading a key otherwise than its declaration says is refused on every call,
  // so the dispatch tests find it.
  check(R"({"k":"x"})", ArgType::Text, boolean,
        "invalid args `k` for command `cmd`: command cmd declares no key k of this type");
}

// Float32 and Number keys accept integers. f32 narrows doubles to float, overflowing to a signed
// infinity rather than being refused.
TEST(ReadArgs, NumbersAcceptIntegersAndNarrowToFloat) {
  const shell::ArgList floats{{"a", ArgType::Float32}, {"b", ArgType::Float32}};
  auto n = parse(R"({"a":1,"b":0.1,"c":1e300,"d":-7})");
  auto a = CommandArgs::open("cmd", n, floats);
  // open refuses the whole map when any key is undeclared, here c and d. The readers are therefore
  // tried on a second map holding only a and b.
  ASSERT_FALSE(a.ok());  // c and d are not taken
  auto all = parse(R"({"a":1,"b":0.1})");
  auto args = CommandArgs::open("cmd", all, floats);
  ASSERT_TRUE(args.ok());
  // Integer 1 reads as 1.0f.
  EXPECT_EQ(*args->f32("a"), 1.0f);
  // 0.1 is narrowed to the nearest float, so it equals 0.1f rather than the double 0.1.
  EXPECT_EQ(*args->f32("b"), 0.1f);
  auto b_only = parse(R"({"b":0.1})");
  // A Number key keeps the full double, so the same text reads back as exactly 0.1.
  EXPECT_EQ(*CommandArgs::open("cmd", b_only, {{"b", ArgType::Number}})->f64("b"), 0.1);
  auto big = parse(R"({"a":1e300,"b":-1e300})");
  auto bargs = CommandArgs::open("cmd", big, floats);
  // Narrowing keeps the sign: 1e300 reads as +inf and -1e300 as -inf.
  EXPECT_TRUE(std::isinf(*bargs->f32("a")) && *bargs->f32("a") > 0);
  EXPECT_TRUE(std::isinf(*bargs->f32("b")) && *bargs->f32("b") < 0);
}

}  // namespace
}  // namespace tunedock::app
