/*
 * Turns untrusted text into JSON values and simple commands. Window commands and page parameters
 * each pass their own length limit first, then share ParseJsonText, which contains the parser's
 * exceptions. Members are afterwards read as text, so callers compare strings and need not care
 * which JSON type the sender chose.
 */
#include "ShopJson.h"

#include <cstring>
#include <exception>
#include <memory>

#include "ShopText.h"

namespace {
// Enough for every command and page parameter object; deeper text is refused.
constexpr int kMaxJsonDepth = 16;
}  // namespace

bool ParseJsonText(const char* text, size_t length, Json::Value& root) {
    root = Json::Value();
    if (!text) return false;
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["stackLimit"] = kMaxJsonDepth;
        // Without this the parser would accept a valid value followed by other text, such as "{}
        // x".
        builder["failIfExtra"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (reader->parse(text, text + length, &root, &errors)) return true;
    } catch (const std::exception&) {
    }
    // A failed parse can leave root partly filled, so it goes back to null.
    root = Json::Value();
    return false;
}

bool JsonValueText(const Json::Value& value, std::string& text) {
    if (value.isArray() || value.isObject()) return false;
    try {
        text = value.asString();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool JsonMemberText(const Json::Value& root, const char* key, std::string& text) {
    text.clear();
    if (root.isNull()) return true;
    if (!root.isObject()) return false;
    // find gives null for a missing key and leaves root unchanged; a missing member then counts as
    // empty text, not as an error.
    const Json::Value* member = root.find(key, key + strlen(key));
    if (!member) return true;
    return JsonValueText(*member, text);
}

bool ReadShopCommand(const COPYDATASTRUCT* data, ShopCommand& command, std::string& excerpt) {
    command = ShopCommand();
    excerpt.clear();
    if (!data || data->dwData != kShopCopyDataId || !data->lpData || data->cbData == 0) return false;
    const char* text = static_cast<const char*>(data->lpData);
    const size_t length = data->cbData;
    excerpt = LogExcerpt(text, length);
    // True here means only that the message was a shop command; the command itself still has both
    // flags false.
    if (length > kMaxShopCommandBytes) return true;
    Json::Value root;
    if (!ParseJsonText(text, length, root) || !root.isObject()) return true;
    std::string value;
    if (root.isMember("closewindows")) {
        if (!JsonValueText(root["closewindows"], value)) return true;
        // Both the number 1 and the string "1" read as "1"; the boolean true reads as "true" and
        // does not count.
        command.closeWindows = value == "1";
    }
    if (root.isMember("activeshop")) {
        if (!JsonValueText(root["activeshop"], value)) return true;
        command.activateShop = value == "1";
    }
    return true;
}

bool ParsePageParams(const char* text, Json::Value& root) {
    root = Json::Value();
    if (!text) return true;
    // Looking one byte past the limit tells 65536 bytes, which pass, from anything longer, without
    // scanning the whole text.
    const size_t length = strnlen(text, kMaxPageParamsBytes + 1);
    if (length > kMaxPageParamsBytes) return false;
    if (strspn(text, " \t\r\n") == length) return true;
    return ParseJsonText(text, length, root);
}
