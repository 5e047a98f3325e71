// Argument checks, command line and window-class names of the launcher.
#include "ShopLauncher.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <climits>
#include <string>

namespace morlet {
namespace {

// Calls the launcher's functions directly, without loading the DLL or starting a shop. The text
// helpers are pinned down first: reading the balance, checking ids, and building the command line
// and window class names from them. CloseShop, IsShopOpen and StartShop are then driven down the
// paths where no window or program exists or a text is too long. The tests share no state and can
// run in any order.
TEST(MorletShopLauncher, BalanceIsReadWithBaseDetectionAndClamped) {
    // A leading 0x means hexadecimal and a leading 0 octal, so "010" is 8. Reading stops at the
    // first character that does not fit, and values beyond the int range end at its limit instead
    // of wrapping.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"0x10", 16},
        {L"0X1f", 31},
        {L"010", 8},
        {L"12abc", 12},
        {L"abc", 0},
        {L"  -5", -5},
        {L"+7", 7},
        {L"-1", -1},
        {L"99999999999", INT_MAX},
        {L"-99999999999", INT_MIN},
        {L"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseBalance(c.first), c.second) << (c.first ? c.first : L"(null)");
}

// Ids are pasted into a command line whose keys are separated by '|', so an id holding that
// character could add a key. Ten digits are enough for the largest 32-bit value, 4294967295.
TEST(MorletShopLauncher, IdsArePlainDecimalNumbers) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"4242", true},
        {L"0", true},
        {L"1234567890", true},
        {L"12345678901", false},
        {L"", false},
        {nullptr, false},
        {L"12|/shopurl,http://x", false},
        {L"-1", false},
        {L" 12", false},
        {L"12 ", false},
        {L"0x10", false},
        {L"\x0661\x0662", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDecimalId(c.first), c.second) << (c.first ? c.first : L"(null)");
}

TEST(MorletShopLauncher, CommandLineKeysInOrder) {
    EXPECT_EQ(BuildShopCommandLine(-3, L"4242", L"918", L""),
              L"|/retcode,-3|/processid,4242|/mainhwnd,918|/encryptstr,");
    EXPECT_EQ(BuildShopCommandLine(0, L"1", L"2", L"eyJ%3D"),
              L"|/retcode,0|/processid,1|/mainhwnd,2|/encryptstr,eyJ%3D");
    // The smallest int has no positive counterpart, so a conversion that negates the number first
    // would go wrong here.
    EXPECT_EQ(BuildShopCommandLine(INT_MIN, L"1", L"2", L""),
              L"|/retcode,-2147483648|/processid,1|/mainhwnd,2|/encryptstr,");
}

TEST(MorletShopLauncher, WindowClassNamesFitTheirBuffer) {
    EXPECT_EQ(ShopWindowClassName(L"4242"), L"QVOrvShopWndClass-4242");
    EXPECT_EQ(ShopErrorWindowClassName(L"4242"), L"QVOrvShopWndClassError-4242");
    EXPECT_EQ(ShopWindowClassName(nullptr), L"");
    // 104 characters still fit the error window's 128-character buffer; 105 do not.
    EXPECT_EQ(ShopErrorWindowClassName(std::wstring(104, L'1').c_str()).size(), 127u);
    // The prefix has 23 characters: 23 + 104 = 127 leaves room for the NUL in 128, while one more
    // digit does not fit. The result is then empty, not cut short, as a cut name could match
    // another window.
    EXPECT_EQ(ShopErrorWindowClassName(std::wstring(105, L'1').c_str()), L"");
    EXPECT_EQ(ShopWindowClassName(std::wstring(5000, L'1').c_str()), L"");
}

TEST(MorletShopLauncher, MissingIdsAndAbsentWindows) {
    // Appending digits to the real id, 4242 becoming 4242999, gives a well-formed id for which no
    // window is expected.
    const std::wstring unusedId = std::to_wstring(GetCurrentProcessId()) + L"999";
    EXPECT_EQ(CloseShop(nullptr), 0);
    EXPECT_EQ(CloseShop(L""), 0);
    EXPECT_EQ(CloseShop(unusedId.c_str()), 1);
    // Only a null or empty id gives 0. An id too long for a class name counts as having no window,
    // so there is nothing to close and the result is 1.
    EXPECT_EQ(CloseShop(std::wstring(300, L'9').c_str()), 1);
    EXPECT_EQ(IsShopOpen(nullptr), 0);
    EXPECT_EQ(IsShopOpen(L""), 0);
    EXPECT_EQ(IsShopOpen(unusedId.c_str()), 0);
    EXPECT_EQ(IsShopOpen(std::wstring(300, L'9').c_str()), 0);
}

TEST(MorletShopLauncher, ModuleFolderKeepsTrailingSeparator) {
    const std::wstring folder = GetModuleFolder(nullptr);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(std::wstring(path).compare(0, folder.size(), folder), 0);
}

TEST(MorletShopLauncher, MissingShopProgramIsReportedAsFailure) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"morlet_no_shop_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    // All arguments are well formed and the folder is never created, so the 0 comes from the
    // missing program.
    EXPECT_EQ(StartShop(folder, 0, L"4242", L"918", L"t", L"r", L"k", L"1", 1, 2), 0);
}

// The peak never falls, so it still shows memory that was freed before the second reading. Gives 0
// when the query fails, which the test rules out before relying on it.
SIZE_T PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

TEST(MorletShopLauncher, RefusesATextTooLongForTheCommandLineBeforeBuildingAnything) {
    // 16 million characters: building the payload first took seconds and about a gigabyte.
    const std::wstring huge(16 * 1024 * 1024, L'x');
    const struct {
        const char* name;
        const wchar_t* token;
        const wchar_t* roleName;
        const wchar_t* signKey;
    } cases[] = {
        {"token", huge.c_str(), L"r", L"k"},
        {"role name", L"t", huge.c_str(), L"k"},
        {"signing key", L"t", L"r", huge.c_str()},
    };
    const std::wstring folder = GetModuleFolder(nullptr);
    // Read after the huge text exists. That text takes 32 MB at two bytes a character, so the 16
    // MB of growth allowed below is half of one more copy.
    const SIZE_T peakBefore = PeakWorkingSet();
    ASSERT_NE(peakBefore, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD started = GetTickCount();
        EXPECT_EQ(StartShop(folder, 0, L"4242", L"918", c.token, c.roleName, c.signKey, L"1", 10, 1), 0);
        // The unsigned subtraction stays right even if the tick counter wraps to 0 between the two
        // readings.
        EXPECT_LT(GetTickCount() - started, 1000u);
    }
    // The huge text itself is already counted in the peak before.
    EXPECT_LT(PeakWorkingSet() - peakBefore, SIZE_T(16 * 1024 * 1024));
}

}  // namespace
}  // namespace morlet
