// The text rules that must come out the same without ICU (the Windows build): the
// special upper-casing table and White_Space, each held to ICU over every code point,
// and the UTF-8 reading and trimming they rest on.
#include "velmora/case_mapping.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <vector>

#include "velmora/app_names.hpp"
#include "velmora/text.hpp"
#include "velmora/upper_expansions.hpp"

namespace {

bool is_surrogate(char32_t cp) {
  return cp >= 0xD800 && cp <= 0xDFFF;
}

TEST(SpecialCasing, HoldsExactlyTheCharactersICUUpperCasesToSeveral) {
  std::map<char32_t, std::vector<char32_t>> icu;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_surrogate(cp)) continue;
    icu::UnicodeString u(static_cast<UChar32>(cp));
    u.toUpper(icu::Locale::getRoot());
    if (u.countChar32() == 1) continue;
    auto& to = icu[cp];
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
      to.push_back(static_cast<char32_t>(u.char32At(i)));
  }
  std::map<char32_t, std::vector<char32_t>> table;
  for (const auto& s : velmora::special_upper_cases())
    for (char32_t to : s.to)
      if (to != 0) table[s.from].push_back(to);
  EXPECT_EQ(table, icu);
}

TEST(WhiteSpace, IsUnicodesWhiteSpaceProperty) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
    ASSERT_EQ(velmora::is_white_space(cp), static_cast<bool>(u_isUWhiteSpace(cp)))
        << static_cast<std::uint32_t>(cp);
}

TEST(NextUtf8, ReplacesEachMaximalIllFormedPartOnce) {
  struct Case {
    std::string bytes;
    char32_t cp;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a", 'a', 1, true},
      {"\xc3\xa4x", 0xE4, 2, true},
      {"\xf0\x9f\x8e\xb5", 0x1F3B5, 4, true},
      {"\xff", 0xFFFD, 1, false},
      {"\xe2\x82", 0xFFFD, 2, false},          // cut short: one replacement for both
      {"\xe2\x82x", 0xFFFD, 2, false},         // cut by another character
      {"\xed\xa0\x80", 0xFFFD, 1, false},      // an encoded surrogate: each byte alone
      {"\xc0\x80", 0xFFFD, 1, false},          // overlong
      {"\xf4\x90\x80\x80", 0xFFFD, 1, false},  // beyond U+10FFFF
      {"\x80", 0xFFFD, 1, false},              // a lone continuation byte
  };
  for (const auto& c : cases) {
    const auto step = velmora::next_utf8(c.bytes, 0);
    EXPECT_EQ(step.cp, c.cp) << c.bytes;
    EXPECT_EQ(step.length, c.length) << c.bytes;
    EXPECT_EQ(step.valid, c.valid) << c.bytes;
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAndStopsAtIllFormedBytes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  spot\t", "spot"},
      {"\u00a0\u2003spot\u3000", "spot"},
      {" \n ", ""},
      {"", ""},
      {"a b", "a b"},
      {"\u200bspot\u200b", "\u200bspot\u200b"},  // a zero-width space is not white space
      {" \xff spot \xe2\x82 ", "\xff spot \xe2\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::trim_white_space(c.in), c.want) << c.in;
    // Blank is the same question asked without trimming.
    EXPECT_EQ(velmora::is_blank(c.in), c.want.empty()) << c.in;
  }
  EXPECT_TRUE(velmora::is_blank("\u3000\t\u2028"));
  EXPECT_FALSE(velmora::is_blank("  \xe2\x82"));  // an ill-formed tail is not blank
}

TEST(CaseMapping, MapsFullyAsTheRootLocale) {
  EXPECT_EQ(velmora::unicode_lower("CHROME.EXE"), "chrome.exe");
  EXPECT_EQ(velmora::unicode_lower("\xc3\x84RGER.EXE"), "\xc3\xa4rger.exe");  // Ä
  EXPECT_EQ(velmora::unicode_lower("a\xff"), "a\xef\xbf\xbd");   // ill-formed -> U+FFFD
  EXPECT_EQ(velmora::lower_case_full("\xc4\xb0"), "i\xcc\x87");  // İ: i and a dot above
  EXPECT_EQ(velmora::upper_case_full("stra\xc3\x9f"
                                     "e"),
            "STRASSE");
}

}  // namespace

namespace {

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsNotText) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
    bool clean;
  } cases[] = {
      {u"", "", true},
      {u"C:\\Users\\J\u00fcrgen", "C:\\Users\\J\xc3\xbcrgen", true},
      {u"\U0001F3B5 \u6771\u4eac", "\xf0\x9f\x8e\xb5 \xe6\x9d\xb1\xe4\xba\xac", true},
      {std::u16string(u"a") + char16_t(0xD800) + u"b",
       "a\xef\xbf\xbd"
       "b",
       false},                                                            // lone high
      {std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd", false},       // lone low
      {std::u16string(u"x") + char16_t(0xDBFF), "x\xef\xbf\xbd", false},  // high at the end
  };
  for (const auto& c : cases) {
    bool clean = !c.clean;
    EXPECT_EQ(velmora::utf16_to_utf8(c.utf16, &clean), c.utf8);
    EXPECT_EQ(clean, c.clean);
    if (c.clean) {
      EXPECT_EQ(velmora::utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    }
  }
  // Ill-formed UTF-8 becomes one U+FFFD per maximal ill-formed part.
  EXPECT_EQ(velmora::utf8_to_utf16("a\xff\xe2\x82z"), u"a\ufffd\ufffdz");
}

}  // namespace
