// The real `external` started by the browser runtime for a browser of this test process, which plays
// the browser side of the bridge: it answers the page's synchronous requests (ShopObjectResponder) and
// asynchronous calls, collects the page's reports and asks the page for its selection and elements.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

#include "BinFiles.h"
#include "ShopObjectResponder.h"
#include "SyncChannel.h"
#include "SyncRequest.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"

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
class TestClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    TestClient()
        : m_created(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_loaded(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_reported(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_closed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~TestClient() override {
        for (HANDLE h : {m_created, m_loaded, m_reported, m_closed}) CloseHandle(h);
    }

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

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
        if (frame && frame->IsMain()) SetEvent(m_loaded);
    }

    // "cef.JsBridgeMessageName" [id, object, method, params]: reports are collected; ShopObject.changePos
    // gets a listener reply and then a success reply.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName().ToString() != "cef.JsBridgeMessageName") return false;
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        const int id = args->GetInt(0);
        const std::string object = args->GetString(1).ToString();
        const std::string method = args->GetString(2).ToString();
        const std::string params = args->GetString(3).ToString();
        if (object == "Test" && method == "report") {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(params);
            SetEvent(m_reported);
        } else if (object == "ShopObject" && method == "changePos") {
            Reply(browser, "cef.JsBridgeListenerMessageName", id, "half " + params);
            Reply(browser, "cef.JsBridgeSuccMessageName", id, "moved");
        }
        return true;
    }

    CefRefPtr<CefBrowser> browser() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_browser;
    }
    // The next report of the page, or "<timeout>".
    std::string NextReport() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_reports.empty()) {
                    std::string r = m_reports.front();
                    m_reports.pop_front();
                    return r;
                }
            }
            if (WaitForSingleObject(m_reported, kWaitMs) != WAIT_OBJECT_0) return "<timeout>";
        }
    }
    bool WaitCreated() { return WaitForSingleObject(m_created, kWaitMs) == WAIT_OBJECT_0; }
    bool WaitLoaded() { return WaitForSingleObject(m_loaded, kWaitMs) == WAIT_OBJECT_0; }
    bool WaitClosed() { return WaitForSingleObject(m_closed, kWaitMs) == WAIT_OBJECT_0; }

private:
    static void Reply(CefRefPtr<CefBrowser> browser, const char* name, int id, const std::string& data) {
        CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(name);
        reply->GetArgumentList()->SetInt(0, id);
        reply->GetArgumentList()->SetString(1, data);
        browser->SendProcessMessage(PID_RENDERER, reply);
    }

    ShopObjectResponder m_responder;
    std::mutex m_mutex;
    CefRefPtr<CefBrowser> m_browser;
    std::deque<std::string> m_reports;
    HANDLE m_created, m_loaded, m_reported, m_closed;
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

    bool Start() {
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
        return CefBrowserHost::CreateBrowser(windowInfo, client.get(), L"file:///" + page, browserSettings, nullptr) &&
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

}  // namespace
