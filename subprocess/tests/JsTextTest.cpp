// Unit tests of the render process's text helpers: proxy-class script, listener table, markup cut.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "InnerMarkup.h"
#include "JsListenerTable.h"
#include "JsProxyClassScript.h"

namespace {

// A fixed class name makes the script text repeatable, so it can be compared byte for byte. It has
// the shape that name_format below requires and is 36 characters long.
const std::string kClass = "_0123ABCD_EF01ab23_44556677_8899AABB";

// Builds the text expected before the first method. The line break after the constructor is the
// only one, and the comparison is exact, so spacing here has to follow the builder's output.
std::string Header(const std::string& c, const std::string& n) {
    return "function " + c + "(){return this;};\n" + c + ".prototype.isPromise = false;" + c +
           ".prototype.promise = function(){" + "var obj = Bridge.promiseEntry[\"" + n + "\"];" +
           "if(obj){ return obj;}" + "else { obj = new " + c + "(); obj.isPromise = true; Bridge.promiseEntry[\"" + n +
           "\"] = obj; return obj;}" + "};";
}

// f is pasted without quotes, so it has to be a JavaScript literal such as true or false. The
// other values land inside quoted strings or names as they are, with no escaping.
std::string Method(const std::string& c, const std::string& n, const std::string& m, const std::string& f) {
    return c + ".prototype." + m + "= function(param, callback){return Bridge.invokeCallExec(\"" + n + "\",\"" + m +
           "\", param, callback, this.isPromise, " + f + ");};";
}

// The instance stored in Bridge.entry keeps isPromise false from the prototype; only the object
// made by promise() sets its own to true.
std::string Footer(const std::string& c, const std::string& n) {
    return "var entryObj = new " + c + "();Bridge.entry[\"" + n + "\"] = entryObj;";
}

// The expected script is spelled out without Header, Method and Footer, so a mistake that these
// helpers shared with the builder would still show here.
TEST(JsProxyClassScript, ExactTextForShopObject) {
    const std::string script = BuildJsProxyClassScriptNamed(kClass, "ShopObject", "closeShop:1;mouseDown:0;");
    const std::string expected =
        "function _0123ABCD_EF01ab23_44556677_8899AABB(){return this;};\n"
        "_0123ABCD_EF01ab23_44556677_8899AABB.prototype.isPromise = false;"
        "_0123ABCD_EF01ab23_44556677_8899AABB.prototype.promise = function(){"
        "var obj = Bridge.promiseEntry[\"ShopObject\"];"
        "if(obj){ return obj;}"
        "else { obj = new _0123ABCD_EF01ab23_44556677_8899AABB(); obj.isPromise = true; "
        "Bridge.promiseEntry[\"ShopObject\"] = obj; return obj;}"
        "};"
        "_0123ABCD_EF01ab23_44556677_8899AABB.prototype.closeShop= function(param, callback){"
        "return Bridge.invokeCallExec(\"ShopObject\",\"closeShop\", param, callback, this.isPromise, true);};"
        "_0123ABCD_EF01ab23_44556677_8899AABB.prototype.mouseDown= function(param, callback){"
        "return Bridge.invokeCallExec(\"ShopObject\",\"mouseDown\", param, callback, this.isPromise, false);};"
        "var entryObj = new _0123ABCD_EF01ab23_44556677_8899AABB();"
        "Bridge.entry[\"ShopObject\"] = entryObj;";
    EXPECT_EQ(expected, script);
}

struct MethodListCase {
    const char* list;
    std::vector<std::pair<std::string, std::string>> methods;  // name, flag literal
};

// An entry counts only once its semicolon is reached, so "a:1" yields no method and "tail" is
// dropped. Without a flag the result is true; a flag that is empty or not a number gives false,
// and a nonzero number gives true, even one too large for an integer. A colon in first place
// separates nothing: ":1;" names a method ":1" with the default flag.
TEST(JsProxyClassScript, MethodEntriesFromList) {
    const std::vector<MethodListCase> cases = {
        {"a:1;", {{"a", "true"}}},
        {"a:0;", {{"a", "false"}}},
        {"a;", {{"a", "true"}}},
        {"a:2;", {{"a", "true"}}},
        {"a:-1;", {{"a", "true"}}},
        {"a:x;", {{"a", "false"}}},
        {"a:;", {{"a", "false"}}},
        {"a:1:0;", {{"a", "true"}}},
        {":1;", {{":1", "true"}}},
        {"a:99999999999999999999;", {{"a", "true"}}},
        {"a:1", {}},
        {"", {}},
        {"b:0;a:1;tail", {{"b", "false"}, {"a", "true"}}},
    };
    for (const auto& c : cases) {
        std::string expected = Header(kClass, "N");
        // Methods are expected in list order, unsorted: b comes before a in the last case. With no
        // methods the footer directly follows the header, so the class is still defined and
        // entered.
        for (const auto& m : c.methods) expected += Method(kClass, "N", m.first, m.second);
        expected += Footer(kClass, "N");
        EXPECT_EQ(expected, BuildJsProxyClassScriptNamed(kClass, "N", c.list)) << "list: " << c.list;
    }
}

TEST(JsProxyClassScript, EveryCallDefinesANewClassName) {
    // The second group mixes cases: four uppercase digits, then four lowercase ones. regex_match
    // has to cover the whole name, so extra characters at either end fail.
    const std::regex name_format("_[0-9A-F]{8}_[0-9A-F]{4}[0-9a-f]{4}_[0-9A-F]{8}_[0-9A-F]{8}");
    const std::string first = NewJsProxyClassName();
    const std::string second = NewJsProxyClassName();
    EXPECT_TRUE(std::regex_match(first, name_format)) << first;
    EXPECT_TRUE(std::regex_match(second, name_format)) << second;
    EXPECT_NE(first, second);

    const std::string a = BuildJsProxyClassScript("ShopObject", "x:1;");
    const std::string b = BuildJsProxyClassScript("ShopObject", "x:1;");
    // rfind with position 0 can match only at the start. This is an ASSERT because the offsets
    // below rely on that prefix.
    ASSERT_EQ(0u, a.rfind("function _", 0));
    // "function " takes 9 characters and the name the next 36, so only the class names are
    // compared.
    EXPECT_NE(a.substr(9, 36), b.substr(9, 36));
    // Names have a fixed length, so two scripts for the same object and list differ in content but
    // not in size.
    EXPECT_EQ(a.size(), b.size());
}

// Each complete placeholder is replaced by the bare parameter text; quotes come from the listener
// code itself, and an incomplete "==param=" stays as it is.
TEST(JsListenerTable, PlaceholderReplacement) {
    const struct {
        const char* code;
        const char* param;
        const char* expected;
    } cases[] = {
        {"f('==param==')", "x", "f('x')"},
        {"f(==param==,==param==)", "1", "f(1,1)"},
        {"f('==param==')", "==param==", "f('==param==')"},  // inserted text is not searched again
        {"f('==param==')", "a==param==b", "f('a==param==b')"},
        {"no placeholder", "x", "no placeholder"},
        {"f('==param==')", "", "f('')"},
        {"==param=", "x", "==param="},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, ReplaceParamPlaceholder(c.code, c.param)) << c.code;
}

TEST(JsListenerTable, ByteOrderOnceEachAndUnregister) {
    JsListenerTable table;
    table.Register("e", "b()");
    table.Register("e", "a()");
    table.Register("e", "a()");
    // The comparison has to treat bytes as unsigned: as a signed char 0xC3 would be -61 and sort
    // before "a()".
    table.Register("e", "\xC3\xA9()");  // a byte above 0x7F sorts after ASCII
    table.Register("e", "a()x");        // a prefix sorts first
    table.Register("other", "z(==param==)");
    EXPECT_EQ((std::vector<std::string>{"a()", "a()x", "b()", "\xC3\xA9()"}), table.CodesFor("e", "p"));
    EXPECT_EQ(std::vector<std::string>{"z(p)"}, table.CodesFor("other", "p"));
    EXPECT_TRUE(table.CodesFor("none", "p").empty());

    table.Unregister("e");
    // Unregistering a name that was never registered has no effect, and removing "e" leaves the
    // codes of "other" in place.
    table.Unregister("never-registered");
    EXPECT_FALSE(table.HasEvent("e"));
    EXPECT_TRUE(table.CodesFor("e", "p").empty());
    EXPECT_TRUE(table.HasEvent("other"));
}

TEST(JsListenerTable, CodesAreCopiesThatOutliveTheTableEntry) {
    JsListenerTable table;
    table.Register("e", "unRegister('e')");
    table.Register("e", "second()");
    // The list is taken before the event is removed, so a caller can finish running it even if one
    // of its listeners unregisters the event.
    const std::vector<std::string> codes = table.CodesFor("e", "");
    table.Unregister("e");  // what a running listener may do
    EXPECT_EQ((std::vector<std::string>{"second()", "unRegister('e')"}), codes);
}

// The cut goes by position, keeping what lies between the first '>' and the last '<'. In
// "<p>x<b>y</b></p>" these are at 2 and 12, so characters 3 to 11 remain. For "<br>" the last '<'
// is at 0, before the '>' at 3, and the result is empty.
TEST(InnerMarkup, CutOuterTags) {
    const struct {
        const char* markup;
        const char* expected;
    } cases[] = {
        {"<div id=\"a\">hello</div>", "hello"},
        {"<p>x<b>y</b></p>", "x<b>y</b>"},
        {"<div id=\"a\"></div>", ""},
        {"<br>", ""},
        {"<input id=\"a\">", ""},
        {"<div title=\"1>2\">t</div>", "2\">t"},
        {"", ""},
        {">x<", ""},   // '>' at position 0
        {"a<b>", ""},  // last '<' before the first '>'
        {"<a>b<", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, CutOuterTags(c.markup)) << c.markup;
}

}  // namespace
