#include "RenderPageFixture.h"

#include <windows.h>

#include "BinFiles.h"

namespace {

std::string Utf8(const std::wstring& text) { return CefString(text).ToString(); }

}  // namespace

// Nothing is delivered: the message is recorded and reported as sent. Arguments (7, "ok") give
// texts {"7", "ok"}, one entry per argument at the same index.
bool FakeBrowser::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
    Sent s;
    s.target = target;
    s.name = message->GetName().ToString();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // A copy, so later changes to the message's own list do not alter the record.
    s.args = args ? args->Copy() : nullptr;
    for (size_t i = 0; args && i < args->GetSize(); ++i) {
        if (args->GetType(i) == VTYPE_INT) {
            s.texts.push_back(std::to_string(args->GetInt(i)));
        } else {
            s.texts.push_back(args->GetString(i).ToString());
        }
    }
    sent.push_back(s);
    return true;
}

void FakeFrame::SelectAll() {
    if (m_owner && m_owner->page()) m_owner->page()->SelectAll();
}

void FakeFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    if (m_owner && m_owner->page())
        m_owner->page()->ExecuteJavaScript(code.ToWString(), script_url.ToWString(), start_line);
}

CefString FakeFrame::GetURL() { return m_owner && m_owner->page() ? CefString(m_owner->url()) : CefString(); }

CefRefPtr<CefBrowser> FakeFrame::GetBrowser() { return m_owner ? m_owner->browser().get() : nullptr; }

CefRefPtr<CefV8Context> FakeFrame::GetV8Context() {
    // The owner is null after Detach; the page is null before LoadPage and after CloseContext.
    if (!m_owner || !m_owner->page()) return nullptr;
    return m_owner->page()->GetV8Context();
}

void FakeFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor) {
    if (m_owner && m_owner->page()) m_owner->page()->VisitDOM(visitor);
}

RenderPageFixture::RenderPageFixture()
    : m_app(new CefClientApp([this](CefClientApp::RenderDelegateSet& delegates) {
          CefClientApp::CreateRenderDelegates(delegates);
          // The pointer is borrowed and the cast unchecked, so the first delegate in the set has
          // to be the bridge delegate.
          m_delegate = delegates.empty() ? nullptr : static_cast<CJsBridgeRenderDelegate*>(delegates.begin()->get());
      })) {
    // The browser holds a reference to the frame, but the frame holds only a raw pointer to the
    // fixture, which the destructor must clear.
    m_frame = new FakeFrame(this);
    m_browser = new FakeBrowser(1, m_frame.get());
    m_app->OnRenderThreadCreated(CefListValue::Create());
    m_app->OnWebKitInitialized();
    m_app->OnBrowserCreated(m_browser.get());
}

// The order matters: the context is released while the application still knows the browser and the
// frame still has its owner. Detach comes afterwards, since others may keep the frame longer than
// the fixture lives.
RenderPageFixture::~RenderPageFixture() {
    CloseContext();
    m_app->OnBrowserDestroyed(m_browser.get());
    m_frame->Detach();
    m_browser->SetMainFrame(nullptr);
    CefClientApp::ClearBrowserRegistry();
}

CJsBridgeRenderDelegate* RenderPageFixture::delegate() { return m_delegate; }

void RenderPageFixture::LoadPage(const std::string& html, const std::wstring& userAgent) {
    CloseContext();
    // Set before the page loads, because the frame's GetURL reads it during the context callbacks.
    m_url = "http://shop.test/index.html";
    m_page = CefTestingPage::Create(*this, m_browser.get(), m_frame.get(), m_url, html, userAgent);
    // Loading is a separate step so that m_page is already set when callbacks or scripts reach the
    // page through the frame.
    m_page->Load();
}

void RenderPageFixture::Run(const std::string& script) {
    if (m_page) m_page->ExecuteJavaScript(CefString(script).ToWString(), L"test://run", 0);
}

namespace {

// String(expression) in context; "<exception: ...>" when it throws.
std::string ValueIn(CefRefPtr<CefV8Context> context, const std::string& expression) {
    if (!context) return "<no context>";
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    // String() turns any result into text: "1 + 2" gives "3" and "undefined" gives "undefined". It
    // takes an expression, not statements, and a top-level comma would split it into arguments, of
    // which only the first counts.
    if (!context->Eval("String(" + expression + ")", result, exception)) {
        return "<exception: " + (exception ? exception->GetMessage().ToString() : std::string()) + ">";
    }
    return result && result->IsString() ? result->GetStringValue().ToString() : "<no string>";
}

}  // namespace

std::string RenderPageFixture::Value(const std::string& expression) {
    return ValueIn(m_frame->GetV8Context(), expression);
}

void RenderPageFixture::CloseContext() {
    if (m_page) {
        // m_page stays set during Close, so a release callback can still reach the page through
        // the frame.
        m_page->Close();
        m_page.reset();
    }
}

// Tasks run in posting order and may post more. At most 1000 run per call, so a timer that keeps
// renewing itself cannot hang the test; the rest stay queued.
void RenderPageFixture::RunPageTasks() {
    for (int guard = 0; guard < 1000 && !m_tasks.empty(); ++guard) {
        std::function<void()> task = m_tasks.front();
        // Removed before it runs, because the task may itself add to the queue.
        m_tasks.pop_front();
        task();
    }
}

bool RenderPageFixture::FetchResource(const std::string& url, std::string& text) {
    // Any URL containing "jsbridge.js" is the page-side bridge script beside the test.
    if (url.find("jsbridge.js") == std::string::npos) return false;
    return ReadBinFile(L"cefres\\NativeInterface.js", &text);
}

void RenderPageFixture::OnContextCreated(CefRefPtr<CefV8Context> context) {
    m_app->OnContextCreated(m_browser.get(), m_frame.get(), context);
}

void RenderPageFixture::OnContextReleased(CefRefPtr<CefV8Context> context) {
    m_app->OnContextReleased(m_browser.get(), m_frame.get(), context);
}

void RenderPageFixture::OnUncaughtException(const std::wstring& message) { scriptErrors.push_back(Utf8(message)); }

void RenderPageFixture::OnConsoleMessage(const std::string& level, const std::wstring& message) {
    consoleLines.push_back(level + ": " + Utf8(message));
}

// The delay is ignored: a task posted with 500 ms runs before one posted later with 0 ms.
void RenderPageFixture::PostTask(std::function<void()> task, int /*delayMs*/) { m_tasks.push_back(task); }

// The sub-frame as the render process's callbacks see it: not the main frame, its own URL.
class SubFramePage::Frame : public CefFrame {
public:
    // The URL is the frame's own copy, so GetURL still answers after Detach, when the browser,
    // parent and context are null.
    Frame(SubFramePage* owner, const std::string& url) : m_owner(owner), m_url(url) {}
    void Detach() { m_owner = nullptr; }

    bool IsValid() override { return m_owner != nullptr; }
    void SelectAll() override {}
    void GetSource(CefRefPtr<CefStringVisitor>) override {}
    void GetText(CefRefPtr<CefStringVisitor>) override {}
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    void LoadURL(const CefString&) override {}
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    bool IsMain() override { return false; }
    bool IsFocused() override { return false; }
    CefString GetName() override { return "sub"; }
    int64 GetIdentifier() override { return 2; }
    CefRefPtr<CefFrame> GetParent() override { return m_owner ? m_owner->m_fixture.frame().get() : nullptr; }
    CefString GetURL() override { return m_url; }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_owner ? m_owner->m_browser : nullptr; }
    CefRefPtr<CefV8Context> GetV8Context() override {
        return m_owner && m_owner->m_page ? m_owner->m_page->GetV8Context() : nullptr;
    }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}

private:
    SubFramePage* m_owner;
    std::string m_url;
    IMPLEMENT_REFCOUNTING(Frame);
};

// The page loads inside the constructor, so the application can hear of the context before the
// caller has the object. The fixture is held by reference and must outlive it.
SubFramePage::SubFramePage(RenderPageFixture& fixture, const std::string& url, const std::string& html,
                           CefRefPtr<CefBrowser> browser)
    : m_fixture(fixture), m_browser(browser ? browser : fixture.browser().get()), m_frame(new Frame(this, url)) {
    m_page = CefTestingPage::Create(*this, m_browser, m_frame, url, html, L"Mozilla/5.0 TestPage");
    m_page->Load();
}

// Closing comes first, so the release callback gets a frame that is still attached.
SubFramePage::~SubFramePage() {
    Close();
    static_cast<Frame*>(m_frame.get())->Detach();
}

// A second call does nothing, so a test may close the frame early and leave the destructor to run
// as usual. Value then returns "<no context>".
void SubFramePage::Close() {
    if (!m_page) return;
    m_page->Close();
    m_page.reset();
}

void SubFramePage::Run(const std::string& script) {
    if (m_page) m_page->ExecuteJavaScript(CefString(script).ToWString(), L"test://run", 0);
}

std::string SubFramePage::Value(const std::string& expression) { return ValueIn(m_frame->GetV8Context(), expression); }

CefRefPtr<CefV8Context> SubFramePage::context() { return m_frame->GetV8Context(); }

void SubFramePage::OnContextCreated(CefRefPtr<CefV8Context> context) {
    m_fixture.app()->OnContextCreated(m_browser, m_frame, context);
}

void SubFramePage::OnContextReleased(CefRefPtr<CefV8Context> context) {
    m_fixture.app()->OnContextReleased(m_browser, m_frame, context);
}
