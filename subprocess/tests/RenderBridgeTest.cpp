// PCInterface, the pending asynchronous calls, the listeners and the DOM visitors, run against real
// pages of the runtime's page engine inside this test process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "BinFiles.h"
#include "DomVisitors.h"
#include "RenderPageFixture.h"
#include "SyncChannel.h"
#include "testing/cef_testing_page.h"

namespace {

const char kRecorderPage[] =
    "<html><head><script>"
    "var got = [];"
    "var Bridge = {promiseEntry: {}, entry: {},"
    "  callbackSuccess: function (k, d) { got.push('ok ' + k + ' ' + d + ' ' + (this === window)); },"
    "  callbackFail: function (k, d) { got.push('fail ' + k + ' ' + d); },"
    "  callbackListen: function (k, d) { got.push('listen ' + k + ' ' + d); }};"
    "</script></head><body><div id=\"a\">hello <b>world</b></div><p id=\"empty\"></p></body></html>";

class RenderBridge : public ::testing::Test {
protected:
    // The recorder page (or another), with a render-side channel for the fake browser so that calls that only
    // test for one go ahead. Its peer (a browser process that does not exist) is never asked anything here.
    void LoadRecorderPageWithChannel(const char* html = kRecorderPage) {
        m_page.LoadPage(html);
        CreateSyncChannel(m_page.browser()->GetIdentifier(), static_cast<int>(GetCurrentProcessId()) + 4,
                          m_page.delegate());
    }
    void TearDown() override { DestroySyncChannel(m_page.browser()->GetIdentifier()); }

    std::string SentText() {
        std::string text;
        for (const auto& s : m_page.browser()->sent) {
            text += s.name + (s.target == PID_BROWSER ? "->browser" : "->?");
            for (const auto& t : s.texts) text += "|" + t;
            text += ";";
        }
        m_page.browser()->sent.clear();
        return text;
    }

    // The token this render process's calls carry and its replies must echo.
    std::string OwnToken() { return m_page.delegate()->RenderProcessToken(); }

    // The browser side's reply to call `id` of this render process, as the runtime delivers it; its task runs
    // on the renderer thread before this returns.
    void Reply(const char* name, int id, const std::string& data = std::string()) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        message->GetArgumentList()->SetInt(0, id);
        message->GetArgumentList()->SetString(1, data);
        message->GetArgumentList()->SetString(2, OwnToken());
        m_page.delegate()->OnProcessMessageReceived(m_page.app(), m_page.browser().get(), PID_BROWSER, message);
        cef_testing_renderer_thread_run_tasks();
    }
    void Success(int id, const std::string& data) { Reply("cef.JsBridgeSuccMessageName", id, data); }
    void Fail(int id, const std::string& data) { Reply("cef.JsBridgeFailMessageName", id, data); }
    void Listen(int id, const std::string& data) { Reply("cef.JsBridgeListenerMessageName", id, data); }
    void End(int id) { Reply("cef.JsBridgeEndMessageName", id); }

    // Whether nothing but the caller's reference keeps context (the bridge let go of all it held of it).
    static bool OnlyCallerHolds(CefRefPtr<CefV8Context>& context) { return context->HasOneRef(); }

    RenderPageFixture m_page;
};

TEST_F(RenderBridge, EveryContextGetsPCInterfaceAndOneUserAgentMark) {
    const struct {
        const wchar_t* initial;
        const char* expected;
    } cases[] = {
        {L"Mozilla/5.0 Test", "Mozilla/5.0 Test RAVidUzaVazo"},
        {L"Mozilla/5.0 RAVidUzaVazo Test", "Mozilla/5.0 RAVidUzaVazo Test"},
        {L"Mozilla/5.0 raviduzavazo", "Mozilla/5.0 raviduzavazo RAVidUzaVazo"},
    };
    for (const auto& c : cases) {
        m_page.LoadPage(kRecorderPage, c.initial);
        EXPECT_EQ(c.expected, m_page.Value("navigator.userAgent"));
        EXPECT_EQ("function,function,function,function,function,function,function",
                  m_page.Value("[typeof PCInterface.require, typeof PCInterface.invokeMethod,"
                               " typeof PCInterface.invokeMethodAsync, typeof PCInterface.triggerEvent,"
                               " typeof PCInterface.registerListener, typeof PCInterface.unRegisterListener,"
                               " typeof PCInterface.printLog].join()"));
    }
}

TEST_F(RenderBridge, WrongArgumentsOrNoChannelGiveUndefinedAndSendNothing) {
    m_page.LoadPage(kRecorderPage);
    const char* calls[] = {
        "PCInterface.require()",
        "PCInterface.require('')",
        "PCInterface.require('a', 'b')",
        "PCInterface.require(5)",
        "PCInterface.require('ShopObject')",  // no channel
        "PCInterface.invokeMethod('a', 'b')",
        "PCInterface.invokeMethod('a', 'b', 'c')",
        "PCInterface.invokeMethodAsync('a', 'b', 'c')",
        "PCInterface.invokeMethodAsync('a', 'b', 'c', 'k')",
        "PCInterface.printLog('text')",
        "PCInterface.printLog()",
        "PCInterface.triggerEvent('e')",
        "PCInterface.registerListener('e')",
        "PCInterface.registerListener('e', 5)",
        "PCInterface.unRegisterListener(1)",
    };
    for (const char* call : calls) EXPECT_EQ("undefined", m_page.Value(call)) << call;
    EXPECT_EQ("", SentText());
    // None of them took a call id: the first call that goes out is call 1.
    CreateSyncChannel(m_page.browser()->GetIdentifier(), static_cast<int>(GetCurrentProcessId()) + 4,
                      m_page.delegate());
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'k');");
    EXPECT_EQ("cef.JsBridgeMessageName->browser|1|o|m|p|" + OwnToken() + ";", SentText());
}

TEST_F(RenderBridge, AsynchronousCallsAndTheirReplies) {
    LoadRecorderPageWithChannel();
    EXPECT_EQ("undefined", m_page.Value("PCInterface.invokeMethodAsync('ShopObject', 'changePos', '{\"x\":1}', 'k1')"));
    EXPECT_EQ("undefined", m_page.Value("PCInterface.invokeMethodAsync('ShopObject', 'stopLoading', '', 'k2')"));
    EXPECT_EQ("undefined", m_page.Value("PCInterface.invokeMethodAsync('a', 'b', 'c')"));  // wrong count
    EXPECT_EQ("cef.JsBridgeMessageName->browser|1|ShopObject|changePos|{\"x\":1}|" + OwnToken() +
                  ";cef.JsBridgeMessageName->browser|2|ShopObject|stopLoading||" + OwnToken() + ";",
              SentText());

    Success(1, "done");
    Success(1, "again");  // the call has ended
    Listen(2, "a");
    Listen(2, "");  // empty data calls nothing and keeps the call
    Listen(2, "b");
    Fail(2, "x");
    Fail(2, "y");
    Success(99, "never issued");
    EXPECT_EQ("ok k1 done true,listen k2 a,listen k2 b,fail k2 x", m_page.Value("got.join()"));

    // A success with empty data is an answer like any other: the page hears it and the call ends.
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'k3');");
    Success(3, "");
    Success(3, "late");
    EXPECT_EQ("ok k1 done true,listen k2 a,listen k2 b,fail k2 x,ok k3  true", m_page.Value("got.join()"));
}

// Empty success and failure texts are answers the host gave: they reach Bridge.callbackSuccess and
// Bridge.callbackFail, never the page's Bridge.callbackEnd, which is only for calls ended without an answer.
TEST_F(RenderBridge, EmptyAnswersReachThePageAsAnswers) {
    LoadRecorderPageWithChannel();
    m_page.Run(
        "Bridge.callbackEnd = function (k) { got.push('end ' + k + ' ' + (this === window)); };"
        "for (var i = 1; i <= 3; i++) PCInterface.invokeMethodAsync('o', 'm', 'p', 'k' + i);");
    Fail(1, "");
    Fail(1, "");  // already ended
    Listen(2, "");
    Success(2, "");
    Success(3, "ok");
    Success(3, "late");  // likewise
    EXPECT_EQ("fail k1 ,ok k2  true,ok k3 ok true", m_page.Value("got.join()"));
}

// A call the browser side ended without an answer reaches only the page's Bridge.callbackEnd, with its key,
// and is forgotten; a listener reply before it still arrives. A page without callbackEnd hears nothing.
TEST_F(RenderBridge, CallsEndedWithoutAnswerReachOnlyCallbackEnd) {
    LoadRecorderPageWithChannel();
    m_page.Run(
        "Bridge.callbackEnd = function (k, d) { got.push('end ' + k + ' ' + (this === window) + ' ' + typeof d); };"
        "for (var i = 1; i <= 3; i++) PCInterface.invokeMethodAsync('o', 'm', 'p', 'k' + i);");
    Listen(1, "a");
    End(1);
    End(1);              // already ended
    Success(1, "late");  // likewise
    Success(2, "ok");
    End(2);  // an answered call is over: nothing more
    End(99);
    EXPECT_EQ("listen k1 a,end k1 true undefined,ok k2 ok true", m_page.Value("got.join()"));
    Listen(3, "still open");
    EXPECT_EQ("listen k1 a,end k1 true undefined,ok k2 ok true,listen k3 still open", m_page.Value("got.join()"));

    m_page.LoadPage(kRecorderPage);  // Bridge without callbackEnd
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'k4');");
    End(4);
    Success(4, "late");  // ended all the same
    EXPECT_EQ("", m_page.Value("got.join()"));
}

// The page-side bridge script on the page engine: its promise call ended without an answer is rejected with
// the script's own reason, an empty answer resolves one with "", and callbacks of the classic form never
// hear the end of their call.
TEST_F(RenderBridge, BridgeScriptSettlesPromiseCallsEndedWithoutAnswer) {
    LoadRecorderPageWithChannel(
        "<html><head><script src=\"http://shop.test/jsbridge.js\"></script></head><body></body></html>");
    m_page.Run(
        "var got = [];"
        "function seen(tag) { return function (v) {"
        "  got.push(tag + ' ' + (typeof v === 'string' ? '[' + v + ']' : v.name + ' ' + v.noAnswer));"
        "}; }"
        "Bridge.invokeCallExec('ShopObject', 'silent', '', undefined, true, true).then(seen('ok1'), seen('fail1'));"
        "Bridge.invokeCallExec('ShopObject', 'blank', '', undefined, true, true).then(seen('ok2'), seen('fail2'));"
        "Bridge.invokeCallExec('ShopObject', 'silent', '',"
        "  {success: seen('ok3'), fail: seen('fail3'), listen: seen('listen3')}, false, true);");
    EXPECT_EQ("3", m_page.Value("Bridge.pendingCount()"));
    End(1);
    Success(2, "");
    Listen(3, "half");
    End(3);
    EXPECT_EQ("fail1 BridgeNoAnswer true,ok2 [],listen3 [half]", m_page.Value("got.join()"));
    EXPECT_EQ("0", m_page.Value("Bridge.pendingCount()"));
    EXPECT_TRUE(m_page.scriptErrors.empty());
}

// The calls' records hold their context: once it is released, nothing of the bridge holds it any more.
TEST_F(RenderBridge, ReleasedContextDropsEveryPendingCallButIdsGoOn) {
    LoadRecorderPageWithChannel();
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'k1');");
    CefRefPtr<CefV8Context> released = m_page.frame()->GetV8Context();
    ASSERT_TRUE(released);
    EXPECT_FALSE(OnlyCallerHolds(released));
    m_page.LoadPage(kRecorderPage);  // the old context is released
    EXPECT_TRUE(OnlyCallerHolds(released)) << "a pending call of the released context is kept";
    Success(1, "late");
    EXPECT_EQ("", m_page.Value("got.join()"));
    SentText();
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'k2');");
    EXPECT_EQ("cef.JsBridgeMessageName->browser|2|o|m|p|" + OwnToken() + ";", SentText());
}

TEST_F(RenderBridge, ReleasingAFramesContextFreesOnlyThatContextsCalls) {
    LoadRecorderPageWithChannel();
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'main1');");
    {
        SubFramePage frame(m_page, "http://shop.test/pay.html", kRecorderPage);
        frame.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'frame2');");
        CefRefPtr<CefV8Context> released = frame.context();
        ASSERT_TRUE(released);
        frame.Close();  // the iframe is removed or navigated away while the main page runs on
        EXPECT_TRUE(OnlyCallerHolds(released)) << "the released frame's call is kept";
        Success(2, "late");  // the released frame's call calls nothing
    }
    Listen(1, "half");
    Success(1, "done");
    EXPECT_EQ("listen main1 half,ok main1 done true", m_page.Value("got.join()"));
}

TEST_F(RenderBridge, PCInterfaceOnlyForTheMainFrameAndFramesOfItsOrigin) {
    const struct {
        const char* frameUrl;  // the main frame shows http://shop.test/index.html
        const char* pcInterface;
    } cases[] = {
        {"http://shop.test/pay.html", "object"},
        {"HTTP://Shop.Test:80/other/pay.html?x=1", "object"},
        {"http://shop.test:8080/pay.html", "undefined"},
        {"https://shop.test/pay.html", "undefined"},
        {"http://ads.test/banner.html", "undefined"},
        {"http://shop.test.ads.test/banner.html", "undefined"},
        {"about:blank", "undefined"},
        {"", "undefined"},
    };
    LoadRecorderPageWithChannel();
    for (const auto& c : cases) {
        SubFramePage frame(m_page, c.frameUrl, kRecorderPage);
        EXPECT_EQ(c.pcInterface, frame.Value("typeof PCInterface")) << c.frameUrl;
        EXPECT_EQ("1", frame.Value("navigator.userAgent.split('RAVidUzaVazo').length - 1")) << c.frameUrl;
    }
    EXPECT_EQ("object", m_page.Value("typeof PCInterface"));
}

// The caller decides, not the frame that holds PCInterface: the main frame's functions, handed to the script of
// another frame (as any frame reaches them without web security), serve it only when that frame would get the
// bridge itself in the same browser.
TEST_F(RenderBridge, MainFramesPCInterfaceServesOnlyCallersOfItsBrowserAndOrigin) {
    CefRefPtr<CefBrowser> otherBrowser = new FakeBrowser(2, nullptr);
    const struct {
        const char* frameUrl;
        CefRefPtr<CefBrowser> browser;  // null: the main frame's
        bool served;
    } cases[] = {
        {"http://shop.test/pay.html", nullptr, true},
        {"http://ads.test/banner.html", nullptr, false},
        {"http://shop.test/pay.html", otherBrowser, false},  // a page of the shop's origin in a pop-up
    };
    LoadRecorderPageWithChannel();
    CefRefPtr<CefV8Context> main = m_page.frame()->GetV8Context();
    ASSERT_TRUE(main && main->Enter());
    CefRefPtr<CefV8Value> pcInterface = main->GetGlobal()->GetValue("PCInterface");
    main->Exit();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frameUrl) + (c.browser ? " of another browser" : ""));
        SubFramePage frame(m_page, c.frameUrl, "<p>frame</p>", c.browser);
        CefRefPtr<CefV8Context> context = frame.context();
        ASSERT_TRUE(context && context->Enter());
        context->GetGlobal()->SetValue("mainPCInterface", pcInterface, V8_PROPERTY_ATTRIBUTE_NONE);
        context->Exit();
        const char* calls[] = {
            "mainPCInterface.invokeMethodAsync('o', 'm', 'p', 'k')",
            "mainPCInterface.printLog('text')",
            "mainPCInterface.registerListener('e', 'x')",
        };
        for (const char* call : calls) {
            EXPECT_EQ(
                c.served
                    ? "undefined"
                    : "<exception: Uncaught Error: PCInterface refused: the calling frame is not of the page's origin>",
                frame.Value(call))
                << call;
        }
        EXPECT_EQ(c.served ? "cef.JsBridgeMessageName->browser|1|o|m|p|" + OwnToken() + ";" : std::string(),
                  SentText());
        if (c.served) m_page.delegate()->ClearPendingCallbacks();
    }
}

// Call ids are counted per render process: a reply echoes the token of the process whose call it answers, and a
// reply for another process (an earlier render process of the browser, whose call 1 was another call) is dropped,
// also one that names this process's id, as replies once named their process.
TEST_F(RenderBridge, RepliesForAnotherRenderProcessAreDropped) {
    LoadRecorderPageWithChannel();
    m_page.Run("PCInterface.invokeMethodAsync('o', 'm', 'p', 'k1');");
    const std::string own = OwnToken();
    ASSERT_EQ(32u, own.size()) << own;
    enum Field { kNone, kProcessId, kText };
    const struct {
        const char* name;
        const char* data;
        Field field;
        std::string token;
        const char* got;
    } replies[] = {
        {"cef.JsBridgeSuccMessageName", "other", kText, "0123456789abcdef0123456789abcdef", ""},
        {"cef.JsBridgeListenerMessageName", "empty", kText, "", ""},
        {"cef.JsBridgeListenerMessageName", "prefix", kText, own.substr(0, own.size() - 1), ""},
        {"cef.JsBridgeSuccMessageName", "longer", kText, own + "0", ""},
        {"cef.JsBridgeFailMessageName", "process id", kProcessId, "", ""},
        {"cef.JsBridgeFailMessageName", "unnamed", kNone, "", ""},
        {"cef.JsBridgeListenerMessageName", "half", kText, own, "listen k1 half"},
        {"cef.JsBridgeSuccMessageName", "done", kText, own, "listen k1 half,ok k1 done true"},
    };
    for (const auto& r : replies) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(r.name);
        message->GetArgumentList()->SetInt(0, 1);
        message->GetArgumentList()->SetString(1, r.data);
        if (r.field == kProcessId) message->GetArgumentList()->SetInt(2, static_cast<int>(GetCurrentProcessId()));
        if (r.field == kText) message->GetArgumentList()->SetString(2, r.token);
        m_page.delegate()->OnProcessMessageReceived(m_page.app(), m_page.browser().get(), PID_BROWSER, message);
        cef_testing_renderer_thread_run_tasks();
        EXPECT_EQ(r.got, m_page.Value("got.join()")) << r.name << " " << r.data;
    }
}

// A reply as the browser side makes it for the call whose arguments are call: its call id, data, and the render
// process's field of the call echoed unchanged. Delivered to fixture's delegate; its task runs before this returns.
void ReplyToCall(RenderPageFixture& fixture, const char* name, CefRefPtr<CefListValue> call, const std::string& data) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, call->GetInt(0));
    args->SetString(1, data);
    if (call->GetType(4) == VTYPE_INT) {
        args->SetInt(2, call->GetInt(4));
    } else {
        args->SetString(2, call->GetString(4));
    }
    fixture.delegate()->OnProcessMessageReceived(fixture.app(), fixture.browser().get(), PID_BROWSER, message);
    cef_testing_renderer_thread_run_tasks();
}

// The arguments of the page's asynchronous call that fixture's browser sent last.
CefRefPtr<CefListValue> LastCall(RenderPageFixture& fixture) {
    const auto& sent = fixture.browser()->sent;
    return sent.empty() || sent.back().name != "cef.JsBridgeMessageName" ? nullptr : sent.back().args;
}

// The runtime keeps the replies sent while a browser's render process is gone and hands them to the browser's next
// render process. The system may give that one the ended process's id again (as the two render processes here, both
// this test process), and its own first call is call 1 again: no reply to the ended process's call, nor the end of
// that call, reaches the successor's call, which stays pending for its own answer.
TEST(RenderBridgeSuccessor, RepliesToAnEndedProcessWithTheSameIdReachNoCallOfItsSuccessor) {
    const char* const kPage =
        "<html><head><script>"
        "var got = [];"
        "var Bridge = {promiseEntry: {}, entry: {},"
        "  callbackSuccess: function (k, d) { got.push('ok ' + k + ' ' + d); },"
        "  callbackFail: function (k, d) { got.push('fail ' + k + ' ' + d); },"
        "  callbackListen: function (k, d) { got.push('listen ' + k + ' ' + d); },"
        "  callbackEnd: function (k) { got.push('end ' + k); }};"
        "</script></head><body></body></html>";
    const auto makeCall = [&](RenderPageFixture& fixture, const char* key) {
        fixture.LoadPage(kPage);
        CreateSyncChannel(fixture.browser()->GetIdentifier(), static_cast<int>(GetCurrentProcessId()) + 4,
                          fixture.delegate());
        fixture.Run(std::string("PCInterface.invokeMethodAsync('o', 'm', 'p', '") + key + "');");
        return LastCall(fixture);
    };
    const char* const kStale[] = {"cef.JsBridgeListenerMessageName", "cef.JsBridgeSuccMessageName",
                                  "cef.JsBridgeFailMessageName", "cef.JsBridgeEndMessageName"};
    for (const char* stale : kStale) {
        CefRefPtr<CefListValue> endedCall;
        {
            RenderPageFixture ended;
            endedCall = makeCall(ended, "old");
        }  // the process ends with its call unanswered (the fixture's end closes its channel)
        RenderPageFixture successor;
        CefRefPtr<CefListValue> ownCall = makeCall(successor, "new");
        ASSERT_TRUE(endedCall && ownCall);
        ASSERT_EQ(endedCall->GetInt(0), ownCall->GetInt(0)) << "both first calls";

        ReplyToCall(successor, stale, endedCall, "stale");
        EXPECT_EQ("", successor.Value("got.join()")) << stale << " of the ended process reached the successor's call";
        ReplyToCall(successor, "cef.JsBridgeListenerMessageName", ownCall, "half");
        ReplyToCall(successor, "cef.JsBridgeSuccMessageName", ownCall, "fresh");
        ReplyToCall(successor, "cef.JsBridgeEndMessageName", ownCall, "");  // answered: over
        EXPECT_EQ("listen new half,ok new fresh", successor.Value("got.join()")) << "after " << stale;
    }
}

// A browser-side request handed to the renderer thread wakes its requester exactly once: when it is served,
// or, when the renderer thread ends before it ran, as "not served" when the runtime releases the task.
TEST_F(RenderBridge, RequestTaskDroppedByTheEndingRendererThreadAnswersNotServed) {
    m_page.LoadPage(kRecorderPage);
    CefRefPtr<CJsBridgeRenderDelegate> delegate(m_page.delegate());
    const int browserId = m_page.browser()->GetIdentifier();
    HANDLE reply = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (const bool served : {true, false}) {
        // From another thread, as the channel calls: the request is queued for the renderer thread.
        std::thread ipc([&] { delegate->OnSyncProcessMessage(browserId, nullptr, reply); });
        ipc.join();
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(reply, 0)) << "answered before its turn";
        if (served) {
            cef_testing_renderer_thread_run_tasks();
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(reply, 0)) << "served: no answer";
        }
        cef_testing_renderer_thread_end();  // the renderer thread ends; what it still held is dropped
        if (!served) {
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(reply, 0)) << "dropped: no answer";
        }
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(reply, 0)) << "woken twice";
        cef_testing_renderer_thread_begin();  // the thread plays a new renderer thread for what follows
    }
    CloseHandle(reply);
}

TEST_F(RenderBridge, ReplyMessagesAreRecognisedByNameAndArgumentCount) {
    const struct {
        const char* name;
        int argument_count;
        bool handled;
    } cases[] = {
        {"cef.JsBridgeSuccMessageName", 3, true},      {"cef.JsBridgeFailMessageName", 0, true},
        {"cef.JsBridgeListenerMessageName", 3, true},  {"cef.JsBridgeListenerMessageName", 2, false},
        {"cef.JsBridgeListenerMessageName", 4, false}, {"some.other.message", 2, true},
        {"cef.JsBridgeEndMessageName", 3, true},       {"cef.JsBridgeEndMessageName", 0, true},
    };
    for (const auto& c : cases) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(c.name);
        for (int i = 0; i < c.argument_count; ++i) {
            if (i == 0) {
                message->GetArgumentList()->SetInt(0, 1000);
            } else {
                message->GetArgumentList()->SetString(i, "data");
            }
        }
        EXPECT_EQ(c.handled, m_page.delegate()->OnProcessMessageReceived(m_page.app(), m_page.browser().get(),
                                                                         PID_BROWSER, message))
            << c.name << " with " << c.argument_count;
    }
}

TEST_F(RenderBridge, ListenersRunInByteOrderOnceEachWithParam) {
    m_page.LoadPage(kRecorderPage);
    m_page.Run(
        "var log = [];"
        "PCInterface.registerListener('e', 'log.push(\"b\")');"
        "PCInterface.registerListener('e', 'log.push(\"a:==param==\")');"
        "PCInterface.registerListener('e', 'log.push(\"a:==param==\")');"
        "PCInterface.registerListener('e', 'PCInterface.unRegisterListener(\"e\"); log.push(\"u\")');");
    EXPECT_EQ("undefined", m_page.Value("PCInterface.triggerEvent('e', '==param==')"));
    EXPECT_EQ("u,a:==param==,b", m_page.Value("log.join()"));  // "P" < "a" < "l"
    m_page.Run("log = []; PCInterface.triggerEvent('e', 'x'); PCInterface.triggerEvent('none', 'x');");
    EXPECT_EQ("", m_page.Value("log.join()"));  // the listener unregistered its own event

    m_page.Run("PCInterface.registerListener('f', 'log.push(1)');");
    m_page.LoadPage(kRecorderPage);  // a reload starts with an empty table
    m_page.Run("var log = []; PCInterface.triggerEvent('f', '');");
    EXPECT_EQ("", m_page.Value("log.join()"));
}

TEST_F(RenderBridge, DomVisitorsReadTheDocument) {
    m_page.LoadPage(kRecorderPage);
    CefRefPtr<InnerHTMLVisitor> html = new InnerHTMLVisitor("a");
    CefRefPtr<InnerTextVisitor> text = new InnerTextVisitor("a");
    CefRefPtr<InnerHTMLVisitor> missingHtml = new InnerHTMLVisitor("missing");
    CefRefPtr<InnerTextVisitor> emptyText = new InnerTextVisitor("empty");
    CefRefPtr<HasSelectionVisitor> selection = new HasSelectionVisitor();
    CefRefPtr<SelectionTextVisitor> selectionText = new SelectionTextVisitor();
    for (CefRefPtr<CefDOMVisitor> v : std::vector<CefRefPtr<CefDOMVisitor>>{
             html.get(), text.get(), missingHtml.get(), emptyText.get(), selection.get(), selectionText.get()}) {
        m_page.frame()->VisitDOM(v);
    }
    EXPECT_EQ("hello <b>world</b>", html->GetResult());
    EXPECT_EQ("hello world", text->GetResult());
    EXPECT_EQ("", missingHtml->GetResult());
    EXPECT_EQ("", emptyText->GetResult());
    EXPECT_FALSE(selection->GetResult());
    EXPECT_EQ("", selectionText->GetResult());

    m_page.frame()->SelectAll();
    CefRefPtr<HasSelectionVisitor> selected = new HasSelectionVisitor();
    CefRefPtr<SelectionTextVisitor> selectedText = new SelectionTextVisitor();
    CefRefPtr<SelectionHTMLVisitor> selectedHtml = new SelectionHTMLVisitor();
    m_page.frame()->VisitDOM(selected.get());
    m_page.frame()->VisitDOM(selectedText.get());
    m_page.frame()->VisitDOM(selectedHtml.get());
    EXPECT_TRUE(selected->GetResult());
    EXPECT_NE(std::string::npos, selectedText->GetResult().find("hello world"));
    EXPECT_NE(std::string::npos, selectedHtml->GetResult().find("<b>world</b>"));
}

// The page's synchronous calls, answered by a stand-in browser process over the real sync channel.
class RenderBridgeWithPeer : public RenderBridge {
protected:
    void SetUp() override {
        std::wstring commandLine = L"\"" + BinFolder() + L"subprocess_bridge_peer.exe\" " +
                                   std::to_wstring(m_page.browser()->GetIdentifier()) + L" " +
                                   std::to_wstring(GetCurrentProcessId());
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        ASSERT_TRUE(
            CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_peer))
            << "the peer did not start (error " << GetLastError() << ")";
        CreateSyncChannel(m_page.browser()->GetIdentifier(), static_cast<int>(m_peer.dwProcessId), m_page.delegate());
    }
    void TearDown() override {
        RenderBridge::TearDown();
        if (m_peer.hProcess) {
            TerminateProcess(m_peer.hProcess, 0);
            WaitForSingleObject(m_peer.hProcess, 10000);
            CloseHandle(m_peer.hThread);
            CloseHandle(m_peer.hProcess);
        }
    }
    PROCESS_INFORMATION m_peer = {};
};

TEST_F(RenderBridgeWithPeer, RequireInvokeMethodAndPrintLog) {
    m_page.LoadPage(kRecorderPage);
    const std::string script = m_page.Value("PCInterface.require('ShopObject')");
    EXPECT_EQ(0u, script.find("function _")) << script;
    EXPECT_NE(std::string::npos,
              script.find(".prototype.changePos= function(param, callback){return Bridge.invokeCallExec("
                          "\"ShopObject\",\"changePos\", param, callback, this.isPromise, true);};"))
        << script;
    EXPECT_NE(std::string::npos, script.find("this.isPromise, false);};var entryObj")) << script;
    EXPECT_EQ("undefined", m_page.Value("PCInterface.require('Unknown')"));  // the host leaves no reply

    EXPECT_EQ("changePos({\"x\":1})", m_page.Value("PCInterface.invokeMethod('ShopObject', 'changePos', '{\"x\":1}')"));
    EXPECT_EQ("", m_page.Value("PCInterface.invokeMethod('ShopObject', 'silent', '')"));
    EXPECT_EQ("string:", m_page.Value("(function(r){return typeof r + ':' + r;})("
                                      "PCInterface.invokeMethod('Unknown', 'm', 'p'))"));  // no reply: ""
    EXPECT_EQ("undefined", m_page.Value("PCInterface.printLog('hello \u00e9')"));
    EXPECT_EQ("hello \xC3\xA9", m_page.Value("PCInterface.invokeMethod('ShopObject', 'lastLog', '')"));
    EXPECT_EQ("", SentText());
}

TEST_F(RenderBridgeWithPeer, TestPageDrivesTheHostObjectThroughTheBridgeScript) {
    std::string testPage;
    ReadBinFile(L"subprocess_pages\\bridge_test_page.html", &testPage);
    m_page.LoadPage(testPage);
    EXPECT_EQ("true", m_page.Value("shop === Bridge.entry.ShopObject"));
    EXPECT_EQ("changePos(sync)", m_page.Value("document.getElementById('result').innerHTML"));
    const std::string process = OwnToken();
    EXPECT_EQ(
        "cef.JsBridgeMessageName->browser|1|ShopObject|changePos|"
        "{\"pos_x\":10,\"pos_y\":20,\"width\":800,\"height\":600}|" +
            process + ";cef.JsBridgeMessageName->browser|2|ShopObject|mouseDown|{\"x\":1,\"y\":2}|" + process + ";",
        SentText());
    Listen(1, "half");
    Success(1, "moved");
    Success(2, "down");
    EXPECT_EQ("listen half,success moved,promise down", m_page.Value("got.join()"));
    EXPECT_EQ("bridge test page ready", m_page.Value("PCInterface.invokeMethod('ShopObject', 'lastLog', '')"));
}

TEST_F(RenderBridge, WithoutTheSwitchNoChannelAndUndeliverableRequestsAreAnsweredAtOnce) {
    // This test process has no "brower-process-id" switch: the browser got no channel.
    EXPECT_EQ(nullptr, SyncChannelRegistry::Find(m_page.browser()->GetIdentifier()));
    // No renderer thread runs in this process, so a request cannot be handed over to it; the requester
    // must be woken at once instead of waiting forever.
    HANDLE replyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(nullptr, replyEvent);
    m_page.delegate()->OnSyncProcessMessage(m_page.browser()->GetIdentifier(), nullptr, replyEvent);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(replyEvent, 0));
    CloseHandle(replyEvent);
}

TEST(RenderBridgeSwitch, BrowserProcessIdMustBeAPositiveNumber) {
    const struct {
        bool has_switch;
        const wchar_t* value;
        int expected;
    } cases[] = {
        {false, L"", 0},  {true, L"", 0},        {true, L"abc", 0},   {true, L"0", 0},
        {true, L"-5", 0}, {true, L"4660", 4660}, {true, L"12ab", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, CJsBridgeRenderDelegate::BrowserProcessIdFromSwitch(c.has_switch, c.value)) << c.value;
    }
}

}  // namespace
