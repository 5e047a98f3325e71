// The in-process test page (testing/cef_testing_page.h): an engine Page with the render process's
// bindings, its host calls passed on to the test.
#include "testing/cef_testing_page.h"

#include "CefPageBinding.h"
#include "libcef/common/task_thread.h"

namespace cef_stand_in {
namespace {

// Owned by the test through CefTestingPage; runs on the test's thread.
class TestingPage : public CefTestingPage, public cef_engine::PageHost {
public:
    TestingPage(CefTestingPageHost& host, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
        : host_(host), browser_(browser), frame_(frame) {}
    // Runs before the members go, so host_, browser_ and frame_ are still usable if closing the
    // page calls back into this object.
    ~TestingPage() override { Close(); }

    // Creates the engine page with this object as its PageHost, so the object has to outlive
    // page_. Nothing is loaded until Load.
    void Start(const std::string& url, const std::string& html, const std::wstring& userAgent) {
        cef_engine::PageSettings settings;
        settings.userAgent = userAgent;
        page_ = cef_engine::Page::Create(*this, url, html, settings);
    }

    // CefTestingPage
    void Load() override {
        if (page_) page_->Load();
    }
    void Close() override {
        // page_ is emptied before the page closes: a second Close finds nothing to do, and a call
        // that re-enters during the close, such as GetV8Context, sees the page as gone.
        std::unique_ptr<cef_engine::Page> page = std::move(page_);
        if (page) page->Close();
    }
    void ExecuteJavaScript(const std::wstring& code, const std::wstring& scriptUrl, int startLine) override {
        if (page_) page_->ExecuteJavaScript(code, scriptUrl, startLine);
    }
    void SelectAll() override {
        if (page_) page_->SelectAll();
    }
    CefRefPtr<CefV8Context> GetV8Context() override {
        return page_ ? cef_engine::GetV8Context(*page_, browser_, frame_) : NULL;
    }
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {
        if (page_) cef_engine::VisitDOM(*page_, visitor);
    }

    // cef_engine::PageHost
    bool FetchResource(const std::string& url, std::string& text) override { return host_.FetchResource(url, text); }
    void OnContextCreated(cef_engine::Page& page) override {
        host_.OnContextCreated(cef_engine::GetV8Context(page, browser_, frame_));
    }
    // Wraps the page passed in rather than page_, which Close has already emptied by the time it
    // closes the page.
    void OnContextReleased(cef_engine::Page& page) override {
        host_.OnContextReleased(cef_engine::GetV8Context(page, browser_, frame_));
    }
    void OnUncaughtException(cef_engine::Page&, const cef_engine::PageScriptError& error) override {
        host_.OnUncaughtException(error.message);
    }
    void OnOpenWindow(const std::string&, const std::wstring&, const std::wstring&) override {}
    void OnConsoleMessage(const std::string& level, const std::wstring& message) override {
        host_.OnConsoleMessage(level, message);
    }
    void OnCursorChange(const std::string&) override {}
    void OnRepaintNeeded() override {}
    void PostTask(std::function<void()> task, int delayMs) override { host_.PostTask(std::move(task), delayMs); }

private:
    // Not owned; it must outlive this object, whose destructor may still reach it through Close.
    CefTestingPageHost& host_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    // Null before Start and after Close; the CefTestingPage methods check it and then do nothing
    // or return NULL.
    std::unique_ptr<cef_engine::Page> page_;
};

}  // namespace
}  // namespace cef_stand_in

std::unique_ptr<CefTestingPage> CefTestingPage::Create(CefTestingPageHost& host, CefRefPtr<CefBrowser> browser,
                                                       CefRefPtr<CefFrame> frame, const std::string& url,
                                                       const std::string& html, const std::wstring& userAgent) {
    // Held as the concrete type because Start is not part of the CefTestingPage interface.
    std::unique_ptr<cef_stand_in::TestingPage> page(new cef_stand_in::TestingPage(host, browser, frame));
    page->Start(url, html, userAgent);
    // Ownership passes to the interface pointer; deleting through it works because CefTestingPage
    // has a virtual destructor.
    return std::unique_ptr<CefTestingPage>(page.release());
}

namespace {
std::unique_ptr<cef_stand_in::TaskThread> g_testRenderer;  // the thread that called ..._begin
}  // namespace

void cef_testing_renderer_thread_begin() {
    // A repeated begin keeps the first thread as the renderer, even when it comes from another
    // thread.
    if (g_testRenderer) return;
    g_testRenderer.reset(new cef_stand_in::TaskThread(TID_RENDERER));
    g_testRenderer->Adopt();
}

void cef_testing_renderer_thread_run_tasks() {
    // Does nothing before begin, after end or on a thread other than the one that began, so queued
    // tasks never run on the wrong thread.
    if (g_testRenderer && g_testRenderer->IsCurrent()) g_testRenderer->RunQueued();
}

void cef_testing_renderer_thread_end() {
    // The global is cleared before Stop, so code running during the stop already finds no renderer
    // thread, and a second end does nothing.
    std::unique_ptr<cef_stand_in::TaskThread> thread = std::move(g_testRenderer);
    if (thread) thread->Stop();
}
