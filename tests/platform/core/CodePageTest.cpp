// Conversion between UTF-8 and code page 936.
#include "platform/core/CodePage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orlemo::codepage::Cp936ToUtf8;
using orlemo::codepage::Utf8ToCp936;

const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD

struct ToCp936Case {
    const char* name;
    std::string utf8;
    bool bConverts;
    // Compared only when bConverts is true; otherwise the test expects the output string to keep
    // its earlier content.
    std::string cp936;
};

// Encoding is all or nothing: one character without a form, or one malformed sequence, refuses the
// whole text. The "invalid byte" literal is split because a hex escape takes every hex digit that
// follows, so "\xFFb" would read the b as part of the escape.
const ToCp936Case kToCp936Cases[] = {
    {"empty", "", true, ""},
    {"ASCII byte for byte", "report 1.txt", true, "report 1.txt"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87.zg", true, "\xD6\xD0\xCE\xC4.zg"},
    {"Latin letter of pinyin", "\xC3\xA9", true, "\xA8\xA6"},
    {"Hangul has no form", "\xEA\xB0\x80", false, ""},
    {"emoji has no form", "a\xF0\x9F\x98\x80", false, ""},
    {"one bad character fails all", "\xE4\xB8\xAD\xEA\xB0\x80", false, ""},
    {"invalid byte",
     "a\xFF"
     "b",
     false, ""},
    {"sequence cut short at the end", "a\xE4\xB8", false, ""},
};

class Utf8ToCp936Test : public ::testing::TestWithParam<ToCp936Case> {};

struct FromCp936Case {
    const char* name;
    std::string cp936;
    std::string utf8;
};

// Decoding has no failure result; bytes that cannot be decoded become U+FFFD. In "\x81 b" the
// space cannot be a trail byte, so only the lead byte is replaced and the space is decoded on its
// own.
const FromCp936Case kFromCp936Cases[] = {
    {"empty", "", ""},
    {"ASCII byte for byte", "report 1.txt", "report 1.txt"},
    {"Chinese", "\xD6\xD0\xCE\xC4.zg", "\xE4\xB8\xAD\xE6\x96\x87.zg"},
    {"euro sign of Windows' table", "\x80", "\xE2\x82\xAC"},
    {"invalid byte", "\xFF", kReplacement},
    {"decoding goes on after an invalid byte", "\xD6\xD0\xFF\xCE\xC4",
     "\xE4\xB8\xAD" + kReplacement + "\xE6\x96\x87"},
    {"lead byte cut short at the end", "a\xD6", "a" + kReplacement},
    {"lead byte before an invalid trail byte keeps the trail byte", "\x81 b", kReplacement + " b"},
};

class Cp936ToUtf8Test : public ::testing::TestWithParam<FromCp936Case> {};

} // namespace

TEST_P(Utf8ToCp936Test, Converts) {
    const ToCp936Case& c = GetParam();
    // A marker value, so that a refused conversion that still wrote partial output would be
    // noticed.
    std::string out = "untouched";
    EXPECT_EQ(Utf8ToCp936(c.utf8.data(), c.utf8.size(), out), c.bConverts);
    EXPECT_EQ(out, c.bConverts ? c.cp936 : std::string("untouched"));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8ToCp936Test, ::testing::ValuesIn(kToCp936Cases),
                         orlemo::test::RowName());

TEST_P(Cp936ToUtf8Test, Converts) {
    const FromCp936Case& c = GetParam();
    EXPECT_EQ(Cp936ToUtf8(c.cp936.data(), c.cp936.size()), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Table, Cp936ToUtf8Test, ::testing::ValuesIn(kFromCp936Cases),
                         orlemo::test::RowName());

TEST(CodePage, LongTextConvertsWholeBothWays) {
    // Longer than one piece of the conversion, with the piece boundary inside characters.
    std::string utf8, cp936;
    // Each round adds four bytes of UTF-8 and three of code page 936, so the texts reach 1,204 and
    // 903 bytes. The single "a" keeps the characters from lining up at a constant even width.
    for (int i = 0; i < 301; ++i) {
        utf8 += "\xE4\xB8\xAD"
                "a";
        cp936 += "\xD6\xD0"
                 "a";
    }
    std::string out;
    ASSERT_TRUE(Utf8ToCp936(utf8.data(), utf8.size(), out));
    EXPECT_EQ(out, cp936);
    EXPECT_EQ(Cp936ToUtf8(cp936.data(), cp936.size()), utf8);
    // Invalid bytes far into the text are still found.
    std::string bad = cp936 + "\xFF" + cp936;
    // The invalid byte sits at offset 903, and the full text behind it must still come out whole
    // after one replacement.
    EXPECT_EQ(Cp936ToUtf8(bad.data(), bad.size()), utf8 + kReplacement + utf8);
    std::string badUtf8 = utf8 + "\xEA\xB0\x80";
    // Everything before the final Hangul syllable converts, yet the call must still fail.
    EXPECT_FALSE(Utf8ToCp936(badUtf8.data(), badUtf8.size(), out));
}
