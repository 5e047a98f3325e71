#include "WideFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(WideFormatTest, FormatsWideAndNumberArguments) {
    EXPECT_EQ(L"The system text (126)", FormatWide(L"%ls (%d)", L"The system text", 126));
    EXPECT_EQ(L"-5", FormatWide(L"%d", -5));
    EXPECT_EQ(L"", FormatWide(L""));
    EXPECT_EQ(L"", EmptyWideString());
}

TEST(WideFormatTest, GrowsTheBufferForLongTexts) {
    // Around the first buffer size and well past it: the text comes back whole, never cut.
    for (size_t length : {1023u, 1024u, 1025u, 5000u, 70000u}) {
        const std::wstring longText(length, L'x');
        const std::wstring formatted = FormatWide(L"<%ls>", longText.c_str());
        EXPECT_EQ(L"<" + longText + L">", formatted) << "length " << length;
    }
}

}  // namespace
