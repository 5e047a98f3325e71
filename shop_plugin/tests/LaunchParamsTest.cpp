/*
 * Pins down how a launch command line becomes a table of keys and values, and how SplitByAny cuts
 * text. The table is one shared instance that keeps its pairs between Parse calls, so the tests
 * destroy it before and after use. Each row of the parameterised test parses one line, then looks
 * up the keys that must be there and those that must not.
 */
#include "LaunchParams.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Table = std::map<std::wstring, std::wstring>;

// The test can only look keys up, not list them, so a stray key is noticed only when absent names
// it.
struct ParseCase {
    const char* name;
    const wchar_t* commandLine;
    bool parsed;
    Table expected;                    // every key that must be found, with its value
    std::vector<std::wstring> absent;  // keys that must not be found
};

// A piece between bars counts only when it begins with a slash, and its key ends at the first
// comma: "C:\Shop.exe | /a,1|b,2|/c,3" gives just c = 3, as the second piece begins with a blank.
// Quotes go only at the two ends of the whole line, so b keeps its opening quote in
// quote_inside_value_stays. parsed is true for non-empty text even when no pair results.
const ParseCase kParseCases[] = {
    {"launcher_line",
     L"|/retcode,0|/processid,1234|/mainhwnd,656|/encryptstr,abc%3D",
     true,
     {{L"retcode", L"0"}, {L"processid", L"1234"}, {L"mainhwnd", L"656"}, {L"encryptstr", L"abc%3D"}},
     {}},
    {"quoted_both_ends",
     L"\"\"|/retcode,0|/processid,1234\"\"\"",
     true,
     {{L"retcode", L"0"}, {L"processid", L"1234"}},
     {}},
    {"quote_inside_value_stays", L"\"|/a,x\"y|/b,\"z\"", true, {{L"a", L"x\"y"}, {L"b", L"\"z"}}, {}},
    {"runs_of_bars", L"||/a,1|||/b,2|", true, {{L"a", L"1"}, {L"b", L"2"}}, {L""}},
    {"first_comma_separates", L"/a,1,2,3", true, {{L"a", L"1,2,3"}}, {}},
    {"value_with_slash_and_blanks",
     L"|/shopurl,http://x/y?a=1, b |/c,",
     true,
     {{L"shopurl", L"http://x/y?a=1, b "}, {L"c", L""}},
     {}},
    {"key_without_value", L"|/a", true, {{L"a", L""}}, {}},
    {"empty_key_dropped", L"|/,x|/|/b,1", true, {{L"b", L"1"}}, {L"", L","}},
    {"last_repeat_wins", L"|/a,1|/a,2", true, {{L"a", L"2"}}, {}},
    {"last_repeat_empty_wins", L"|/a,1|/a", true, {{L"a", L""}}, {}},
    {"piece_without_slash_ignored", L"C:\\Shop.exe | /a,1|b,2|/c,3", true, {{L"c", L"3"}}, {L"a", L"b", L" /a"}},
    {"keys_case_sensitive", L"|/A,1", true, {{L"A", L"1"}}, {L"a"}},
    {"no_trimming", L"|/ k , v ", true, {{L" k ", L" v "}}, {L"k"}},
    {"only_quotes", L"\"\"\"", true, {}, {L"\""}},
    {"free_text_only", L"hello world", true, {}, {L"hello world"}},
    {"empty_text", L"", false, {}, {}},
    {"null_text", nullptr, false, {}, {}},
};

class LaunchParamsParseTest : public ::testing::TestWithParam<ParseCase> {
protected:
    // Without this, a left over from one row would be found in keys_case_sensitive, which lists it
    // as absent.
    void SetUp() override { LaunchParams::DestroyInstance(); }
    void TearDown() override { LaunchParams::DestroyInstance(); }
};

TEST_P(LaunchParamsParseTest, GivesExactlyTheExpectedPairs) {
    const ParseCase& c = GetParam();
    LaunchParams* table = LaunchParams::Instance();
    EXPECT_EQ(c.parsed, table->Parse(c.commandLine));
    for (const auto& pair : c.expected) {
        // The marker tells a value set to empty text, as in key_without_value, from one that was
        // never written.
        std::wstring value = L"untouched";
        EXPECT_TRUE(table->Get(pair.first.c_str(), value)) << "key " << testing::PrintToString(pair.first);
        EXPECT_EQ(pair.second, value) << "key " << testing::PrintToString(pair.first);
    }
    for (const auto& key : c.absent) {
        std::wstring value = L"untouched";
        EXPECT_FALSE(table->Get(key.c_str(), value)) << "key " << testing::PrintToString(key);
        EXPECT_EQ(L"untouched", value);
    }
}

// gtest takes only letters, digits and underscores in these names, and no two rows may share one.
INSTANTIATE_TEST_SUITE_P(CommandLines, LaunchParamsParseTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(LaunchParamsTest, GetRejectsNullEmptyAndAbsentKeysWithoutTouchingValue) {
    LaunchParams::DestroyInstance();
    LaunchParams* table = LaunchParams::Instance();
    ASSERT_TRUE(table->Parse(L"|/a,1"));
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile. "a,1" is the raw piece, which must not serve as a key.
    for (const wchar_t* key : {static_cast<const wchar_t*>(nullptr), L"", L"b", L"a,1"}) {
        std::wstring value = L"keep";
        EXPECT_FALSE(table->Get(key, value));
        EXPECT_EQ(L"keep", value);
    }
    LaunchParams::DestroyInstance();
}

TEST(LaunchParamsTest, ParseAddsToTheTableAndAFailedParseKeepsIt) {
    LaunchParams::DestroyInstance();
    LaunchParams* table = LaunchParams::Instance();
    ASSERT_EQ(table, LaunchParams::Instance());
    ASSERT_TRUE(table->Parse(L"|/a,1|/b,2"));
    // b is in both lines and changes from 2 to 3, while a comes from the first only and c from the
    // second only.
    ASSERT_TRUE(table->Parse(L"|/b,3|/c,4"));
    EXPECT_FALSE(table->Parse(L""));
    EXPECT_FALSE(table->Parse(nullptr));
    std::wstring a, b, c;
    EXPECT_TRUE(table->Get(L"a", a));
    EXPECT_TRUE(table->Get(L"b", b));
    EXPECT_TRUE(table->Get(L"c", c));
    EXPECT_EQ(L"1", a);
    EXPECT_EQ(L"3", b);
    EXPECT_EQ(L"4", c);

    // After the table is destroyed a new, empty one takes its place.
    LaunchParams::DestroyInstance();
    std::wstring value;
    // table points to the destroyed object by now, so the new one has to be fetched through
    // Instance.
    EXPECT_FALSE(LaunchParams::Instance()->Get(L"a", value));
    LaunchParams::DestroyInstance();
}

TEST(SplitByAnyTest, KeepsEveryRunOfNonDelimiters) {
    // Empty text gives one empty piece, but text made of delimiters alone gives none. Each
    // character of delimiters cuts by itself, so ",;" splits "a,b;c,," into three pieces.
    const struct {
        std::wstring text, delimiters;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"", L"|", {L""}},     {L"|||", L"|", {}},       {L"a||b", L"|", {L"a", L"b"}},
        {L"|a|", L"|", {L"a"}}, {L"abc", L"|", {L"abc"}}, {L"a,b;c,,", L",;", {L"a", L"b", L"c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pieces, SplitByAny(c.text, c.delimiters)) << testing::PrintToString(c.text);
}

}  // namespace
