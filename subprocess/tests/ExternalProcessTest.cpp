// The real `external` started by the browser runtime for a browser of this test process, which plays
// the browser side of the bridge: it answers the page's synchronous requests (ShopObjectResponder) and
// asynchronous calls, collects the page's reports and asks the page for its selection and elements.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BinFiles.h"
#include "ShopObjectResponder.h"
#include "SyncChannel.h"
#include "SyncRequest.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "testing/cef_testing.h"

namespace {

const DWORD kWaitMs = 60000;

// Browser-process application: passes this process's id to the render process. Runtime threads.
class TestApp : public CefApp, public CefBrowserProcessHandler {
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override {
        commandLine->AppendSwitchWithValue("brower-process-id", std::to_string(GetCurrentProcessId()));
    }
    IMPLEMENT_REFCOUNTING(TestApp);
};

// The browser's client: opens the browser side of its sync channel and answers the page. Runtime UI
// thread and the IPC library's thread; owned by the test.
// Serves one page from memory (the test's pages of "http://" origins). Runtime IO thread.
class MemoryPage : public CefResourceHandler {
public:
    explicit MemoryPage(const std::string& text) : m_text(text) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override {
        response->SetStatus(200);
        response->SetMimeType("text/html");
        length = static_cast<int64>(m_text.size());
    }
    bool ReadResponse(void* out, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) override {
        bytesRead = static_cast<int>(std::min<size_t>(bytesToRead, m_text.size() - m_offset));
        memcpy(out, m_text.data() + m_offset, bytesRead);
        m_offset += bytesRead;
        return bytesRead > 0;
    }
    void Cancel() override {}

private:
    std::string m_text;
    size_t m_offset = 0;
    IMPLEMENT_REFCOUNTING(MemoryPage);
};

class TestClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefRequestHandler {
public:
    TestClient()
        : m_created(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_loaded(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_reported(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_closed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~TestClient() override {
        for (HANDLE h : {m_created, m_loaded, m_reported, m_closed, m_settled, m_terminated, m_frameLoaded})
            CloseHandle(h);
    }

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

    // Pages of the "http://" origins the test serves; set before the browser loads them.
    std::map<std::string, std::string> pages;
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefRequest> request) override {
        auto it = pages.find(request->GetURL().ToString());
        return it == pages.end() ? nullptr : new MemoryPage(it->second);
    }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_browser = browser;
        }
        CreateSyncChannel(browser->GetIdentifier(), static_cast<int>(GetCurrentProcessId()), &m_responder);
        SetEvent(m_created);
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
        DestroySyncChannel(browser->GetIdentifier());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_browser = nullptr;
        SetEvent(m_closed);
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
        if (frame && frame->IsMain()) {
            SetEvent(m_loaded);
        } else if (frame) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_frameLoads;
            SetEvent(m_frameLoaded);
        }
    }
    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
        if (!isLoading) SetEvent(m_settled);
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus) override { SetEvent(m_terminated); }

    // "cef.JsBridgeMessageName" [id, object, method, params, render process token]: reports are collected, every
    // other call is recorded; ShopObject.changePos gets a listener reply and then a success reply.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName().ToString() != "cef.JsBridgeMessageName") return false;
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        const int id = args->GetInt(0);
        const std::string object = args->GetString(1).ToString();
        const std::string method = args->GetString(2).ToString();
        const std::string params = args->GetString(3).ToString();
        const std::string process = args->GetString(4).ToString();
        if (object == "Test" && method == "report") {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(params);
            SetEvent(m_reported);
            return true;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(object + "." + method + "(" + params + ")");
        }
        if (object == "Test" && method == "hold") {
            // Answered later by the test (Answer), as a host method that takes its time.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held[params] = {id, process};
        } else if (object == "ShopObject" && method == "changePos") {
            Reply(browser, "cef.JsBridgeListenerMessageName", id, "half " + params, process);
            Reply(browser, "cef.JsBridgeSuccMessageName", id, "moved", process);
        }
        return true;
    }

    CefRefPtr<CefBrowser> browser() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_browser;
    }
    // The next report of the page, or "<timeout>".
    std::string NextReport(DWORD waitMs = kWaitMs) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_reports.empty()) {
                    std::string r = m_reports.front();
                    m_reports.pop_front();
                    return r;
                }
            }
            if (WaitForSingleObject(m_reported, waitMs) != WAIT_OBJECT_0) return "<timeout>";
        }
    }
    // Answers the held call made with params; false when there is none.
    bool Answer(const std::string& params, const std::string& data) {
        std::pair<int, std::string> call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_held.find(params);
            if (it == m_held.end()) return false;
            call = it->second;
        }
        CefRefPtr<CefBrowser> b = browser();
        if (!b) return false;
        Reply(b, "cef.JsBridgeSuccMessageName", call.first, data, call.second);
        return true;
    }
    // The calls other than reports recorded since the last call, as "object.method(params)".
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_calls);
        return taken;
    }
    ShopObjectResponder& responder() { return m_responder; }
    std::vector<std::string> ReportsSoFar() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<std::string>(m_reports.begin(), m_reports.end());
    }
    // Waits for the browser to stop loading (every frame done).
    bool WaitSettled() { return WaitForSingleObject(m_settled, kWaitMs) == WAIT_OBJECT_0; }
    // Waits until the browser has heard that its render process ended.
    bool WaitTerminated() { return WaitForSingleObject(m_terminated, kWaitMs) == WAIT_OBJECT_0; }
    bool WaitCreated() { return WaitForSingleObject(m_created, kWaitMs) == WAIT_OBJECT_0; }
    bool WaitLoaded() { return WaitForSingleObject(m_loaded, kWaitMs) == WAIT_OBJECT_0; }
    // The loads of sub-frames' documents that have ended so far.
    int FrameLoads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frameLoads;
    }
    // Waits until more than `count` loads of sub-frames' documents have ended.
    bool WaitFrameLoadsAbove(int count) {
        while (FrameLoads() <= count) {
            if (WaitForSingleObject(m_frameLoaded, kWaitMs) != WAIT_OBJECT_0) return false;
        }
        return true;
    }
    bool WaitClosed() { return WaitForSingleObject(m_closed, kWaitMs) == WAIT_OBJECT_0; }

private:
    // A reply as the browser side makes it: [id, data, the token of the render process the call came from].
    static void Reply(CefRefPtr<CefBrowser> browser, const char* name, int id, const std::string& data,
                      const std::string& process) {
        CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(name);
        reply->GetArgumentList()->SetInt(0, id);
        reply->GetArgumentList()->SetString(1, data);
        reply->GetArgumentList()->SetString(2, process);
        browser->SendProcessMessage(PID_RENDERER, reply);
    }

    ShopObjectResponder m_responder;
    std::mutex m_mutex;
    CefRefPtr<CefBrowser> m_browser;
    std::deque<std::string> m_reports;
    std::vector<std::string> m_calls;
    int m_frameLoads = 0;
    std::map<std::string, std::pair<int, std::string>> m_held;  // params -> call id, render process token
    HANDLE m_created, m_loaded, m_reported, m_closed;
    HANDLE m_settled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE m_terminated = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE m_frameLoaded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IMPLEMENT_REFCOUNTING(TestClient);
};

// One DOM query of the browser side; "<no answer>" when the render side wrote no reply.
std::string Query(int browserId, int type, const char* elementId) {
    SyncMessageBuffer payload;
    if (elementId) payload.WriteString(elementId);
    SyncMessage answer;
    if (!SendSyncRequest(browserId, type, payload, &answer)) return "<no answer>";
    if (type == SYNC_MSG_HAVE_SELECTION) {
        uint8_t flag = 0;
        return answer.payload.ReadByte(flag) ? std::to_string(flag) : "<empty>";
    }
    std::string text;
    answer.payload.ReadString(text);
    return text;
}

// The runtime, started once for the process, with one browser showing the test page; the browser is
// closed again when the object goes away. Test thread.
bool g_runtimeStarted = false;

// Ends the runtime after the last test.
class RuntimeEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_runtimeStarted) CefShutdown();
        g_runtimeStarted = false;
    }
};
::testing::Environment* const g_runtimeEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

struct ExternalBrowser {
    CefRefPtr<TestClient> client = new TestClient();

    // webSecurity: the browser setting; the shop's browsers are made with STATE_DISABLED.
    bool Start(const std::wstring& url = std::wstring(), cef_state_t webSecurity = STATE_DEFAULT) {
        if (!g_runtimeStarted) {
            CefMainArgs mainArgs(GetModuleHandleW(nullptr));
            CefSettings settings;
            settings.no_sandbox = true;
            settings.multi_threaded_message_loop = true;
            settings.log_severity = LOGSEVERITY_DISABLE;
            CefString(&settings.browser_subprocess_path) = BinFolder() + L"external.exe";
            if (!CefInitialize(mainArgs, settings, new TestApp(), nullptr)) return false;
            g_runtimeStarted = true;
        }
        CefWindowInfo windowInfo;
        windowInfo.SetAsPopup(nullptr, "external test");
        windowInfo.style &= ~WS_VISIBLE;
        std::wstring page = BinFolder() + L"subprocess_pages\\external_test_page.html";
        for (auto& ch : page) {
            if (ch == L'\\') ch = L'/';
        }
        CefBrowserSettings browserSettings;
        browserSettings.web_security = webSecurity;
        return CefBrowserHost::CreateBrowser(windowInfo, client.get(), url.empty() ? L"file:///" + page : url,
                                             browserSettings, nullptr) &&
               client->WaitCreated() && client->browser();
    }
    ~ExternalBrowser() {
        CefRefPtr<CefBrowser> browser = client->browser();
        if (browser) {
            browser->GetHost()->CloseBrowser(true);
            client->WaitClosed();
        }
    }
};

TEST(ExternalProcess, PageSeesTheBridgeOfTheRealRenderProcess) {
    ExternalBrowser run;
    ASSERT_TRUE(run.Start());
    TestClient* client = run.client.get();

    EXPECT_EQ(
        "function,function,function,function,function,function,function|1|true|changePos(p)|[]|"
        "undefined,undefined,undefined|page log|a p,b",
        client->NextReport());
    EXPECT_EQ("listen half {\"x\":1}", client->NextReport());
    EXPECT_EQ("success moved", client->NextReport());
    ASSERT_TRUE(client->WaitLoaded());
}

// The browser side's questions about the page, served by the render process on its renderer thread.
TEST(ExternalProcess, DomQueriesOfTheBrowserSide) {
    ExternalBrowser run;
    ASSERT_TRUE(run.Start());
    TestClient* client = run.client.get();
    CefRefPtr<CefBrowser> browser = client->browser();
    const int id = browser->GetIdentifier();
    client->NextReport();
    ASSERT_TRUE(client->WaitLoaded());
    ASSERT_NE("<no answer>", Query(id, SYNC_MSG_HAVE_SELECTION, nullptr))
        << "the sync channel delivered no browser-side request to the render process";

    EXPECT_EQ("hello <b>world</b>", Query(id, SYNC_MSG_GET_ELEMENT_INNER_HTML, "a"));
    EXPECT_EQ("hello world", Query(id, SYNC_MSG_GET_ELEMENT_INNER_TEXT, "a"));
    EXPECT_EQ("", Query(id, SYNC_MSG_GET_ELEMENT_INNER_TEXT, "missing"));
    EXPECT_EQ("", Query(id, SYNC_MSG_GET_ELEMENT_INNER_HTML, "empty"));
    EXPECT_EQ("0", Query(id, SYNC_MSG_HAVE_SELECTION, nullptr));
    EXPECT_EQ("", Query(id, SYNC_MSG_GET_SELECTION_TEXT, nullptr));
    EXPECT_EQ("<no answer>", Query(id, SYNC_MSG_PRINT_LOG, "not served by the render side"));
    EXPECT_EQ("<no answer>", Query(id, 9, nullptr));
    // The selection command travels by the runtime's own pipe, the query by the sync channel: wait for it.
    browser->GetMainFrame()->SelectAll();
    std::string selected = Query(id, SYNC_MSG_HAVE_SELECTION, nullptr);
    for (DWORD start = GetTickCount(); selected == "0" && GetTickCount() - start < 10000;) {
        Sleep(20);
        selected = Query(id, SYNC_MSG_HAVE_SELECTION, nullptr);
    }
    EXPECT_EQ("1", selected);
    EXPECT_NE(std::string::npos, Query(id, SYNC_MSG_GET_SELECTION_TEXT, nullptr).find("hello world"));
    EXPECT_NE(std::string::npos, Query(id, SYNC_MSG_GET_SELECTION_HTML, nullptr).find("<b>world</b>"));
}

// The page's own Bridge callbacks, and a report through the bridge when the frame has one.
const char kFrameScript[] =
    "<script>var Bridge = {promiseEntry: {}, entry: {},"
    " callbackSuccess: function (k, d) { report(k + ' ' + d); }};"
    "function report(t) { if (typeof PCInterface != 'undefined')"
    " PCInterface.invokeMethodAsync('Test', 'report', String(t), 'r'); }";

// A shop page with an iframe of its own origin and one of a foreign origin, in the real render process: the
// foreign frame gets no bridge, and the own frame's going releases only its own calls.
TEST(ExternalProcess, FramesOfTheShopsOriginGetTheBridgeAndKeepTheirOwnCalls) {
    ExternalBrowser run;
    TestClient* client = run.client.get();
    client->pages["http://shop.test/frames.html"] =
        std::string(kFrameScript) +
        "report('main ' + typeof PCInterface);"
        "PCInterface.invokeMethodAsync('Test', 'hold', 'main', 'main-call');</script>"
        "<iframe id=pay src='pay.html'></iframe><iframe id=ad src='http://ads.test/ad.html'></iframe>";
    client->pages["http://shop.test/pay.html"] =
        std::string(kFrameScript) +
        "report('pay ' + typeof PCInterface);"
        "PCInterface.invokeMethodAsync('Test', 'hold', 'pay', 'pay-call');</script>";
    client->pages["http://ads.test/ad.html"] =
        std::string(kFrameScript) + "report('ad ' + typeof PCInterface);</script>";
    ASSERT_TRUE(run.Start(L"http://shop.test/frames.html"));
    ASSERT_TRUE(client->WaitSettled());
    // Every frame has run its script once the loading has ended; the foreign one could not report.
    std::vector<std::string> reports = client->ReportsSoFar();
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(std::vector<std::string>({"main object", "pay object"}), reports);
    for (size_t i = 0; i < reports.size(); ++i) client->NextReport();

    CefRefPtr<CefBrowser> browser = client->browser();
    browser->GetMainFrame()->ExecuteJavaScript("document.body.removeChild(document.getElementById('pay'));", "", 0);
    ASSERT_TRUE(client->Answer("pay", "too late"));
    ASSERT_TRUE(client->Answer("main", "answered"));
    EXPECT_EQ("main-call answered", client->NextReport(10000));
}

// A late reply to a call of a render process that ended reaches no page of its successor, whose call ids
// start again at 1.
TEST(ExternalProcess, RepliesToAnEndedRenderProcessReachNoPageOfTheNextOne) {
    ExternalBrowser run;
    TestClient* client = run.client.get();
    client->pages["http://shop.test/hold.html"] = std::string(kFrameScript) +
                                                  "PCInterface.invokeMethodAsync('Test', 'hold', 'call', 'first');"
                                                  "report('held');</script>";
    ASSERT_TRUE(run.Start(L"http://shop.test/hold.html"));
    ASSERT_EQ("held", client->NextReport());
    CefRefPtr<CefBrowser> browser = client->browser();
    const DWORD first = cef_testing_render_process_id(&browser);
    cef_testing_crash_render_process(&browser);
    ASSERT_TRUE(client->WaitTerminated());
    // The next navigation starts a new render process, where the page makes its first call again.
    client->pages["http://shop.test/hold.html"] =
        std::string(kFrameScript) +
        "PCInterface.invokeMethodAsync('Test', 'hold', 'call2', 'second');"
        "report('held again ' + PCInterface.invokeMethod('ShopObject', 'changePos', 'p'));"
        "</script><p id=t>second page</p>";
    browser->GetMainFrame()->LoadURL("http://shop.test/hold.html");
    ASSERT_EQ("held again changePos(p)", client->NextReport()) << "the new process's sync channel did not answer";
    EXPECT_NE(first, cef_testing_render_process_id(&browser));
    ASSERT_TRUE(client->Answer("call", "stale"));  // the ended process's call 1
    ASSERT_TRUE(client->Answer("call2", "fresh"));
    EXPECT_EQ("second fresh", client->NextReport(10000));
    // The browser side's requests reach the new process over the channel that the ended one had.
    ASSERT_TRUE(client->WaitLoaded());
    EXPECT_EQ("second page", Query(browser->GetIdentifier(), SYNC_MSG_GET_ELEMENT_INNER_TEXT, "t"));
}

// Replaces every "TAG" in text by tag.
std::string Tagged(std::string text, const std::string& tag) {
    for (size_t at = text.find("TAG"); at != std::string::npos; at = text.find("TAG", at + tag.size()))
        text.replace(at, 3, tag);
    return text;
}

// The shop's browsers are made with web security off, so every frame reaches the main frame's PCInterface and
// Bridge. Only the script of the main frame and of frames of its origin is served, judged by the frame whose
// script makes the call (also when it calls through a function of the main frame, as Bridge's are); any other
// caller gets an exception and nothing reaches the host. A frame is judged by the document it shows now.
TEST(ExternalProcess, OnlyFramesOfTheShopsOriginCallTheHostThroughTheMainFramesBridge) {
    ExternalBrowser run;
    TestClient* client = run.client.get();
    std::string bridgeScript;
    ASSERT_TRUE(ReadBinFile(L"cefres\\NativeInterface.js", &bridgeScript));
    client->pages["http://shop.test/jsbridge.js"] = bridgeScript;
    client->pages["http://shop.test/frames.html"] =
        "<script src='jsbridge.js'></script><script>"
        "function report(t) { PCInterface.invokeMethodAsync('Test', 'report', String(t), 'r'); }"
        "var shop = Bridge.require('ShopObject'), heard = [], outcome;</script>"
        "<iframe name=pay src='pay.html'></iframe><iframe name=ad src='http://ads.test/ad.html'></iframe>";
    client->pages["http://shop.test/pay.html"] = "<p>payment</p>";
    client->pages["http://ads.test/ad.html"] = "<p>advertisement</p>";
    ASSERT_TRUE(run.Start(L"http://shop.test/frames.html", STATE_DISABLED));
    ASSERT_TRUE(client->WaitSettled());
    CefRefPtr<CefBrowser> browser = client->browser();
    ASSERT_TRUE(browser->GetFrame("pay") && browser->GetFrame("ad"));

    // Each call as the calling frame's script makes it ("TAG": the frame's name): its value when served, and
    // what reaches the host then (a synchronous request or an asynchronous call).
    const struct {
        const char* call;
        const char* value;
        const char* request;
        const char* asyncCall;
    } calls[] = {
        {"typeof top.PCInterface.require('ShopObject')", "string", "require ShopObject", nullptr},
        {"parent.PCInterface.invokeMethod('ShopObject', 'changePos', 'TAG')", "changePos(TAG)",
         "invokeMethod ShopObject.changePos(TAG)", nullptr},
        {"top.PCInterface.invokeMethodAsync('ShopObject', 'mouseDown', 'TAG', 'k')", "undefined", nullptr,
         "ShopObject.mouseDown(TAG)"},
        {"top.PCInterface.printLog('TAG')", "undefined", "printLog TAG", nullptr},
        {"top.PCInterface.registerListener('TAG', 'heard.push(\"TAG ==param==\")')", "undefined", nullptr, nullptr},
        {"top.PCInterface.triggerEvent('TAG', 'x')", "undefined", nullptr, nullptr},
        {"top.PCInterface.unRegisterListener('TAG')", "undefined", nullptr, nullptr},
        {"top.Bridge.log('TAG bridge')", "undefined", "printLog TAG bridge", nullptr},
        {"top.Bridge.invokeSync('ShopObject', 'changePos', 'TAG sync')", "changePos(TAG sync)",
         "invokeMethod ShopObject.changePos(TAG sync)", nullptr},
        {"top.shop.changePos('TAG proxy', function () { top.answered = (top.answered || 0) + 1; })", "undefined",
         nullptr, "ShopObject.changePos(TAG proxy)"},
    };
    const std::string refused = "threw PCInterface refused: the calling frame is not of the page's origin";
    // The calling frames, in order; a frame with navigateTo first shows that document.
    const struct {
        const char* frame;
        const char* navigateTo;
        bool served;
    } callers[] = {
        {"", nullptr, true},
        {"pay", nullptr, true},
        {"ad", nullptr, false},
        {"pay", "http://ads.test/ad.html", false},
        {"ad", "http://shop.test/pay.html", true},
    };
    const std::string barrier = "invokeMethod ShopObject.silent()";
    client->responder().TakeRequests();
    client->TakeCalls();
    for (const auto& caller : callers) {
        const std::string tag = *caller.frame ? caller.frame : "main";
        SCOPED_TRACE(tag + (caller.navigateTo ? std::string(" at ") + caller.navigateTo : std::string()));
        CefRefPtr<CefFrame> frame = browser->GetFrame(caller.frame);
        ASSERT_TRUE(frame);
        if (caller.navigateTo) {
            const int loads = client->FrameLoads();
            frame->LoadURL(caller.navigateTo);
            ASSERT_TRUE(client->WaitFrameLoadsAbove(loads));
            ASSERT_EQ(caller.navigateTo, frame->GetURL().ToString());
        }
        for (const auto& c : calls) {
            SCOPED_TRACE(c.call);
            frame->ExecuteJavaScript("try { top.outcome = String(" + Tagged(c.call, tag) +
                                         "); } catch (e) { top.outcome = 'threw ' + e.message; }",
                                     "", 0);
            // The main frame's answered request after the call: every request the call made was served before.
            browser->GetMainFrame()->ExecuteJavaScript(
                "PCInterface.invokeMethod('ShopObject', 'silent', ''); report(outcome);", "", 0);
            EXPECT_EQ(caller.served ? Tagged(c.value, tag) : refused, client->NextReport());
            std::vector<std::string> requests = client->responder().TakeRequests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(barrier, requests.back());
            requests.pop_back();
            EXPECT_EQ(caller.served && c.request ? std::vector<std::string>{Tagged(c.request, tag)}
                                                 : std::vector<std::string>(),
                      requests);
            EXPECT_EQ(caller.served && c.asyncCall ? std::vector<std::string>{Tagged(c.asyncCall, tag)}
                                                   : std::vector<std::string>(),
                      client->TakeCalls());
        }
    }
    // The listeners registered by served callers ran in the main frame, the others were never registered; the
    // page script keeps no call that was refused. The served proxy calls' answers reach the page as tasks of their
    // own, which may run after a script the test sends later: the count is read once all of them were answered.
    int servedCallers = 0;
    for (const auto& caller : callers) servedCallers += caller.served ? 1 : 0;
    browser->GetMainFrame()->ExecuteJavaScript(
        "(function finish() {"
        "  if ((top.answered || 0) < " +
            std::to_string(servedCallers) +
            ") { setTimeout(finish, 5); return; }"
            "  report(heard.join() + ' ' + Bridge.pendingCount());"
            "})();",
        "", 0);
    EXPECT_EQ("main x,pay x,ad x 0", client->NextReport());
}

}  // namespace
