#pragma once
// JSON input from outside the plug-in (window commands from other processes, parameters from the page):
// parsed with bounds and without letting an exception out. Plain functions; any thread.
#include <windows.h>

#include <cstddef>
#include <string>

#include "protocol/ShopCopyData.h"
#include "json/json.h"

// Largest command text a shop window reads; longer ones are refused unread.
constexpr size_t kMaxShopCommandBytes = 4096;
// Largest parameter text of a page call that is read.
constexpr size_t kMaxPageParamsBytes = 65536;

// Parses length bytes of UTF-8 JSON into root. False for bad syntax, nesting deeper than a few levels or
// trailing garbage; never throws.
bool ParseJsonText(const char* text, size_t length, Json::Value& root);

// A value as jsoncpp writes it as text: null "", integers in decimal, other numbers in jsoncpp's decimal
// form, strings unchanged, booleans "true" / "false". False for arrays and objects (no text form).
bool JsonValueText(const Json::Value& value, std::string& text);

// A member of an object (or of null, which has none: empty text). False when root is neither an object
// nor null, or the member cannot be read as text.
bool JsonMemberText(const Json::Value& root, const char* key, std::string& text);

// One JSON command to a shop window.
struct ShopCommand {
    bool closeWindows = false;  // "closewindows" reads "1"
    bool activateShop = false;  // "activeshop" reads "1"
};

// Reads the WM_COPYDATA command of a shop window. False when the message is no command (other dwData,
// no data); then nothing is read. Otherwise true, excerpt holds a bounded, escaped copy of the text for
// the log and command what to do: nothing for a refused text (too long, not JSON, no object), and for a
// member of the wrong type what was read before it ("closewindows" is read first).
bool ReadShopCommand(const COPYDATASTRUCT* data, ShopCommand& command, std::string& excerpt);

// Parses the parameter text of a page call. Empty text (or only blanks) gives null, which has no members;
// false for text that is too long or not JSON, which the page object ignores.
bool ParsePageParams(const char* text, Json::Value& root);
