// The entry is imported by its decorated name and hands back a code derived from its arguments.
#include "Tollbrae.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(TollbraeEntry, ExportedInDecoratedFormAndReturnsArgumentCount) {
    HMODULE module = GetModuleHandleW(L"Tollbrae.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "Cef_SepratationProcess_Main"), nullptr);  // not a C name
    char a0[] = "Quillon.exe", a1[] = "--type=gpu-process";
    char* argv[] = {a0, a1, nullptr};
    EXPECT_EQ(Cef_SepratationProcess_Main(GetModuleHandleA(nullptr), 2, argv), 2);
    EXPECT_EQ(Cef_SepratationProcess_Main(nullptr, 0, nullptr), 0);
    EXPECT_EQ(Cef_SepratationProcess_Main(nullptr, 1, nullptr), -1);
}
