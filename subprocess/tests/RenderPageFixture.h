// Test fixture of the render side: one real page of the runtime (its in-process test page), shown in a fake browser
// whose main frame drives that page, with the application's real delegate set attached as in a render
// process. Everything runs on the test's thread, which plays the renderer thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CefClientApp.h"
#include "JsBridgeRenderDelegate.h"
#include "testing/cef_testing_page.h"
#include "tools/testing/NullBrowser.h"

class RenderPageFixture;

// A browser of the fixture: id, main frame and the process messages it was asked to send.
class FakeBrowser : public NullBrowser {
public:
    FakeBrowser(int id, CefRefPtr<CefFrame> mainFrame) : NullBrowser(id), m_mainFrame(mainFrame) {}
    void SetMainFrame(CefRefPtr<CefFrame> frame) { m_mainFrame = frame; }

    // One frame, the main frame, holding the document.
    bool HasDocument() override { return true; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_mainFrame; }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return m_mainFrame; }
    CefRefPtr<CefFrame> GetFrame(int64) override { return m_mainFrame; }
    CefRefPtr<CefFrame> GetFrame(const CefString&) override { return m_mainFrame; }
    size_t GetFrameCount() override { return 1; }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override { identifiers.assign(1, 1); }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override;

    struct Sent {
        CefProcessId target;
        std::string name;
        std::vector<std::string> texts;  // integers written as decimal text
        CefRefPtr<CefListValue> args;    // a copy of the arguments as sent
    };
    std::vector<Sent> sent;

private:
    CefRefPtr<CefFrame> m_mainFrame;
    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// A frame whose document is a page of the engine.
class FakeFrame : public CefFrame {
public:
    explicit FakeFrame(RenderPageFixture* owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    bool IsValid() override { return m_owner != nullptr; }
    void SelectAll() override;
    void GetSource(CefRefPtr<CefStringVisitor>) override {}
    void GetText(CefRefPtr<CefStringVisitor>) override {}
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    void LoadURL(const CefString&) override {}
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return 1; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override;
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override;

private:
    RenderPageFixture* m_owner;
    IMPLEMENT_REFCOUNTING(FakeFrame);
};

class RenderPageFixture : public CefTestingPageHost {
public:
    RenderPageFixture();
    ~RenderPageFixture() override;

    // Loads html as the document (closing the previous one) with the given initial user agent.
    void LoadPage(const std::string& html, const std::wstring& userAgent = L"Mozilla/5.0 TestPage");
    // Runs statements in the page as a script of its own.
    void Run(const std::string& script);
    // String(expression), evaluated in the page's context; "<exception: ...>" when it throws.
    std::string Value(const std::string& expression);
    void CloseContext();
    // Runs queued page tasks (timers) until none is left.
    void RunPageTasks();

    CefRefPtr<CefClientApp> app() { return m_app; }
    CJsBridgeRenderDelegate* delegate();
    CefRefPtr<FakeBrowser> browser() { return m_browser; }
    CefRefPtr<FakeFrame> frame() { return m_frame; }
    CefTestingPage* page() { return m_page.get(); }
    const std::string& url() const { return m_url; }
    std::vector<std::string> consoleLines;
    std::vector<std::string> scriptErrors;

    // CefTestingPageHost
    bool FetchResource(const std::string& url, std::string& text) override;
    void OnContextCreated(CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(const std::wstring& message) override;
    void OnConsoleMessage(const std::string& level, const std::wstring& message) override;
    void PostTask(std::function<void()> task, int delayMs) override;

private:
    CefRefPtr<CefClientApp> m_app;
    CJsBridgeRenderDelegate* m_delegate = nullptr;  // the application's bridge delegate, once it has one
    CefRefPtr<FakeFrame> m_frame;
    CefRefPtr<FakeBrowser> m_browser;
    std::unique_ptr<CefTestingPage> m_page;
    std::string m_url;
    std::deque<std::function<void()>> m_tasks;
};

// A sub-frame (an <iframe>) of the fixture's browser, or of browser when one is given, showing html loaded from
// url in a context of its own, reported to the fixture's application like the main frame's. Same thread as the
// fixture.
class SubFramePage : public CefTestingPageHost {
public:
    SubFramePage(RenderPageFixture& fixture, const std::string& url, const std::string& html,
                 CefRefPtr<CefBrowser> browser = nullptr);
    ~SubFramePage() override;
    // Releases its context (the frame's element was removed, or the frame navigated away).
    void Close();
    void Run(const std::string& script);
    std::string Value(const std::string& expression);
    CefRefPtr<CefV8Context> context();

    // CefTestingPageHost
    bool FetchResource(const std::string&, std::string&) override { return false; }
    void OnContextCreated(CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(const std::wstring&) override {}
    void OnConsoleMessage(const std::string&, const std::wstring&) override {}
    void PostTask(std::function<void()>, int) override {}

private:
    class Frame;
    RenderPageFixture& m_fixture;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    std::unique_ptr<CefTestingPage> m_page;
};
