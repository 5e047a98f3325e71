// Test hook of the browser runtime stand-in (not part of the runtime's public API): one document of the
// runtime's page engine inside the calling process, so that render-process code can be tested without a
// render process. Exported by libcef. A page is created, used and destroyed on one thread, which plays
// the renderer thread; the test owns it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"

// What a render process does for its document; implemented by the test. Every call comes from inside a
// CefTestingPage call, on the page's thread; a call must not close or destroy that page.
class CefTestingPageHost {
public:
    virtual ~CefTestingPageHost() {}
    // Loads a sub-resource (script src) synchronously: url is absolute, text the body (UTF-8).
    virtual bool FetchResource(const std::string& url, std::string& text) = 0;
    // The document's context exists (and is entered) before any page script runs / is about to go away.
    virtual void OnContextCreated(CefRefPtr<CefV8Context> context) = 0;
    virtual void OnContextReleased(CefRefPtr<CefV8Context> context) = 0;
    // A script error that no page code caught.
    virtual void OnUncaughtException(const std::wstring& message) = 0;
    // console.log and friends; level "log", "info", "warn", "error" or "debug".
    virtual void OnConsoleMessage(const std::string& level, const std::wstring& message) = 0;
    // Queues task to run later on the page's thread (setTimeout); the task checks whether its page still exists.
    virtual void PostTask(std::function<void()> task, int delayMs) = 0;
};

// One document whose context reports browser and frame as its own.
class CefTestingPage {
public:
    // Parses html (UTF-8) loaded from url; nothing runs yet. host must outlive the page.
    static std::unique_ptr<CefTestingPage> Create(CefTestingPageHost& host, CefRefPtr<CefBrowser> browser,
                                                  CefRefPtr<CefFrame> frame, const std::string& url,
                                                  const std::string& html, const std::wstring& userAgent);
    virtual ~CefTestingPage() {}

    // Creates the context, runs the document's scripts and completes the load. Called once.
    virtual void Load() = 0;
    // Releases the context; idempotent, the destructor calls it too.
    virtual void Close() = 0;
    // As CefFrame::ExecuteJavaScript, CefFrame::SelectAll, CefFrame::GetV8Context and CefFrame::VisitDOM.
    virtual void ExecuteJavaScript(const std::wstring& code, const std::wstring& scriptUrl, int startLine) = 0;
    virtual void SelectAll() = 0;
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
    virtual void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) = 0;
};

// The calling thread becomes this process's renderer thread (TID_RENDERER), as a test page's thread plays
// it: CefCurrentlyOn(TID_RENDERER) is true there and CefPostTask(TID_RENDERER) queues tasks, which run only in
// cef_testing_renderer_thread_run_tasks (with the tasks they queue). cef_testing_renderer_thread_end ends it as
// a render process's renderer thread ends: the tasks still queued are released unrun. Exported by libcef.
void cef_testing_renderer_thread_begin();
void cef_testing_renderer_thread_run_tasks();
void cef_testing_renderer_thread_end();
