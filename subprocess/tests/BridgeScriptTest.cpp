// Runs the page-side bridge script and generated proxy classes in a JavaScript engine (Duktape), with a
// scripted PCInterface that records what the page sends to the browser.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "BinFiles.h"
#include "JsProxyClassScript.h"
#include "duktape.h"

namespace {

// A file that cannot be opened gives an empty string, which SetUp turns into a failure.
std::string ReadBridgeScript() {
    std::string script;
    ReadBinFile(L"cefres\\NativeInterface.js", &script);
    return script;
}

// A page: the fake PCInterface, the user agent, then the bridge script.
class BridgePage : public ::testing::Test {
protected:
    // A new heap per test gives each page its own globals, which is why the expected call keys
    // start again at cb1 in every test.
    void SetUp() override {
        m_ctx = duk_create_heap_default();
        ASSERT_NE(nullptr, m_ctx);
        // The fake functions append their name and arguments to sent. sentText() returns that
        // record as JSON and empties it, so a check sees just what was sent since the previous
        // one. require answers from requireReplies and gives undefined for an object without an
        // entry there.
        Run("var sent = [];"
            "var requireReplies = {};"
            "var navigator = {userAgent: 'Mozilla/5.0 RAVidUzaVazo'};"
            "var PCInterface = {"
            "  require: function (n) { sent.push(['require', n]); return requireReplies[n]; },"
            "  invokeMethod: function (o, m, p) { sent.push(['sync', o, m, p]); return 'result of ' + m; },"
            "  invokeMethodAsync: function (o, m, p, k) { sent.push(['async', o, m, p, k]); },"
            "  triggerEvent: function (e, p) { sent.push(['trigger', e, p]); },"
            "  registerListener: function (e, c) { sent.push(['register', e, c]); },"
            "  unRegisterListener: function (e) { sent.push(['unregister', e]); },"
            "  printLog: function (t) { sent.push(['log', t]); }"
            "};"
            "function sentText() { var t = JSON.stringify(sent); sent = []; return t; }");
        const std::string script = ReadBridgeScript();
        ASSERT_FALSE(script.empty()) << "cefres\\NativeInterface.js missing beside the test";
        // Run returns "Error: ..." when the script throws, so this comparison also catches a
        // bridge script that fails to load.
        ASSERT_EQ("undefined", Run(script));
    }
    // googletest calls TearDown even after a fatal failure in SetUp, so the heap may be null here.
    void TearDown() override {
        if (m_ctx) duk_destroy_heap(m_ctx);
    }

    // Evaluates code at global scope and returns the result as text ("Error: ..." on a throw).
    std::string Run(const std::string& code) {
        duk_push_lstring(m_ctx, code.data(), code.size());
        // duk_peval leaves either the result or the error object on the stack, so the same
        // conversion serves both. The text is copied into a std::string before the pop, because
        // the pointer belongs to the engine's value.
        duk_int_t rc = duk_peval(m_ctx);
        std::string text = duk_safe_to_string(m_ctx, -1);
        duk_pop(m_ctx);
        return rc == 0 ? text : "Error: " + text;
    }

    // Sets requireReplies[object] through the engine's stack, so the script text needs no quoting
    // as a JavaScript literal. The put takes the script off the stack, and the final pop removes
    // requireReplies and the global object, which leaves the stack balanced.
    void SetRequireReply(const std::string& object, const std::string& script) {
        duk_push_global_object(m_ctx);
        duk_get_prop_string(m_ctx, -1, "requireReplies");
        duk_push_lstring(m_ctx, script.data(), script.size());
        duk_put_prop_string(m_ctx, -2, object.c_str());
        duk_pop_2(m_ctx);
    }

    duk_context* m_ctx = nullptr;
};

TEST_F(BridgePage, RequireEvaluatesProxyClassAndMethodsForwardWithInvertedFlag) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "changePos:1;mouseDown:0;"));
    EXPECT_EQ("true", Run("var shop = Bridge.require('ShopObject'); shop === Bridge.entry.ShopObject"));
    EXPECT_EQ("[[\"require\",\"ShopObject\"]]", Run("sentText()"));

    // Record what the generated methods hand to Bridge.invokeCallExec.
    Run("var real = Bridge.invokeCallExec; var execArgs = [];"
        "Bridge.invokeCallExec = function () { execArgs.push([].slice.call(arguments)); return 'ret'; };");
    EXPECT_EQ("ret", Run("shop.changePos('p1')"));
    Run("shop.mouseDown({x: 1}, 'cb'); shop.promise().mouseDown();");
    // The last argument is the flag from the method list: changePos:1 arrives as true, mouseDown:0
    // as false. The one before it is isPromise, true just for the call made through promise().
    EXPECT_EQ(
        "[[\"ShopObject\",\"changePos\",\"p1\",null,false,true],"
        "[\"ShopObject\",\"mouseDown\",{\"x\":1},\"cb\",false,false],"
        "[\"ShopObject\",\"mouseDown\",null,null,true,false]]",
        Run("JSON.stringify(execArgs)"));
    // JSON writes undefined array elements as null, so the text above cannot tell the two apart.
    // This checks that an omitted callback and an omitted param really arrive as undefined.
    EXPECT_EQ("true", Run("execArgs[0][3] === undefined && execArgs[2][2] === undefined"));
    EXPECT_EQ("true", Run("shop.promise() === shop.promise() && shop.promise() === Bridge.promiseEntry.ShopObject"));
    Run("Bridge.invokeCallExec = real;");
}

TEST_F(BridgePage, SecondRequireReplacesEntryButKeepsPromiseInstance) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "a:1;"));
    Run("var first = Bridge.require('ShopObject'); var p = first.promise();");
    // The same method list gets a new class name, so the second instance has another constructor.
    // Its promise() still finds the entry made by first.promise() and returns p, hence "true false
    // true".
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "a:1;"));
    EXPECT_EQ("true false true",
              Run("var second = Bridge.require('ShopObject');"
                  "(second === Bridge.entry.ShopObject) + ' ' + (second.constructor === first.constructor) + ' ' +"
                  "(second.promise() === p)"));
}

TEST_F(BridgePage, AsynchronousCallsReachTheirCallbacksOnce) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "changePos:1;stopLoading:1;"));
    Run("var shop = Bridge.require('ShopObject'); sentText(); var got = [];"
        "shop.changePos({pos_x: 3}, function (d) { got.push('ok:' + d); });"
        "shop.stopLoading('', {success: function (d) { got.push('ok2:' + d); },"
        "  fail: function (d) { got.push('fail:' + d); }, listen: function (d) { got.push('listen:' + d); }});");
    // The object parameter travels as JSON text, while the empty string stays empty and is not
    // turned into a quoted "". The keys count up in call order, and the record of the require call
    // was discarded before.
    EXPECT_EQ(
        "[[\"async\",\"ShopObject\",\"changePos\",\"{\\\"pos_x\\\":3}\",\"cb1\"],"
        "[\"async\",\"ShopObject\",\"stopLoading\",\"\",\"cb2\"]]",
        Run("sentText()"));
    // The browser calls the callbacks as plain functions (`this` is the global object).
    Run("var s = Bridge.callbackSuccess, f = Bridge.callbackFail, l = Bridge.callbackListen;"
        "s('cb1', 'done'); s('cb1', 'again'); l('cb2', 'a'); l('cb2', 'b'); f('cb2', 'x'); f('cb2', 'y');"
        "l('cb2', 'late'); s('unknown', 'z');");
    // Success ends cb1, so 'again' is lost. Listen may fire repeatedly and leaves cb2 open until
    // the failure ends it; the second failure and the late listen then find no call, and an
    // unknown key is ignored.
    EXPECT_EQ("ok:done,listen:a,listen:b,fail:x", Run("got.join()"));
    EXPECT_EQ("0", Run("Bridge.pendingCount()"));
}

// The host released a call unanswered: Bridge.callbackEnd forgets it, whatever kind of callback it had.
TEST_F(BridgePage, CallsEndedWithoutAnswerAreForgotten) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "mouseMove:1;"));
    Run("var shop = Bridge.require('ShopObject'); var got = [];"
        "shop.mouseMove({x: 1}, function (d) { got.push('ok:' + d); });"
        "shop.mouseMove({x: 2}, {listen: function (d) { got.push('listen:' + d); }});"
        "shop.promise().mouseMove({x: 3}).then(function (d) { got.push('then:' + d); });"
        "shop.mouseMove({x: 4});");
    // Four calls were made, but the last has no callback and so nothing to wait for. It still uses
    // up the key cb4, which is ended below along with the others.
    EXPECT_EQ("3", Run("Bridge.pendingCount()"));
    Run("var e = Bridge.callbackEnd; Bridge.callbackListen('cb2', 'half');"
        "e('cb1'); e('cb2'); e('cb3'); e('cb4'); e('unknown');"
        "Bridge.callbackSuccess('cb1', 'late'); Bridge.callbackSuccess('cb3', 'late'); Bridge.callbackListen('cb2', "
        "'late');");
    EXPECT_EQ("0", Run("Bridge.pendingCount()"));
    // Just the listen answer from before the end was delivered. The end itself calls neither the
    // success nor the listen callback, and the late answers for cb1, cb2 and cb3 find no call.
    EXPECT_EQ("listen:half", Run("got.join()"));
}

// A promise call that the host ended without an answer is rejected with a reason the page can tell from a
// failure text of the host; an empty answer or failure text settles it as that text.
TEST_F(BridgePage, PromiseCallEndedWithoutAnswerIsRejectedWithItsOwnReason) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "mouseMove:1;"));
    // seen() puts strings in brackets and prints other values by their fields, so an empty answer
    // shows as "[]" and cannot be mistaken for the no-answer reason, which is an object.
    Run("var shop = Bridge.require('ShopObject'); var got = [];"
        "function seen(tag) { return function (v) {"
        "  got.push(tag + ':' + (typeof v === 'string' ? '[' + v + ']' : v.name + '/' + v.noAnswer + '/' + v.message));"
        "}; }"
        "for (var i = 1; i <= 4; i++) {"
        "  shop.promise().mouseMove({x: i}, {listen: seen('listen' + i)}).then(seen('ok' + i), seen('fail' + i));"
        "}");
    EXPECT_EQ("4", Run("Bridge.pendingCount()"));
    // The first outcome decides each promise. cb1 is ended after a listen answer, which does not
    // settle it, so it is rejected; cb2 and cb3 are settled by empty texts before their end
    // arrives; cb4 is ended first, so the failure text that follows is ignored.
    Run("var e = Bridge.callbackEnd;"
        "Bridge.callbackListen('cb1', 'half'); e('cb1'); e('cb1'); Bridge.callbackSuccess('cb1', 'late');"
        "Bridge.callbackSuccess('cb2', ''); e('cb2');"
        "Bridge.callbackFail('cb3', ''); e('cb3');"
        "e('cb4'); Bridge.callbackFail('cb4', 'late');");
    EXPECT_EQ(
        "listen1:[half],fail1:BridgeNoAnswer/true/Bridge: ShopObject.mouseMove ended without an answer,ok2:[],"
        "fail3:[],fail4:BridgeNoAnswer/true/Bridge: ShopObject.mouseMove ended without an answer",
        Run("got.join()"));
    EXPECT_EQ("0", Run("Bridge.pendingCount()"));
    // A handler added after the end still hears the reason.
    Run("got = []; var p = shop.promise().mouseMove(5); e('cb5'); p['catch'](seen('late'));");
    EXPECT_EQ("late:BridgeNoAnswer/true/Bridge: ShopObject.mouseMove ended without an answer", Run("got.join()"));
}

TEST_F(BridgePage, PromiseModeSettlesFromCallbacks) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "changePos:1;"));
    // The second call is settled first, so its handler's text comes first in got: the order
    // follows the answers, not the calls. Nothing here pumps a job queue, so the handlers must
    // have run by the time got is read.
    Run("var got = []; var shop = Bridge.require('ShopObject');"
        "shop.promise().changePos('a').then(function (d) { got.push('ok:' + d); });"
        "shop.promise().changePos('b').then(null, function (d) { got.push('fail:' + d); });"
        "Bridge.callbackFail('cb2', 'no'); Bridge.callbackSuccess('cb1', 'yes');");
    EXPECT_EQ("fail:no,ok:yes", Run("got.join()"));
}

TEST_F(BridgePage, SynchronousCallListenersAndLog) {
    EXPECT_EQ("result of closeShop", Run("Bridge.invokeSync('ShopObject', 'closeShop', {a: 1})"));
    Run("Bridge.registerListener('e', 'f(\"==param==\")'); Bridge.triggerEvent('e', {k: 2});"
        "Bridge.unRegisterListener('e'); Bridge.log('hello');");
    // The listener code is sent with its placeholder untouched, since the page side does not fill
    // it in; ReplaceParamPlaceholder does that when the event is triggered. Object parameters go
    // as JSON text here too.
    EXPECT_EQ(
        "[[\"sync\",\"ShopObject\",\"closeShop\",\"{\\\"a\\\":1}\"],"
        "[\"register\",\"e\",\"f(\\\"==param==\\\")\"],[\"trigger\",\"e\",\"{\\\"k\\\":2}\"],"
        "[\"unregister\",\"e\"],[\"log\",\"hello\"]]",
        Run("sentText()"));
    EXPECT_EQ("true", Run("Bridge.isNativeBrowser()"));
}

TEST_F(BridgePage, WithoutNativeSideNothingIsSentAndPromisesFail) {
    // The bridge script was loaded while PCInterface existed, so this passes only if the bridge
    // looks it up at call time. The fake is kept aside to be put back for the last check.
    Run("var keep = PCInterface; PCInterface = undefined; var got = [];");
    EXPECT_EQ("null", Run("Bridge.require('ShopObject')"));
    EXPECT_EQ("undefined", Run("Bridge.invokeSync('a', 'b', 'c')"));
    // The fifth argument selects promise mode. The promise is rejected with a plain string even
    // though the handler is attached after the call has returned.
    Run("Bridge.invokeCallExec('a', 'b', '', undefined, true, true).then(null, function (e) { got.push(e); });");
    EXPECT_EQ("no native bridge", Run("got.join()"));
    // The user agent still carries its mark here, so the mark alone does not make
    // isNativeBrowser() true.
    EXPECT_EQ("false", Run("Bridge.isNativeBrowser()"));
    Run("PCInterface = keep;");
    // require without a reply (unknown object or no channel) gives null as well.
    EXPECT_EQ("null", Run("Bridge.require('Unknown')"));
    // The single record also proves that the earlier calls of this test sent nothing.
    EXPECT_EQ("[[\"require\",\"Unknown\"]]", Run("sentText()"));
}

// A parameter that has no JSON text (a cyclic object, a function) is refused in the page: the call throws
// and nothing reaches the host, so the host never sees "[object Object]" or a function's source.
TEST_F(BridgePage, ParametersWithoutJsonFormAreRefusedBeforeAnythingIsSent) {
    SetRequireReply("ShopObject", BuildJsProxyClassScript("ShopObject", "changePos:1;"));
    Run("var shop = Bridge.require('ShopObject'); sentText(); var got = [];"
        "var cyclic = {pos_x: 1}; cyclic.self = cyclic;"
        "var noJson = {toJSON: function () { return undefined; }};"
        "function thrown(f) { try { f(); return 'returned'; } catch (e) { return e.name; } }");
    // The values fail in two ways: JSON.stringify throws for the cyclic object, but returns
    // undefined for the function and for the object whose toJSON gives undefined. The bridge has
    // to turn both into a TypeError.
    const char* params[] = {"cyclic", "function () { return 1; }", "noJson"};
    for (const char* param : params) {
        Run(std::string("var p = ") + param + ";");
        const struct {
            const char* call;
        } calls[] = {
            {"shop.changePos(p, function (d) { got.push('ok:' + d); })"},
            {"shop.changePos(p)"},
            {"shop.promise().changePos(p).then(function (d) { got.push('ok:' + d); },"
             " function (d) { got.push('fail:' + d); })"},
            {"Bridge.invokeSync('ShopObject', 'changePos', p)"},
            {"Bridge.triggerEvent('e', p)"},
        };
        for (const auto& c : calls) {
            // thrown() gives "returned" when the call does not throw, so a call that merely skips
            // the sending fails this check too.
            EXPECT_EQ("TypeError", Run(std::string("thrown(function () { ") + c.call + "; })"))
                << param << ": " << c.call;
        }
        // A refused call must leave no trace: no message, no pending entry and no callback run.
        // The empty got also shows that promise mode throws straight away and does not reject.
        EXPECT_EQ("[]", Run("sentText()")) << param;
        EXPECT_EQ("0", Run("Bridge.pendingCount()")) << param;
        EXPECT_EQ("", Run("got.join()")) << param;
    }
    // Values with a JSON text still go as that text.
    Run("shop.changePos(5); shop.changePos([1, {a: undefined}]); shop.changePos({f: function () {}, x: 1});");
    // The first key is cb1 although many asynchronous calls were refused before, so a refused call
    // uses up no key. Members without a JSON form are left out by JSON.stringify, which turns {a:
    // undefined} into {}.
    EXPECT_EQ(
        "[[\"async\",\"ShopObject\",\"changePos\",\"5\",\"cb1\"],"
        "[\"async\",\"ShopObject\",\"changePos\",\"[1,{}]\",\"cb2\"],"
        "[\"async\",\"ShopObject\",\"changePos\",\"{\\\"x\\\":1}\",\"cb3\"]]",
        Run("sentText()"));
}

TEST_F(BridgePage, LoadingTheScriptTwiceKeepsTheFirstBridge) {
    Run("var firstBridge = Bridge; var firstSuccess = Bridge.callbackSuccess;");
    ASSERT_EQ("undefined", Run(ReadBridgeScript()));
    // The callback is compared as well as the object, since a second load could keep Bridge and
    // still replace its functions.
    EXPECT_EQ("true", Run("Bridge === firstBridge && Bridge.callbackSuccess === firstSuccess"));
}

}  // namespace
