/*
 * Checks text conversion between UTF-8, wide and narrow strings: a table of pairs is run in both
 * directions, and separate tests cover null, embedded NUL and invalid input.
 */
#include <gtest/gtest.h>

#include "Orvane.h"

namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

class CharsetRoundTrip : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(CharsetRoundTrip, ConvertsBothWays) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(Charset::UTF8ToUnicode(c.utf8), c.wide);
    EXPECT_EQ(Charset::UTF8ToUnicode(c.utf8.c_str()), c.wide);
    EXPECT_EQ(Charset::UnicodeToUTF8(c.wide), c.utf8);
    EXPECT_EQ(Charset::UnicodeToUTF8(c.wide.c_str()), c.utf8);
}

// The last row needs two wide units: U+1F6D2 less 0x10000 is 0xF6D2, whose upper ten bits 0x3D
// give D83D and lower ten bits 0x2D2 give DED2.
INSTANTIATE_TEST_SUITE_P(Texts, CharsetRoundTrip,
                         ::testing::Values(Utf8Case{"empty", "", L""},
                                           Utf8Case{"ascii", "RT|10,8,24,24", L"RT|10,8,24,24"},
                                           Utf8Case{"two_byte", "caf\xC3\xA9", L"caf\x00E9"},
                                           Utf8Case{"three_byte", "\xE5\x95\x86\xE5\xBA\x97", L"\x5546\x5E97"},
                                           Utf8Case{"surrogate_pair", "\xF0\x9F\x9B\x92", L"\xD83D\xDED2"}),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Charset, NullGivesEmptyText) {
    EXPECT_EQ(Charset::UTF8ToUnicode(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(Charset::UnicodeToUTF8(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(Charset::UnicodeTochar(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(Charset, ExplicitLengthKeepsEmbeddedNul) {
    // The array has no terminator, so the conversion must rely on the length 3 and not stop at the
    // NUL.
    const char text[] = {'a', '\0', 'b'};
    EXPECT_EQ(Charset::UTF8ToUnicode(text, 3), std::wstring(L"a\0b", 3));
}

TEST(Charset, InvalidUtf8BecomesReplacementCharacter) {
    // The literal is split because \xFFb would be read as one hex escape. 0xFF cannot occur in
    // UTF-8; it becomes one U+FFFD and its neighbours survive.
    const std::wstring out = Charset::UTF8ToUnicode(
        "a\xFF"
        "b");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], L'a');
    EXPECT_EQ(out[1], L'\xFFFD');
    EXPECT_EQ(out[2], L'b');
}

TEST(Charset, NarrowConversionKeepsAsciiText) {
    EXPECT_EQ(Charset::UnicodeTochar(L"C:\\Shop\\log\\"), "C:\\Shop\\log\\");
    EXPECT_EQ(Charset::UnicodeTochar(std::wstring(L"dump_2026.dmp")), "dump_2026.dmp");
}

}  // namespace
