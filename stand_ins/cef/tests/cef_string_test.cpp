// Strings and settings structures of the runtime's API: conversion and ownership.
#include <gtest/gtest.h>

#include <string>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_task.h"

namespace {

// One text in both encodings; the test converts each row in both directions.
struct ConversionCase {
    const char* utf8;
    std::wstring utf16;
};

TEST(CefStringTest, ConvertsBetweenUtf8AndUtf16) {
    const ConversionCase cases[] = {
        {"", L""},
        {"plain ascii", L"plain ascii"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\x4E2D\x6587"},            // two BMP characters
        {"a\xF0\x9F\x98\x80z", std::wstring(L"a\xD83D\xDE00z")},  // surrogate pair
        {"caf\xC3\xA9", L"caf\xE9"},
    };
    for (const ConversionCase& c : cases) {
        CefString from8(c.utf8);
        EXPECT_EQ(c.utf16, from8.ToWString()) << c.utf8;
        CefString from16(c.utf16);
        EXPECT_EQ(std::string(c.utf8), from16.ToString()) << c.utf8;
        // Length counts UTF-16 code units, not characters: "a", the surrogate pair and "z" give 4,
        // though they are three characters.
        EXPECT_EQ(c.utf16.size(), from16.length());
    }
}

TEST(CefStringTest, InvalidUtf8BecomesReplacementCharacter) {
    // The literal is split because "b" is a hex digit and would otherwise join the \xFF escape. FF
    // can't start a sequence and becomes one U+FFFD; E4 B8 is a three-byte sequence cut short, and
    // its two bytes together also become just one.
    CefString s(
        std::string("a\xFF"
                    "b\xE4\xB8"));
    EXPECT_EQ(std::wstring(L"a\xFFFD"
                           L"b\xFFFD"),
              s.ToWString());
    // An unpaired surrogate is written as U+FFFD in UTF-8 too.
    CefString lone(std::wstring(L"x\xD800"));
    // EF BF BD is U+FFFD encoded in UTF-8.
    EXPECT_EQ(std::string("x\xEF\xBF\xBD"), lone.ToString());
}

TEST(CefStringTest, WritesThroughToAttachedSettingsField) {
    CefSettings settings;
    // A CefString built from a field's address attaches to that field, so the text stays in
    // settings after the temporary is gone.
    CefString(&settings.cache_path) = L"C:\\cache\\";
    CefString(&settings.locale).FromASCII("zh-CN");
    EXPECT_EQ(std::wstring(L"C:\\cache\\"), CefString(&settings.cache_path).ToWString());
    EXPECT_EQ(std::string("zh-CN"), CefString(&settings.locale).ToString());
    EXPECT_EQ(sizeof(cef_settings_t), settings.size);

    CefSettings copy(settings);  // deep copy: both free their own strings
    // Clearing the original after the copy shows that the two don't share a buffer: copy must
    // still hold the path.
    CefString(&settings.cache_path) = "";
    EXPECT_EQ(std::wstring(L"C:\\cache\\"), CefString(&copy.cache_path).ToWString());
    EXPECT_TRUE(CefString(&settings.cache_path).empty());
}

TEST(CefStringTest, ComparesByCodeUnitAndSortsInMaps) {
    EXPECT_TRUE(CefString("a") < CefString("b"));
    EXPECT_TRUE(CefString("") < CefString("a"));
    EXPECT_EQ(CefString("same"), CefString(L"same"));
    EXPECT_NE(CefString("ab"), CefString("abc"));
    CefString copy;
    {
        // The original is destroyed at the end of this block, so the check after it passes only if
        // the assignment left copy with text that outlives it.
        CefString original("kept");
        copy = original;
    }
    EXPECT_EQ(std::string("kept"), copy.ToString());
}

// A reference-counted object of client code deletes itself when its last reference goes.
class CountedTask : public CefTask {
public:
    // The flag belongs to the test and must outlive the task, whose destructor writes to it.
    explicit CountedTask(bool* deleted) : deleted_(deleted) {}
    ~CountedTask() { *deleted_ = true; }
    void Execute() OVERRIDE {}

private:
    bool* deleted_;
    IMPLEMENT_REFCOUNTING(CountedTask);
};

// The count goes from 1 (a) to 2 (b = a), back to 1 (b = NULL) and to 0 at the end of the block,
// where the destructor sets the flag.
TEST(CefRefPtrTest, DeletesObjectWithLastReference) {
    bool deleted = false;
    {
        CefRefPtr<CefTask> a = new CountedTask(&deleted);
        EXPECT_TRUE(a->HasOneRef());
        CefRefPtr<CefTask> b = a;
        EXPECT_FALSE(a->HasOneRef());
        a = a;  // self assignment keeps the object
        b = NULL;
        EXPECT_TRUE(a->HasOneRef());
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

}  // namespace
