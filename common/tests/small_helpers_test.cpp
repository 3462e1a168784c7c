/*
 * Unit tests for small shared helpers: a self-removing temporary directory, error text for
 * platform and OS codes, file-time and calendar conversion, saturating arithmetic,
 * control-character escaping, UTF-8 validation and trimming, and Base64. Each test calls a helper
 * with fixed inputs and compares the exact output, so any change to an output format breaks them.
 * The resumed UTF-8 check is the exception: it is compared against the whole-text check over every
 * start point, not against fixed answers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <limits>

#include "velmora/os_error.hpp"
#include "velmora/platform_error.hpp"
#include "velmora/saturating.hpp"
#include "velmora/testing.hpp"
#include "velmora/text.hpp"
#include "velmora/time.hpp"

namespace {

// The scoped TempDir leaves sub with read and execute permission but no write permission, so its
// entries can't be removed by a plain delete. The test still requires the directory to vanish. It
// also requires that the file reached through sub/link keeps its owner-read-only permissions, so
// cleanup must not act through a link.
TEST(TempDir, RemovesItselfButLeavesWhatItsLinksPointAtAsTheyWere) {
  namespace fs = std::filesystem;
  velmora::testing::TempDir outside;
  const auto kept = outside / "kept.txt";
  velmora::testing::write_text(kept, "x");
  fs::permissions(kept, fs::perms::owner_read, fs::perm_options::replace);
  fs::path gone;
  {
    velmora::testing::TempDir t;
    gone = t.path();
    fs::create_directory(t / "sub");
    fs::create_symlink(kept, t / "sub" / "link");
    // A dangling link whose target never exists, so cleanup must remove the link itself without
    // touching what it names.
    fs::create_symlink(t / "missing", t / "dangling");
    fs::permissions(t / "sub", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
  }
  EXPECT_FALSE(fs::exists(gone));
  // Masking with perms::all drops bits other than permissions, so only the single read bit set
  // above is compared.
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read);
}

// The code follows the message in parentheses as 0x and eight uppercase hex digits, zero-padded
// (0x1 gives 0x00000001). With an empty message the code stands alone, without parentheses.
TEST(PlatformError, MessageThenCodeInUpperHex) {
  EXPECT_EQ(velmora::platform_error_text("Element not found.", 0x80070490),
            "Element not found. (0x80070490)");
  EXPECT_EQ(velmora::platform_error_text("", 0x8000000E), "0x8000000E");
  EXPECT_EQ(velmora::platform_error_text("x", 0x1), "x (0x00000001)");
  EXPECT_EQ((velmora::PlatformError{0xC00D36B2u, ""}.text()), "0xC00D36B2");
}

// The system's message, then " (os error N)" with the number in decimal.
TEST(OsError, MessageAndNumber) {
  EXPECT_EQ(velmora::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(OsError, AnErrorCodeIsReadInItsOwnCategory) {
  EXPECT_EQ(velmora::error_code_text(std::error_code(ENOENT, std::system_category())),
            "No such file or directory (os error 2)");
  EXPECT_EQ(velmora::error_code_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
  // A category of its own: its own message, not the system's text for the number.
  EXPECT_EQ(velmora::error_code_text(std::make_error_code(std::future_errc::broken_promise)),
            std::make_error_code(std::future_errc::broken_promise).message() + " (os error " +
                std::to_string(static_cast<int>(std::future_errc::broken_promise)) + ")");
}

TEST(Time, FileTimeToUnixMilliseconds) {
  EXPECT_EQ(velmora::unix_ms_from_file_time(0), 0u);
  // A time before the Unix epoch clamps to 0 instead of wrapping the unsigned result.
  EXPECT_EQ(velmora::unix_ms_from_file_time(velmora::kFileTimeUnixEpoch - 1), 0u);
  EXPECT_EQ(velmora::unix_ms_from_file_time(velmora::kFileTimeUnixEpoch), 0u);
  // Ten thousand units make a millisecond and the division truncates: 19,999 units past the epoch
  // is 1.9999 ms, which gives 1.
  EXPECT_EQ(velmora::unix_ms_from_file_time(velmora::kFileTimeUnixEpoch + 19'999), 1u);
  // 2026-03-01T00:00:00Z
  EXPECT_EQ(
      velmora::unix_ms_from_file_time(velmora::kFileTimeUnixEpoch + 1'772'323'200'000ULL * 10'000),
      1'772'323'200'000ULL);
  // Only a lower bound is checked, since the clock's current value can't be fixed in a test.
  EXPECT_GT(velmora::unix_now_ms(), 1'700'000'000'000ULL);
}

TEST(Time, UtcCalendarOfASystemTime) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // Each case pairs a duration since 1970 with the expected calendar fields. Seconds are
  // 2,147,483,648 in one case, which is 2^31, one past the largest signed 32-bit value. The -1
  // case expects a default UtcTime, so a time before 1970 gives the default fields.
  struct Case {
    system_clock::duration since_1970;
    velmora::UtcTime want;
  } cases[] = {
      {seconds(0), {1970, 1, 1, 0, 0, 0}},
      {milliseconds(946'684'799'999), {1999, 12, 31, 23, 59, 59}},  // seconds are not rounded
      {seconds(1'709'251'199), {2024, 2, 29, 23, 59, 59}},
      {seconds(1'709'251'200), {2024, 3, 1, 0, 0, 0}},
      {seconds(2'147'483'648), {2038, 1, 19, 3, 14, 8}},  // past a 32-bit time
      {seconds(4'107'542'400), {2100, 3, 1, 0, 0, 0}},    // 2100 has no 29 February
      {seconds(-1), {}},                                  // before 1970
  };
  for (const auto& c : cases) {
    const auto got = velmora::utc_time(system_clock::time_point(c.since_1970));
    // On failure the count is printed in the duration's own ticks, which need not be seconds.
    EXPECT_EQ(got, c.want) << c.since_1970.count() << " gave " << got.year << "-" << got.month
                           << "-" << got.day << " " << got.hour << ":" << got.minute << ":"
                           << got.second;
  }
}

TEST(Saturating, StopsAtTheLimits) {
  using u64 = std::uint64_t;
  using i64 = std::int64_t;
  constexpr auto umax = std::numeric_limits<u64>::max();
  constexpr auto imax = std::numeric_limits<i64>::max();
  constexpr auto imin = std::numeric_limits<i64>::min();
  // Each limit is reached from one step away. umax/2 times 3 is about one and a half times umax,
  // so the product clamps to umax. Unsigned subtraction below zero clamps to 0.
  EXPECT_EQ(velmora::sat_add<u64>(umax - 1, 5), umax);
  EXPECT_EQ(velmora::sat_sub<u64>(3, 5), 0u);
  EXPECT_EQ(velmora::sat_sub<u64>(5, 3), 2u);
  EXPECT_EQ(velmora::sat_mul<u64>(umax / 2, 3), umax);
  EXPECT_EQ(velmora::sat_add<i64>(imax, 1), imax);
  EXPECT_EQ(velmora::sat_add<i64>(imin, -1), imin);
  EXPECT_EQ(velmora::sat_sub<i64>(imin, 1), imin);
  EXPECT_EQ(velmora::sat_sub<i64>(imax, -1), imax);
  EXPECT_EQ(velmora::sat_mul<i64>(imin, 2), imin);
  // imin times -1 would be imax + 1, one past the range, so it clamps up to imax. imin times 2
  // clamps down to imin.
  EXPECT_EQ(velmora::sat_mul<i64>(imin, -1), imax);
  // A value outside the target type clamps to its nearest end: -5 becomes 0, and the largest u64
  // becomes the largest u32 or i64.
  EXPECT_EQ((velmora::sat_cast<std::uint32_t, i64>(-5)), 0u);
  EXPECT_EQ((velmora::sat_cast<std::uint32_t, u64>(umax)),
            std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ((velmora::sat_cast<i64, u64>(umax)), imax);
}

TEST(Text, EscapesControlCharactersForLogs) {
  // Log form writes newline, carriage return and tab as letter escapes. Every other control byte,
  // DEL included, becomes \xNN in two lowercase hex digits. Bytes of 0x80 and above pass through,
  // so multi-byte UTF-8 stays intact.
  EXPECT_EQ(velmora::escape_control("a\nb\r\tc\x1b[0m\x7f"), "a\\nb\\r\\tc\\x1b[0m\\x7f");
  EXPECT_EQ(velmora::escape_control("caf\xC3\xA9"), "caf\xC3\xA9");
  // Quotes and backslashes stay as they are in a log line's form.
  EXPECT_EQ(velmora::escape_control("say \"hi\" \\"), "say \"hi\" \\");
  // The debug form: a quoted text's inside.
  EXPECT_EQ(velmora::escape_control("say \"hi\" \\\n\r\t\x01\x1b\x7f caf\xC3\xA9",
                                    velmora::EscapeForm::Debug),
            "say \\\"hi\\\" \\\\\\n\\r\\t\\u{1}\\u{1b}\\u{7f} caf\xC3\xA9");
}

TEST(Text, Utf8ValidityAndTrim) {
  EXPECT_TRUE(velmora::is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x8E\xB5"));
  // A lead byte with no continuation byte after it is refused.
  EXPECT_FALSE(velmora::is_valid_utf8("\xC3"));
  EXPECT_FALSE(velmora::is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(velmora::is_valid_utf8("\xC0\x80"));      // overlong
  EXPECT_EQ(velmora::trim_ascii("  a b\t\n"), "a b");
  // Text made only of whitespace trims to the empty string.
  EXPECT_EQ(velmora::trim_ascii(" \t "), "");
}

// A check resumed where a reader stopped gives the whole text's answer wherever that is:
// before, inside or just after a character of two, three or four bytes, with the bytes
// that follow well-formed or not (a stray continuation byte, a cut sequence, a surrogate,
// a sequence cut by the next ASCII byte), and past the wide check's first block.
TEST(Text, Utf8CheckResumedWhereAReaderStopped) {
  const std::string checked_part =
      "ab\xC3\xA9"
      "c\xE2\x82\xAC"
      "d\xF0\x9F\x8E\xB5";
  // Each rest is appended after checked_part, so any fault in it lies beyond every start point and
  // must still be found.
  const std::string rests[] = {"",
                               "tail",
                               "\xC3\xA9",
                               "\xFF",
                               "\x80tail",
                               "\xC3",
                               "\xC3(",
                               "\xE2\x82",
                               "\xF0\x9F\x8E",
                               "\xED\xA0\x80",
                               std::string(100, 'x') + "\xC3\xA9" + std::string(100, 'y'),
                               std::string(100, 'x') + "\xC0\x80"};
  for (const auto& rest : rests) {
    const std::string text = checked_part + rest;
    // at runs up to and including checked_part.size(), so every offset inside a character is
    // tried. So is the point just after the final four-byte character.
    for (std::size_t at = 0; at <= checked_part.size(); ++at)
      EXPECT_EQ(velmora::is_valid_utf8_from(text, at), velmora::is_valid_utf8(text))
          << "rest " << rest.substr(0, 8) << " from " << at;
  }
  // Where the text's own last character is cut short, just before the point.
  EXPECT_FALSE(velmora::is_valid_utf8_from("ab\xC3", 3));
  // From offset 4 the cut three-byte sequence at offset 2 still makes the text invalid. The
  // resumed check therefore looks back at the character before the start point.
  EXPECT_FALSE(
      velmora::is_valid_utf8_from("ab\xE2\x82"
                                  "cd",
                                  4));
  // A start point past the end of the text gives true.
  EXPECT_TRUE(velmora::is_valid_utf8_from("abc", 10));
}

}  // namespace

#include "velmora/base64.hpp"

namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string in, out;
  };
  // Each case runs both ways: encoding gives the padded text, and decoding that gives back the
  // original bytes. Input lengths 0 to 6 cover every remainder of division by 3. The last case
  // uses the two non-alphanumeric characters of the alphabet.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {std::string("\xFB\xFF\xBF", 3), "+/+/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::base64_encode(c.in), c.out) << c.in;
    EXPECT_EQ(velmora::base64_decode(c.out), c.in) << c.out;
  }
}

TEST(Base64, DecodingRefusesWhatIsNotStandardBase64) {
  // These are refused: missing or short padding, padding in mid-text, padding covering too much, a
  // character outside the alphabet such as the space or -, and a leading =. Each yields nullopt,
  // not a partial result.
  for (const char* text : {"Zg=", "Zg", "Zg==Zg==", "Z===", "Zm9v!A==", "Zm 9v", "Zm9-", "=Zm9"})
    EXPECT_EQ(velmora::base64_decode(text), std::nullopt) << text;
}

}  // namespace
