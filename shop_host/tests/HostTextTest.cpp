/*
 * Checks the text helpers and the dump name formatting at their edges: blank-only and empty text,
 * error codes without a message, zero padding and the buffer limit. The functions are called
 * directly, with no shop process started.
 */
#include <gtest/gtest.h>

#include "DumpHandler.h"
#include "ErrorText.h"

namespace {

TEST(TrimTextTest, RemovesSpaceTabAndCarriageReturnButNotLineFeed) {
    const struct {
        std::wstring text;
        bool left, right;
        std::wstring expected;
    } cases[] = {
        {L"text \t\r", false, true, L"text"}, {L"text\r\n", false, true, L"text\r\n"}, {L" \t \t", false, true, L""},
        {L" \t x \t", true, false, L"x \t"},  {L" \t x \t", true, true, L"x"},         {L"", true, true, L""},
    };
    for (const auto& c : cases) {
        std::wstring text = c.text;
        // TrimText edits its argument and returns a reference to it, so both the result and the
        // variable are compared.
        EXPECT_EQ(c.expected, TrimText(text, c.left, c.right)) << testing::PrintToString(c.text);
        EXPECT_EQ(c.expected, text);
    }
}

TEST(ErrorCodeTextTest, SystemTextFollowedByTheCode) {
    // The message depends on the system's language, so the expected text is built from
    // SystemErrorText instead of being written out.
    const std::wstring system = SystemErrorText(126);
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system + L" (126)", ErrorCodeText(126));
    SetLastError(126);
    EXPECT_EQ(system + L" (126)", ErrorCodeText(-1));
    // A code without a system text gives the code alone, as signed decimal.
    EXPECT_EQ(L"", SystemErrorText(12345));
    EXPECT_EQ(L"12345", ErrorCodeText(12345));
}

TEST(DumpNameTest, PadsTheTimeButNotTheProcessId) {
    SYSTEMTIME time = {};
    time.wYear = 2026, time.wMonth = 12, time.wDay = 15, time.wHour = 1, time.wMinute = 34, time.wSecond = 35;
    EXPECT_EQ(L"core.2026_12_15_01.34.35.P4242.", DumpNameFor(time, 4242));
    // Single-digit values show the padding: month 1 becomes 01, while process id 7 stays P7.
    time.wYear = 2027, time.wMonth = 1, time.wDay = 2, time.wHour = 3, time.wMinute = 4, time.wSecond = 5;
    EXPECT_EQ(L"core.2027_01_02_03.04.05.P7.", DumpNameFor(time, 7));
}

TEST(DumpPathTest, TextsThatDoNotFitAreNotWritten) {
    wchar_t path[260];
    const std::wstring folder = L"C:\\Games\\ShopClient\\";
    // 20 characters of folder, 5 of "Dump\", 10 of name and 4 of ".dmp" make 39. The name's own
    // final dot gives the double dot.
    EXPECT_EQ(39, FormatDumpPath(path, L"%lsDump\\%ls.dmp", folder.c_str(), L"core.x.P1."));
    EXPECT_EQ(L"C:\\Games\\ShopClient\\Dump\\core.x.P1..dmp", std::wstring(path));

    // 250 + 5 + 10 + 4 = 269 characters, more than the buffer holds.
    const std::wstring deep(250, L'd');
    EXPECT_EQ(-1, FormatDumpPath(path, L"%lsDump\\%ls.dmp", deep.c_str(), L"core.x.P1."));
    EXPECT_EQ(L"", std::wstring(path));
    // Exactly 259 characters still fit, 260 do not.
    EXPECT_EQ(259, FormatDumpPath(path, L"%ls", std::wstring(259, L'x').c_str()));
    // 260 characters would leave no room for the terminating null.
    EXPECT_EQ(-1, FormatDumpPath(path, L"%ls", std::wstring(260, L'x').c_str()));

    char name[260];
    EXPECT_EQ(-1, FormatDumpName(name, "%s", std::string(300, 'n').c_str()));
    EXPECT_EQ('\0', name[0]);
}

}  // namespace
