// The browser side of the JavaScript bridge: method lists, asynchronous and synchronous calls, replies and
// the bridge script.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ClientHandler.h"
#include "ClientHandlerRegistry.h"
#include "JsBridgeMessageWindow.h"
#include "JsBridgeResourceHandler.h"
#include "TestSupport.h"
#include "TextConvert.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

namespace {

TEST(JsNativeObjTest, MethodListIsInByteOrderWithInvertedFlagDigit) {
    TestObject empty;
    EXPECT_EQ(empty.GetMethodList(), "");

    TestObject object({{"b", true, [](IJsMethodContext*) {}},
                       {"a", false, [](IJsMethodContext*) {}},
                       {"Z", false, [](IJsMethodContext*) {}}});
    object.OnCreateJsNativeObj();
    EXPECT_EQ(object.GetMethodList(), "Z:1;a:1;b:0;");

    // Registering a name again keeps one entry with the later flag and delegate.
    int calls = 0;
    object.AddJsMethod("a", FunctionDelegate([&](IJsMethodContext*) { ++calls; }), true);
    EXPECT_EQ(object.GetMethodList(), "Z:1;a:0;b:0;");
    CJsMethodContext context("");
    EXPECT_TRUE(object.CallMethod("a", &context));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(object.CallMethod("A", &context));
}

// Refilling the table at a require while another thread runs a method of it leaves that method intact.
TEST(JsNativeObjTest, RefillWhileAMethodRunsKeepsItsDelegate) {
    HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string captured = "payload";
    TestObject object({{"slow", false, [&, captured](IJsMethodContext* c) {
                            SetEvent(running);
                            WaitForSingleObject(release, 5000);
                            c->SetResult(captured.c_str());  // reads the delegate's own state
                        }}});
    object.OnCreateJsNativeObj();
    CJsMethodContext context("");
    std::thread caller([&] { object.CallMethod("slow", &context); });
    ASSERT_EQ(WaitForSingleObject(running, 5000), WAIT_OBJECT_0);
    for (int i = 0; i < 20; ++i) object.OnCreateJsNativeObj();
    SetEvent(release);
    caller.join();
    EXPECT_EQ(context.GetResult(), "payload");
    CloseHandle(running);
    CloseHandle(release);
}

// A page's asynchronous calls on one browser, with the message window on this (the host's) thread.
class AsyncBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CreateJsBridgeMessageWindow(), nullptr);
        delegate.objects["ShopObject"] = &object;
        object.OnCreateJsNativeObj();
        handler = new ClientHandler(&delegate);
        browser = new FakeBrowser(NextBrowserId());
        ASSERT_TRUE(RunOnCefThread(TID_UI, [&] { handler->OnAfterCreated(browser.get()); }));
    }
    void TearDown() override {
        if (handler->GetBrowser()) RunOnCefThread(TID_UI, [&] { handler->OnBeforeClose(browser.get()); });
        DestroyJsBridgeMessageWindow();
    }

    // Delivers "cef.JsBridgeMessageName" on the runtime's UI thread, as the runtime does.
    bool Deliver(int callId, const std::string& object, const std::string& method, const std::string& params,
                 const char* name = "cef.JsBridgeMessageName", const std::string& token = std::string()) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        args->SetInt(0, callId);
        args->SetString(1, Utf8ToCefString(object));
        args->SetString(2, Utf8ToCefString(method));
        args->SetString(3, Utf8ToCefString(params));
        if (!token.empty()) args->SetString(4, Utf8ToCefString(token));
        // This (the host's) thread serves none of its messages meanwhile: the call's own message waits for the test.
        return OnCefThread(
            TID_UI, [&] { return handler->OnProcessMessageReceived(browser.get(), PID_RENDERER, message); }, false);
    }

    std::atomic<DWORD> methodThread{0};
    std::atomic<int> runs{0};
    IJsMethodContext* kept = nullptr;
    TestObject object{{
        {"reply", false,
         [this](IJsMethodContext* c) {
             methodThread = GetCurrentThreadId();
             ++runs;
             EXPECT_TRUE(c->IsAsync());
             std::string params = c->GetParams();
             c->CallbackListen(("listen:" + params).c_str());
             c->CallbackSuccess(("ok:" + params).c_str());
             c->CallbackFail(nullptr);
             ReleaseJsMethodContext(c);
         }},
        {"keep", false,
         [this](IJsMethodContext* c) {
             kept = c;
             ++runs;
         }},
        {"listenOnly", false,
         [this](IJsMethodContext* c) {
             ++runs;
             c->CallbackListen("progress");
             ReleaseJsMethodContext(c);
         }},
        {"silent", false,
         [this](IJsMethodContext* c) {
             ++runs;
             ReleaseJsMethodContext(c);
         }},
        {"blank", false,
         [this](IJsMethodContext* c) {
             ++runs;
             c->CallbackSuccess("");
             ReleaseJsMethodContext(c);
         }},
        {"throws", false,
         [this](IJsMethodContext* c) {
             ++runs;
             ReleaseJsMethodContext(c);
             throw std::runtime_error("x");
         }},
    }};
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> handler;
    CefRefPtr<FakeBrowser> browser;
};

TEST_F(AsyncBridgeTest, CallRunsOnTheStartingThreadAndRepliesReachTheRenderer) {
    ASSERT_TRUE(Deliver(7, "ShopObject", "reply", "{\"x\":\"\xe4\xb8\xad\"}"));
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    EXPECT_EQ(methodThread, GetCurrentThreadId());
    std::vector<SentMessage> sent = browser->Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].name, "cef.JsBridgeListenerMessageName");
    EXPECT_EQ(sent[0].data, "listen:{\"x\":\"\xe4\xb8\xad\"}");
    EXPECT_EQ(sent[1].name, "cef.JsBridgeSuccMessageName");
    EXPECT_EQ(sent[1].data, "ok:{\"x\":\"\xe4\xb8\xad\"}");
    EXPECT_EQ(sent[2].name, "cef.JsBridgeFailMessageName");
    EXPECT_EQ(sent[2].data, "");
    for (const SentMessage& m : sent) EXPECT_EQ(m.callId, 7);
}

// A render process floods the host thread while it is busy (it pumps no messages here): calls with oversized
// parameters are refused at once and keep nothing, calls beyond the per-browser queue limit are refused at
// once, and once the host thread runs again the queued calls run and the browser takes new calls.
TEST_F(AsyncBridgeTest, FloodWhileTheHostThreadIsBusyIsRefusedAtOnceAndStaysBounded) {
    const std::string huge(1024 * 1024, 'p');
    PROCESS_MEMORY_COUNTERS before{};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));
    const int hugeCalls = 200;
    for (int i = 0; i < hugeCalls; ++i) ASSERT_TRUE(Deliver(1000 + i, "ShopObject", "reply", huge));
    PROCESS_MEMORY_COUNTERS after{};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
    EXPECT_LT(after.PagefileUsage, before.PagefileUsage + 64 * 1024 * 1024) << "oversized calls were kept";

    const int smallCalls = static_cast<int>(kMaxQueuedCallsPerBrowser) + 20;
    for (int i = 0; i < smallCalls; ++i) ASSERT_TRUE(Deliver(5000 + i, "ShopObject", "silent", "{}"));

    std::vector<SentMessage> sent = browser->Sent();  // nothing has run yet: only refusals
    int tooLarge = 0, tooMany = 0;
    for (const SentMessage& m : sent) {
        EXPECT_EQ(m.name, "cef.JsBridgeFailMessageName");
        if (m.data == kParamsTooLargeText && m.callId >= 1000 && m.callId < 1000 + hugeCalls) ++tooLarge;
        if (m.data == kTooManyCallsText && m.callId >= 5000 + static_cast<int>(kMaxQueuedCallsPerBrowser)) ++tooMany;
    }
    EXPECT_EQ(tooLarge, hugeCalls);
    EXPECT_EQ(tooMany, smallCalls - static_cast<int>(kMaxQueuedCallsPerBrowser));
    EXPECT_EQ(sent.size(), static_cast<size_t>(tooLarge + tooMany));
    EXPECT_EQ(runs.load(), 0);

    // The host thread runs again: the queued calls run, and a new call is taken.
    ASSERT_TRUE(PumpUntil([&] { return runs == static_cast<int>(kMaxQueuedCallsPerBrowser); }));
    ASSERT_TRUE(Deliver(9000, "ShopObject", "reply", std::string(kMaxAsyncCallParamsBytes - 64, 'q')));
    ASSERT_TRUE(PumpUntil([&] { return runs == static_cast<int>(kMaxQueuedCallsPerBrowser) + 1; }));
    bool answered = false;
    for (const SentMessage& m : browser->Sent())
        if (m.callId == 9000 && m.name == "cef.JsBridgeSuccMessageName") answered = true;
    EXPECT_TRUE(answered);
}

// Call ids are counted per render process, and a browser's next render process may get the id of the one before:
// every reply echoes the render process's token its call carried, the ending reply of a call the bridge dropped and
// a refusal too.
TEST_F(AsyncBridgeTest, RepliesEchoTheRenderProcessTokenOfTheirCall) {
    const std::string first = "0123456789abcdef0123456789abcdef";
    const std::string second = "fedcba9876543210fedcba9876543210";
    ASSERT_TRUE(Deliver(3, "ShopObject", "missing", "", "cef.JsBridgeMessageName", first));
    ASSERT_TRUE(Deliver(4, "ShopObject", "reply", std::string(kMaxAsyncCallParamsBytes, 'p'), "cef.JsBridgeMessageName",
                        first));
    ASSERT_TRUE(Deliver(3, "ShopObject", "reply", "", "cef.JsBridgeMessageName", second));
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    std::vector<SentMessage> sent = browser->Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].name, "cef.JsBridgeFailMessageName");  // refused at once
    EXPECT_EQ(sent[0].callId, 4);
    EXPECT_EQ(sent[0].token, first);
    EXPECT_EQ(sent[1].name, "cef.JsBridgeEndMessageName");
    EXPECT_EQ(sent[1].callId, 3);
    EXPECT_EQ(sent[1].token, first);
    for (size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i].token, second) << sent[i].name;
}

TEST_F(AsyncBridgeTest, CallsThatFindNoMethodAreDroppedWithoutReply) {
    struct Case {
        const char* object;
        const char* method;
    } cases[] = {{"ShopObject", "missing"}, {"Nobody", "reply"}, {"shopobject", "reply"}};
    for (const Case& c : cases) EXPECT_TRUE(Deliver(1, c.object, c.method, "")) << c.object << "." << c.method;
    ASSERT_TRUE(Deliver(2, "ShopObject", "reply", ""));  // a marker call behind the dropped ones
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    // Each dropped call is only ended (the end message, which no callback of the classic form hears); then the
    // marker's three replies.
    std::vector<SentMessage> sent = browser->Sent();
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].callId, 1);
        EXPECT_EQ(sent[i].name, "cef.JsBridgeEndMessageName");
    }
    for (size_t i = 3; i < sent.size(); ++i) EXPECT_EQ(sent[i].callId, 2);
}

// A call that goes without a success or failure reply is ended for the render process once, when its
// context goes, by a message of its own: the render process need not keep its record for the life of the
// page, and an empty answer the method really gave stays an answer.
TEST_F(AsyncBridgeTest, CallsReleasedUnansweredAreEndedForTheRenderProcess) {
    struct Case {
        const char* method;
        const char* expected;  // name suffix:data of each message, in order
    } cases[] = {
        {"silent", "End:"},
        {"listenOnly", "Listener:progress End:"},
        {"reply", "Listener:listen: Succ:ok: Fail:"},  // answered: nothing more
        {"blank", "Succ:"},                            // answered with an empty text
        {"throws", "End:"},
        {"missing", "End:"},
    };
    int callId = 100;
    for (const Case& c : cases) {
        ASSERT_TRUE(Deliver(++callId, "ShopObject", c.method, ""));
        ASSERT_TRUE(Deliver(++callId, "ShopObject", "keep", ""));  // a marker behind it
        ASSERT_TRUE(PumpUntil([&] { return kept != nullptr; }));
        std::string got;
        for (const SentMessage& m : browser->Sent()) {
            if (m.callId != callId - 1) continue;
            std::string name = m.name.substr(std::string("cef.JsBridge").size());
            got += (got.empty() ? "" : " ") + name.substr(0, name.size() - std::string("MessageName").size()) + ":" +
                   m.data;
        }
        EXPECT_EQ(got, c.expected) << c.method;
        ReleaseJsMethodContext(kept);
        kept = nullptr;
        ReleaseJsMethodContext(nullptr);
    }
    // The marker contexts were released unanswered too: each ended exactly once.
    int markerEnds = 0;
    for (const SentMessage& m : browser->Sent())
        if (m.callId % 2 == 0 && m.callId > 100) ++markerEnds;
    EXPECT_EQ(markerEnds, 6);
}

TEST_F(AsyncBridgeTest, OtherMessagesAreAcceptedAndIgnored) {
    EXPECT_TRUE(Deliver(1, "ShopObject", "reply", "", "cef.SomethingElse"));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 0);
}

// A call that arrives while there is no message window to run it (before the runtime's first start, after its
// shut-down, or once the window's thread took it along) is refused with a failure reply at once, so the page's
// callbacks do not wait for an answer until the page goes.
TEST_F(AsyncBridgeTest, WithoutMessageWindowCallsAreRefusedWithAFailureReply) {
    struct Case {
        const char* name;
        void (*removeWindow)();
    } cases[] = {
        {"the bridge's window ended", [] { DestroyJsBridgeMessageWindow(); }},
        {"the window destroyed under the bridge", [] { DestroyWindow(GetJsBridgeMessageWindow()); }},
    };
    int callId = 0;
    for (const Case& c : cases) {
        c.removeWindow();
        EXPECT_FALSE(Deliver(++callId, "ShopObject", "reply", "")) << c.name;
        std::vector<SentMessage> sent = browser->Sent();
        ASSERT_FALSE(sent.empty()) << c.name << ": the call got no answer";
        EXPECT_EQ(sent.back().name, "cef.JsBridgeFailMessageName") << c.name;
        EXPECT_EQ(sent.back().callId, callId) << c.name;
        EXPECT_EQ(sent.back().data, kNoMessageWindowText) << c.name;
        EXPECT_EQ(sent.size(), static_cast<size_t>(callId)) << c.name;
        DestroyJsBridgeMessageWindow();
        ASSERT_NE(CreateJsBridgeMessageWindow(), nullptr);
    }
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 0);
}

TEST_F(AsyncBridgeTest, ForgedPointerInTheWindowMessageIsIgnored) {
    CJsMethodContext* forged = new CJsMethodContext(9, "", "reply", "ShopObject", browser->GetIdentifier(), "token");
    PostMessageW(GetJsBridgeMessageWindow(), WM_JSBRIDGE_CALL, reinterpret_cast<WPARAM>(forged), 0);
    ASSERT_TRUE(Deliver(3, "ShopObject", "reply", ""));
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 1);
    delete forged;
}

// What the browser was sent: call `ended` only ended for the render process (the end message), then the three
// replies of the "reply" method's call `replied`.
void ExpectEndedThenReplies(FakeBrowser& browser, int ended, int replied) {
    std::vector<SentMessage> sent = browser.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].callId, ended);
    EXPECT_EQ(sent[0].name, "cef.JsBridgeEndMessageName");
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].callId, replied);
}

// Calls still queued when the window goes are freed with it and never run later.
TEST_F(AsyncBridgeTest, CallsQueuedAtShutdownAreDroppedNotDeliveredLater) {
    ASSERT_TRUE(Deliver(8, "ShopObject", "reply", ""));
    DestroyJsBridgeMessageWindow();
    ASSERT_NE(CreateJsBridgeMessageWindow(), nullptr);
    ASSERT_TRUE(Deliver(9, "ShopObject", "reply", ""));
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 1);
    ExpectEndedThenReplies(*browser, 8, 9);
}

TEST_F(AsyncBridgeTest, ThrowingMethodIsSurvived) {
    ASSERT_TRUE(Deliver(4, "ShopObject", "throws", ""));
    ASSERT_TRUE(Deliver(5, "ShopObject", "reply", ""));
    ASSERT_TRUE(PumpUntil([&] { return runs == 2; }));
    EXPECT_EQ(browser->Sent().size(), 4u);  // the end of call 4 (released unanswered), then call 5's replies
}

// Calls among ids that the render process still has open: no success, failure or end message ended them. A context
// the bridge holds ends its call when it is freed, so an open call is a context still alive.
int OpenCalls(FakeBrowser& browser, const std::vector<int>& ids) {
    int open = 0;
    for (int id : ids) {
        bool ended = false;
        for (const SentMessage& m : browser.Sent())
            ended = ended || (m.callId == id && m.name != "cef.JsBridgeListenerMessageName");
        if (!ended) ++open;
    }
    return open;
}

// A context the bridge still holds when something fails before any method ran is freed, not counted as taken.
TEST_F(AsyncBridgeTest, CallWhoseObjectLookupThrowsIsFreed) {
    delegate.throwingName = "Broken";
    ASSERT_TRUE(Deliver(1, "Broken", "reply", ""));
    ASSERT_TRUE(Deliver(2, "ShopObject", "reply", ""));  // a marker behind it
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    EXPECT_EQ(OpenCalls(*browser, {1, 2}), 0);
    ExpectEndedThenReplies(*browser, 1, 2);  // only the marker replied
}

// A host that releases a context twice, after the bridge made newer contexts, leaves those alone.
TEST_F(AsyncBridgeTest, SecondReleaseOfAContextLeavesLaterContextsAlone) {
    ASSERT_TRUE(Deliver(1, "ShopObject", "keep", ""));
    ASSERT_TRUE(PumpUntil([&] { return kept != nullptr; }));
    IJsMethodContext* released = kept;
    ReleaseJsMethodContext(released);
    released->CallbackSuccess("after release");  // answers nothing any more
    kept = nullptr;
    ASSERT_TRUE(Deliver(2, "ShopObject", "keep", ""));
    ASSERT_TRUE(PumpUntil([&] { return kept != nullptr; }));
    IJsMethodContext* later = kept;
    EXPECT_NE(later, released);  // the released context's address is not handed out again at once
    ReleaseJsMethodContext(released);
    EXPECT_FALSE(ReleaseOwnedJsMethodContext(released));
    later->CallbackSuccess("still live");
    std::vector<SentMessage> sent = browser->Sent();
    ASSERT_EQ(sent.size(), 2u);  // the end of call 1 (released unanswered), then call 2's reply
    EXPECT_EQ(sent[0].callId, 1);
    EXPECT_EQ(sent[0].name, "cef.JsBridgeEndMessageName");
    EXPECT_EQ(sent[1].callId, 2);
    EXPECT_EQ(sent[1].data, "still live");
    EXPECT_TRUE(ReleaseOwnedJsMethodContext(later));
}

// Two threads release the same context at once. The first is held inside its retirement, where it ends the
// unanswered call for the render process (past its check, before the context is retired); the second is
// refused meanwhile (the context is no longer the host's to release), so the context is retired once.
TEST_F(AsyncBridgeTest, ConcurrentReleasesOfOneContextRetireItOnce) {
    HANDLE atCheck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> holdNext{true};
    browser->onSent = [&](const SentMessage& sent) {
        if (sent.name != "cef.JsBridgeEndMessageName" || !holdNext.exchange(false)) return;
        SetEvent(atCheck);
        WaitForSingleObject(release, 10000);
    };
    ASSERT_TRUE(Deliver(4, "ShopObject", "keep", "params"));
    ASSERT_TRUE(PumpUntil([&] { return kept != nullptr; }));
    IJsMethodContext* context = kept;
    bool first = false;
    std::thread firstThread([&] { first = ReleaseOwnedJsMethodContext(context); });
    const bool held = WaitForSingleObject(atCheck, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(held);
    bool second = true;
    std::string paramsSeenBySecond;
    if (held) {
        std::thread secondThread([&] { second = ReleaseOwnedJsMethodContext(context); });
        secondThread.join();
        paramsSeenBySecond = context->GetParams();  // the first has not retired it yet
    }
    SetEvent(release);
    firstThread.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second) << "both releasing threads passed the check";
    EXPECT_EQ(paramsSeenBySecond, "params") << "the context was retired by the second thread";
    std::vector<SentMessage> sent = browser->Sent();
    ASSERT_EQ(sent.size(), 1u);  // one end of the unanswered call
    EXPECT_EQ(sent[0].callId, 4);
    EXPECT_FALSE(ReleaseOwnedJsMethodContext(context));
    CloseHandle(atCheck);
    CloseHandle(release);
}

TEST_F(AsyncBridgeTest, RepliesAfterTheBrowserClosedGoNowhere) {
    ASSERT_TRUE(Deliver(6, "ShopObject", "keep", ""));
    ASSERT_TRUE(PumpUntil([&] { return kept != nullptr; }));
    ASSERT_TRUE(RunOnCefThread(TID_UI, [&] { handler->OnBeforeClose(browser.get()); }));
    kept->CallbackSuccess("late");
    kept->CallbackListen("late");
    ReleaseJsMethodContext(kept);
    EXPECT_TRUE(browser->Sent().empty());
}

TEST_F(AsyncBridgeTest, SynchronousContextSendsNothingAndIsNotReleased) {
    CJsMethodContext context("p");
    EXPECT_FALSE(context.IsAsync());
    context.CallbackSuccess("x");
    ReleaseJsMethodContext(&context);  // must not free a stack object
    ReleaseJsMethodContext(nullptr);
    context.SetResult(nullptr);
    EXPECT_EQ(context.GetResult(), "");
    EXPECT_TRUE(browser->Sent().empty());
}

// The bridge script served for URLs that name it, from a file of the test's own.
TEST(JsBridgeScript, UrlsThatNameTheScript) {
    struct Case {
        const char* url;
        bool served;
    } cases[] = {
        {"http://shop.example/static/JSBridge.js", true}, {"https://shop.example/x?f=jsbridge.json", true},
        {"http://shop.example/jsbridge.js#top", true},    {"http://shop.example/js-bridge.js", false},
        {"http://shop.example/bridge.js", false},
    };
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> handler = new ClientHandler(&delegate);
    for (const Case& c : cases) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(c.url);
        EXPECT_EQ(OnCefThread(TID_IO, [&] { return handler->GetResourceHandler(nullptr, nullptr, request); }).get() !=
                      nullptr,
                  c.served)
            << c.url;
    }
    delegate.bridgeValid = false;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("http://shop.example/jsbridge.js");
    EXPECT_EQ(OnCefThread(TID_IO, [&] { return handler->GetResourceHandler(nullptr, nullptr, request); }).get(),
              nullptr);
    CefRefPtr<ClientHandler> orphan = new ClientHandler(nullptr);
    EXPECT_EQ(OnCefThread(TID_IO, [&] { return orphan->GetResourceHandler(nullptr, nullptr, request); }).get(),
              nullptr);
}

TEST(JsBridgeScript, DefaultFileIsBesideTheHostProgram) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring expected(exe);
    expected.erase(expected.find_last_of(L'\\') + 1);
    EXPECT_EQ(JsBridgeResourceHandler::DefaultScriptPath(), expected + L"cefres\\NativeInterface.js");
}

TEST(JsBridgeScript, FileIsServedAsJavaScriptAndAMissingOneAs404) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"brovix_bridge_" + std::to_wstring(GetCurrentProcessId()) + L".js";
    const std::string content = "window.Bridge = {};\n";
    {
        std::ofstream out(WideToUtf8(path), std::ios::binary);  // ASCII temp path in the test prefix
        out << content;
    }
    CefRefPtr<JsBridgeResourceHandler> served = new JsBridgeResourceHandler(path);
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = -1;
    CefString redirect;
    ASSERT_TRUE(RunOnCefThread(TID_IO, [&] { served->GetResponseHeaders(response, length, redirect); }));
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(response->GetMimeType().ToString(), "text/javascript");
    EXPECT_EQ(length, static_cast<int64>(content.size()));
    EXPECT_TRUE(redirect.empty());
    std::string body;
    char chunk[7];
    int read = 0;
    ASSERT_TRUE(RunOnCefThread(TID_IO, [&] {
        while (served->ReadResponse(chunk, sizeof(chunk), read, nullptr)) body.append(chunk, static_cast<size_t>(read));
    }));
    EXPECT_EQ(body, content);
    served = nullptr;  // closes the file
    ASSERT_TRUE(DeleteFileW(path.c_str()));

    CefRefPtr<JsBridgeResourceHandler> missing = new JsBridgeResourceHandler(path);
    CefRefPtr<CefResponse> notFound = CefResponse::Create();
    ASSERT_TRUE(RunOnCefThread(TID_IO, [&] { missing->GetResponseHeaders(notFound, length, redirect); }));
    EXPECT_EQ(notFound->GetStatus(), 404);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(OnCefThread(TID_IO, [&] { return missing->ReadResponse(chunk, sizeof(chunk), read, nullptr); }));
}

}  // namespace
