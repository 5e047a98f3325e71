// Plug-in logic without windows: text helpers, window commands, page parameters, display options,
// process watch, folders and the single-instance guard.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>

#include "ErrorTipDlg.h"
#include "LaunchParams.h"
#include "Orvane.h"
#include "ProcessWatch.h"
#include "ShopJson.h"
#include "ShopStartup.h"
#include "ShopText.h"
#include "TestFolder.h"

namespace {

// In the "{s}" case the replacement contains the searched text itself. A search that started again
// inside inserted text would not come to an end; going on behind it gives exactly two copies.
// Likewise "aaa" grows to six letters and no further.
TEST(TalvaneText, ReplaceAllDoesNotSearchInsertedText) {
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"a{signcode}b{signcode}c", "{signcode}", "X%3D", "aX%3DbX%3Dc"},
        {"{s}", "{s}", "{s}{s}", "{s}{s}"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"none", "{x}", "y", "none"},
        {"", "{x}", "y", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ReplaceAll(c.text, c.find, c.replacement)) << c.text;
}

// The number is read with its C prefix, so "0x20" is 32 and "010" is octal 8, and reading stops at
// the first character that does not fit: "12.5" gives 12, "abc" gives 0. Then the low 16 bits
// count as signed: 65535 is 0xFFFF, so -1, and 65537 is 0x10001, so 1.
TEST(TalvaneText, PageCoordinatesKeepTheLow16BitsAsSigned) {
    struct Case {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"100", 100}, {L"65535", -1}, {L"-5", -5}, {L"12.5", 12}, {L"0x20", 32},
        {L"010", 8},   {L"65537", 1},  {L"", 0},    {L"abc", 0},   {L"0x10", 16},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, PageCoordinate(c.text)) << c.text;
}

// The code is compared as a number, so "-01" and "-0x1" both mean -1. Text without a number and
// values outside -1 to -3 get the general text.
TEST(TalvaneText, ErrorTextsFollowTheResultCode) {
    struct Case {
        const wchar_t* retcode;
        const wchar_t* text;
    } cases[] = {
        {L"-1", L"encrypt error"},   {L"-2", L"internal server error"}, {L"-3", L"other error"},
        {L"-4", L"unknown error"},   {L"5", L"unknown error"},          {L"abc", L"unknown error"},
        {L"-0x1", L"encrypt error"}, {L"-01", L"encrypt error"},        {L"", L"unknown error"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, ErrorTextForRetcode(c.retcode)) << c.retcode;
}

// The process id is text from the command line and can have any length. The 5000 digits must be
// cut so that the whole name, prefix included, has kMaxObjectName characters.
TEST(TalvaneText, ObjectNamesAreBoundedWhateverTheProcessIdLength) {
    EXPECT_EQ(L"QVValdrunShop-1234", ShopMutexName(L"1234"));
    EXPECT_EQ(L"QVOrvShopWndClass-", ShopWindowClassName(L""));
    EXPECT_EQ(L"QVOrvShopWndClassError-7", ShopErrorWindowClassName(L"7"));
    const std::wstring longId(5000, L'9');
    for (const std::wstring& name :
         {ShopMutexName(longId), ShopWindowClassName(longId), ShopErrorWindowClassName(longId)})
        EXPECT_EQ(kMaxObjectName, name.size());
}

TEST(TalvaneText, LogExcerptEscapesControlsAndIsBounded) {
    const char text[] = "{\"a\":\n1}\x01\\";
    // The size leaves out the terminating NUL. The line feed becomes the two characters \n, the
    // byte 1 becomes \x01 and the backslash is doubled, so an excerpt stays on one log line.
    EXPECT_EQ("{\"a\":\\n1}\\x01\\\\", LogExcerpt(text, sizeof(text) - 1));
    const std::string big(10000, 'x');
    const std::string excerpt = LogExcerpt(big.data(), big.size(), 256);
    EXPECT_EQ(std::string(256, 'x') + "...", excerpt);
}

// The structure only points into text, so the string must outlive it; a temporary string would
// leave lpData dangling. The cast is needed because lpData is not const, although the text is only
// read.
COPYDATASTRUCT Command(const std::string& text, ULONG_PTR id = kShopCopyDataId) {
    COPYDATASTRUCT data = {};
    data.dwData = id;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    return data;
}

// Only the integer 1 and the string "1" switch a command on; true, 1.0 and "01" do not. Text that
// is incomplete, has something after the object, is nested too deeply or is too long switches on
// nothing, even where it contains a valid "closewindows".
TEST(TalvaneCommand, ValuesReadAsOneAreActedOn) {
    struct Case {
        std::string text;
        bool close;
        bool activate;
    } cases[] = {
        {"{\"closewindows\":1}", true, false},
        {"{\"closewindows\":\"1\"}", true, false},
        {"{\"closewindows\":true}", false, false},
        {"{\"closewindows\":1.0}", false, false},
        {"{\"closewindows\":2}", false, false},
        {"{\"closewindows\":\"01\"}", false, false},
        {"{\"closewindows\":[1]}", false, false},
        {"{\"closewindows\":{\"a\":1}}", false, false},
        {"{\"activeshop\":1}", false, true},
        {"{\"closewindows\":1,\"activeshop\":1}", true, true},
        {"{\"closewindows\":1,\"activeshop\":[1]}", true, false},
        {"{\"activeshop\":[1],\"closewindows\":1}", true, false},  // "closewindows" is read first
        {"[1]", false, false},
        {"1", false, false},
        {"not json", false, false},
        {"{\"closewindows\":1", false, false},
        {"{\"closewindows\":1} trailing", false, false},
        {std::string(200, '[') + std::string(200, ']'), false, false},
        {"{\"x\":" + std::string(100, '[') + std::string(100, ']') + ",\"closewindows\":1}", false, false},
        {"{\"closewindows\":1,\"pad\":\"" + std::string(kMaxShopCommandBytes, 'p') + "\"}", false, false},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT data = Command(c.text);
        ShopCommand command;
        std::string excerpt;
        // True even for broken JSON: the return value says that the message was addressed to the
        // shop and carried data, while the two flags say what it asked for.
        ASSERT_TRUE(ReadShopCommand(&data, command, excerpt)) << c.text.substr(0, 60);
        EXPECT_EQ(c.close, command.closeWindows) << c.text.substr(0, 60);
        EXPECT_EQ(c.activate, command.activateShop) << c.text.substr(0, 60);
        // 256 bytes of text, each written with up to four characters such as \x01, and three for
        // the dots: at most 1027.
        EXPECT_LE(excerpt.size(), 256u * 4 + 3);
    }
}

TEST(TalvaneCommand, ReadsExactlyTheByteCount) {
    // The text is followed by more bytes and no NUL: only cbData bytes count.
    const std::string buffer = "{\"closewindows\":1}GARBAGE";
    COPYDATASTRUCT data = Command(buffer);
    // 18 is the length of {"closewindows":1}. One byte more would bring in the "G", and text
    // behind the object makes the command invalid.
    data.cbData = 18;
    ShopCommand command;
    std::string excerpt;
    ASSERT_TRUE(ReadShopCommand(&data, command, excerpt));
    EXPECT_TRUE(command.closeWindows);
    EXPECT_EQ("{\"closewindows\":1}", excerpt);
}

TEST(TalvaneCommand, OtherMessagesAreNoCommands) {
    const std::string text = "{\"closewindows\":1}";
    COPYDATASTRUCT otherId = Command(text, 40301);
    COPYDATASTRUCT empty = Command(text);
    empty.cbData = 0;
    COPYDATASTRUCT noData = Command(text);
    noData.lpData = nullptr;
    // The cast gives the null pointer the same type as the other elements; with a bare nullptr the
    // list would have no common type. Each case must leave the flag and the excerpt at their
    // initial values.
    for (const COPYDATASTRUCT* data : {&otherId, &empty, &noData, static_cast<COPYDATASTRUCT*>(nullptr)}) {
        ShopCommand command;
        std::string excerpt;
        EXPECT_FALSE(ReadShopCommand(data, command, excerpt));
        EXPECT_FALSE(command.closeWindows);
        EXPECT_TRUE(excerpt.empty());
    }
}

// Parsing and reading a member fail separately. Blank text counts as no parameters, and a missing
// or null member reads as empty text. An array or object as the member is refused, as is a root
// such as [1,2] or 7, although both parse.
TEST(TalvanePageParams, MembersReadAsTextOrRefuse) {
    struct Case {
        const char* params;
        bool parses;
        bool readable;
        const char* x;
    } cases[] = {
        {"{\"x\":100}", true, true, "100"},
        {"{\"x\":\"0x10\"}", true, true, "0x10"},
        {"{\"x\":24.5}", true, true, "24.5"},
        {"{\"x\":true}", true, true, "true"},
        {"{\"x\":null}", true, true, ""},
        {"{}", true, true, ""},
        {"", true, true, ""},
        {"  ", true, true, ""},
        {"{\"x\":[1]}", true, false, ""},
        {"{\"x\":{}}", true, false, ""},
        {"[1,2]", true, false, ""},
        {"7", true, false, ""},
        {"{\"x\":", false, false, ""},
        {"garbage", false, false, ""},
    };
    for (const Case& c : cases) {
        Json::Value root;
        ASSERT_EQ(c.parses, ParsePageParams(c.params, root)) << c.params;
        if (!c.parses) continue;
        std::string x;
        ASSERT_EQ(c.readable, JsonMemberText(root, "x", x)) << c.params;
        if (c.readable) {
            EXPECT_EQ(c.x, x) << c.params;
        }
    }
    Json::Value root;
    // Two blanks parse in the table above, so it is the length alone that gets this text refused.
    EXPECT_FALSE(ParsePageParams(std::string(kMaxPageParamsBytes + 10, ' ').c_str(), root));
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // The deep nesting must come back as false; an exception leaving the parser would fail the
    // test.
    EXPECT_FALSE(ParsePageParams(deep.c_str(), root));
}

// The first hdpi value must be 1 and a scale must follow, so "|/hdpi,1" alone leaves high DPI off.
// The language is searched as plain, case-sensitive text anywhere in the line, which is why
// "xlanguage,ARy" matches and "language,ar" does not.
TEST(TalvaneStartup, DisplayOptionsFromTheWholeCommandLine) {
    struct Case {
        const wchar_t* commandLine;
        bool rtl;
        bool dpi;
        int scale;
    } cases[] = {
        {L"|/retcode,0|/hdpi,1,150", false, true, 150},
        {L"|/hdpi,1,150|/processid,7", false, true, 150},
        {L"|/hdpi,0,150", false, false, 150},
        {L"|/hdpi,1", false, false, 0},
        {L"|/hdpi,x,150", false, false, 150},
        {L"|/language,AR", true, false, 0},
        {L"|/role,xlanguage,ARy", true, false, 0},
        {L"|/language,ar", false, false, 0},
        {L"", false, false, 0},
        {nullptr, false, false, 0},
    };
    for (const Case& c : cases) {
        const DisplayOptions options = ReadDisplayOptions(c.commandLine);
        const std::wstring label = c.commandLine ? c.commandLine : L"(null)";
        EXPECT_EQ(c.rtl, options.rightToLeft) << label;
        EXPECT_EQ(c.dpi, options.highDpi) << label;
        // The scale is compared only where high DPI is on, so the number in the other rows has no
        // effect.
        if (c.dpi) {
            EXPECT_EQ(c.scale, options.dpiScale) << label;
        }
    }
}

// The id is matched as text against the decimal form of each running process, so a leading zero,
// sign or blank finds nothing, though a number conversion would accept it.
TEST(TalvaneWatch, OnlyTheCanonicalIdOfARunningProcessMatches) {
    const std::wstring own = PidToText(GetCurrentProcessId());
    EXPECT_TRUE(FindProcess(own));
    EXPECT_FALSE(FindProcess(L"0" + own));
    EXPECT_FALSE(FindProcess(L"+" + own));
    EXPECT_FALSE(FindProcess(L" " + own));
    EXPECT_FALSE(FindProcess(L""));
    EXPECT_FALSE(FindProcess(L"4294967295"));
    // The largest id must print as unsigned; read as signed it would be "-1".
    EXPECT_EQ(L"4294967295", PidToText(0xffffffffu));
    EXPECT_EQ(L"0", PidToText(0));
}

TEST(TalvaneFolders, EnsureCreatesUpToTheLastSeparator) {
    TestFolder scratch(L"talvane_folders");
    const std::wstring base = scratch.Path();
    EXPECT_TRUE(EnsureFolder(base + L"x\\y\\"));
    EXPECT_TRUE(FolderExists(base + L"x\\y"));
    // Without a closing separator "q" counts as a file name: "p" is created, "q" is not, and the
    // result is false because the full path is no folder.
    EXPECT_FALSE(EnsureFolder(base + L"p\\q"));
    EXPECT_TRUE(FolderExists(base + L"p"));
    EXPECT_FALSE(FolderExists(base + L"p\\q"));
    ASSERT_TRUE(WriteWholeFile(base + L"file", "x"));
    EXPECT_FALSE(FolderExists(base + L"file"));
    std::wstring slashed = base + L"x/";
    EXPECT_TRUE(FolderExists(slashed));
    // A single name of 300 characters is longer than Windows file systems allow, so both functions
    // must answer false.
    const std::wstring tooLong = base + std::wstring(300, L'a') + L"\\";
    EXPECT_FALSE(EnsureFolder(tooLong));
    EXPECT_FALSE(FolderExists(tooLong));
}

TEST(TalvaneStartup, SecondCheckForTheSameGameFindsTheMutex) {
    // The test's own process id is part of the made-up game id, so test programs running at the
    // same time use different mutex names.
    const std::wstring pid = L"77" + PidToText(GetCurrentProcessId());
    LaunchParams::Instance()->Parse((L"|/processid," + pid).c_str());
    EXPECT_FALSE(CheckProcessExist());
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (L"QVValdrunShop-" + pid).c_str());
    EXPECT_NE(nullptr, mutex);
    if (mutex) CloseHandle(mutex);
    // The first check left its mutex open in this process, and that is what the second one finds.
    EXPECT_TRUE(CheckProcessExist());
    // The parameters are shared by the whole process; without this the next test would start with
    // this game id.
    LaunchParams::DestroyInstance();
}

TEST(TalvaneStartup, AnExceptionLeavingTheRunStillShutsTheShopDown) {
    LaunchParams::Instance()->Parse(L"|/processid,5");
    GetUIEngine()->SetDpiScale(150, true);
    try {
        // Leaving the try block by the exception destroys this object before the handler runs, so
        // the checks below see the state after its destructor: the parameters gone and the scale
        // back from 150 to 100.
        ShopShutdown shutdown;
        throw std::runtime_error("the window could not be made");
    } catch (const std::runtime_error&) {
    }
    std::wstring pid;
    EXPECT_FALSE(LaunchParams::Instance()->Get(L"processid", pid));
    EXPECT_EQ(100, GetUIEngine()->GetDpiScale());
    LaunchParams::DestroyInstance();
}

TEST(TalvaneStartup, AGuardThatCannotBeMadeLetsNoSecondShopOpen) {
    // A backslash makes the mutex name a path into a namespace that does not exist: no mutex can be
    // opened or created, so nothing tells whether another shop for this game runs.
    const std::wstring pid = L"77\\" + PidToText(GetCurrentProcessId());
    LaunchParams::Instance()->Parse((L"|/processid," + pid).c_str());
    // True stops the start just as a running shop would, so an unanswered question counts as
    // "already open".
    EXPECT_TRUE(CheckProcessExist());
    LaunchParams::DestroyInstance();
}

}  // namespace
