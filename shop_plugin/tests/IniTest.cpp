/*
 * Checks how settings are read from INI files written into scratch folders. The table-driven test
 * compares both the return value and the text of ReadShopSettingFrom, which keeps at most 512
 * characters of a value. The CIni tests read through ReadRaw and expect values whole at the
 * lengths tried, and empty text for missing input. Time limits in two tests catch reads whose cost
 * grows too fast with the length of the value.
 */
#include "Ini.h"

#include <gtest/gtest.h>

#include <memory>

#include "TestFolder.h"

namespace {

// GetString hands over an array that is freed here once its text has been copied into the result.
// The copy needs a non-null pointer, so the tests for absent keys also rely on GetString giving
// empty text rather than null.
std::wstring ReadRaw(const std::wstring& file, const wchar_t* key) {
    CIni ini(file.c_str());
    std::unique_ptr<wchar_t[]> value(ini.GetString(key));
    return value.get();
}

// fallback is the text already in the variable before the read and found the return value wanted;
// in the rows where found is false, expected equals fallback.
struct SettingCase {
    const char* name;
    const wchar_t* fileText;  // NULL: no settings file at all (written as UTF-16 with its byte-order mark)
    const char* key;
    const char* fallback;
    bool found;
    std::string expected;
};

// The letter changes at 300, so a cut at 512 must leave 300 times a and 212 times b.
const std::string kLongValue = std::string(300, 'a') + std::string(300, 'b');
// U+1F600 as a surrogate pair: in the long values it takes characters 512 and 513 (cut between its
// halves), or 511 and 512 (kept whole).
const std::wstring kSplitPairValue = std::wstring(511, L's') + L"\xD83D\xDE00tail";
// The limit counts UTF-16 characters, not UTF-8 bytes: the 510 + 2 characters kept here become 510
// + 4 = 514 bytes.
const std::wstring kWholePairValue = std::wstring(510, L'w') + L"\xD83D\xDE00tail";
// window_width stands in both sections with different values and starty only in [Other], so a read
// from the wrong section shows up as 1 or 5.
const std::wstring kFile =
    L"[Other]\r\nwindow_width=1\r\nstarty=5\r\n"
    L"[Harnet]\r\nwindow_width=800\r\nwindow_height=\r\nstartx=-20\r\n"
    L"ShopURL=http://shop.example/pay?sign={signcode}&id={vyr-app-id}\r\nlong=" +
    std::wstring(kLongValue.begin(), kLongValue.end()) +
    L"\r\n"
    L"text=\x4E2D\x6587 shop\r\n"
    L"split=" +
    kSplitPairValue +
    L"\r\n"
    L"pair=" +
    kWholePairValue + L"\r\n";

bool WriteUtf16File(const std::wstring& path, const std::wstring& text) {
    // FF FE marks little-endian UTF-16. The raw bytes of the text can follow unchanged because
    // wchar_t is a 16-bit little-endian unit on Windows.
    std::string bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return WriteWholeFile(path, bytes);
}

// The rows hold pointers into kFile, so kFile must stay defined above this table: objects of one
// source file are initialised in the order of their definitions.
const SettingCase kSettingCases[] = {
    {"no_file_keeps_default", nullptr, "window_width", "600", false, "600"},
    {"value_read", kFile.c_str(), "window_width", "600", true, "800"},
    {"negative_number_text", kFile.c_str(), "startx", "0", true, "-20"},
    {"empty_value_keeps_default", kFile.c_str(), "window_height", "600", false, "600"},
    {"other_section_ignored", kFile.c_str(), "starty", "0", false, "0"},
    {"value_with_symbols", kFile.c_str(), "ShopURL", "", true,
     "http://shop.example/pay?sign={signcode}&id={vyr-app-id}"},
    {"long_value_cut_to_512", kFile.c_str(), "long", "", true, kLongValue.substr(0, 512)},
    {"utf8_both_ways", kFile.c_str(), "text", "", true, "\xE4\xB8\xAD\xE6\x96\x87 shop"},
    {"cut_between_surrogate_halves_drops_the_half", kFile.c_str(), "split", "", true, std::string(511, 's')},
    {"surrogate_pair_at_the_cut_kept_whole", kFile.c_str(), "pair", "", true,
     std::string(510, 'w') + "\xF0\x9F\x98\x80"},
};

class ShopSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ShopSettingTest, ReadsSectionHarnetOrKeepsTheDefault) {
    const SettingCase& c = GetParam();
    TestFolder folder(L"ini");
    const std::wstring file = folder.Path() + L"Harnet.ini";
    if (c.fileText) {
        ASSERT_TRUE(WriteUtf16File(file, c.fileText));
    }
    std::string value = c.fallback;
    EXPECT_EQ(c.found, ReadShopSettingFrom(file, c.key, value));
    EXPECT_EQ(c.expected, value);
}

INSTANTIATE_TEST_SUITE_P(Settings, ShopSettingTest, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CIniTest, ReadsValuesOfAnyLengthWhole) {
    // Lengths around the growth steps of the read buffer (512 characters, then 1024, ...).
    TestFolder folder(L"grow");
    const std::wstring file = folder.Path() + L"Harnet.ini";
    // With its closing NUL a value of 511 characters fills 512 exactly, and one of 1023 fills
    // 1024; 510, 512 and 1024 lie one beside these edges.
    for (size_t length : {510u, 511u, 512u, 600u, 1023u, 1024u, 3000u}) {
        const std::string value(length, 'v');
        ASSERT_TRUE(WriteWholeFile(file, "[Harnet]\r\nkey=" + value + "\r\n"));
        EXPECT_EQ(std::wstring(length, L'v'), ReadRaw(file, L"key")) << "length " << length;
    }
}

TEST(CIniTest, ReadsAHugeValueWholeInAMoment) {
    // A buffer that grew by a fixed step read a 2-million-character value about 4000 times (tens of
    // seconds); growing it geometrically takes a dozen reads.
    TestFolder folder(L"hugewhole");
    const std::wstring file = folder.Path() + L"Harnet.ini";
    const size_t length = 2 * 1024 * 1024 + 7;
    ASSERT_TRUE(WriteWholeFile(file, "[Harnet]\r\nkey=" + std::string(length, 'h') + "\r\n"));
    const DWORD started = GetTickCount();
    const std::wstring value = ReadRaw(file, L"key");
    // Unsigned subtraction stays right even when the tick counter wraps to zero between the two
    // calls.
    const DWORD elapsed = GetTickCount() - started;
    // Length and content are checked apart, so a failure prints numbers instead of two million
    // characters.
    EXPECT_EQ(length, value.size());
    EXPECT_EQ(std::wstring::npos, value.find_first_not_of(L'h'));
    EXPECT_LT(elapsed, 5000u);
}

TEST(ShopSettingReadTest, AHugeValueIsReadOnlyAsFarAsItIsKept) {
    // Reading the whole value in steps of 512 characters took seconds per megabyte at start-up; one read
    // of the kept part takes a moment whatever the value's length.
    TestFolder folder(L"huge");
    const std::wstring file = folder.Path() + L"Harnet.ini";
    ASSERT_TRUE(WriteWholeFile(file, "[Harnet]\r\nShopURL=" + std::string(2 * 1024 * 1024, 'u') + "\r\n"));
    std::string value = "default";
    const DWORD started = GetTickCount();
    EXPECT_TRUE(ReadShopSettingFrom(file, "ShopURL", value));
    const DWORD elapsed = GetTickCount() - started;
    EXPECT_EQ(std::string(512, 'u'), value);
    EXPECT_LT(elapsed, 2000u);
}

TEST(CIniTest, MissingKeyFileAndNullKeyGiveEmptyText) {
    TestFolder folder(L"missing");
    const std::wstring file = folder.Path() + L"Harnet.ini";
    // This read must come before the file is written, as it covers the missing file; the later
    // ones cover a missing key and a null key.
    EXPECT_EQ(L"", ReadRaw(file, L"window_width"));
    ASSERT_TRUE(WriteWholeFile(file, "[Harnet]\r\nwindow_width=800\r\n"));
    EXPECT_EQ(L"", ReadRaw(file, L"absent"));
    EXPECT_EQ(L"", ReadRaw(file, nullptr));
    EXPECT_EQ(L"800", ReadRaw(file, L"window_width"));
}

TEST(ExeFolderTest, IsTheRunningProgramsFolder) {
    const std::wstring folder = GetExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(L'\\', folder.back());
    // Rests on the test program being called shop_common_test.exe; building it under another name
    // would fail the test.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES == GetFileAttributesW((folder + L"shop_common_test.exe").c_str()), false);
}

}  // namespace
