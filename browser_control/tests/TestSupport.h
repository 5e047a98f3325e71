#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime_support/ClosureTask.h"
#include "CefApp.h"
#include "ClientHandlerDelegate.h"
#include "JsMethodContext.h"
#include "JsNativeObj.h"
#include "Orvane.h"
#include "tools/testing/NullBrowser.h"
#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_task.h"

// A host method bound to a function object. Test-thread owned; copied into a JsNativeObj's table.
class FunctionDelegate : public CDelegateBase {
public:
    explicit FunctionDelegate(std::function<void(IJsMethodContext*)> fn) : CDelegateBase(this, nullptr), m_fn(fn) {}
    FunctionDelegate(const FunctionDelegate& other) : CDelegateBase(other), m_fn(other.m_fn) {}
    bool Invoke(void* parameter) override {
        m_fn(static_cast<IJsMethodContext*>(parameter));
        return true;
    }
    CDelegateBase* Copy() const override { return new FunctionDelegate(*this); }

private:
    std::function<void(IJsMethodContext*)> m_fn;
};

// A host object whose method table the test describes; counts how often the page required it.
class TestObject : public JsNativeObj {
public:
    struct Method {
        std::string name;
        bool flag;
        std::function<void(IJsMethodContext*)> fn;
    };
    explicit TestObject(std::vector<Method> methods = {}) : m_methods(std::move(methods)) {}
    void OnCreateJsNativeObj() override {
        ++createCount;
        for (const Method& method : m_methods)
            AddJsMethod(method.name.c_str(), FunctionDelegate(method.fn), method.flag);
    }
    int createCount = 0;

private:
    std::vector<Method> m_methods;
};

// Delegate that records what its handler reports, in order. Called on any thread.
class RecordingDelegate : public ClientHandlerDelegate {
public:
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        Record("created:" + std::to_string(browser->GetIdentifier()));
    }
    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
        Record(std::string("loading:") + (isLoading ? "1" : "0"));
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override { Record("start"); }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
        Record("end:" + std::to_string(status));
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t code, const CefString&,
                     const CefString&) override {
        Record("error:" + std::to_string(static_cast<int>(code)));
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool) override {
        Record("browse");
        return cancelNavigation;
    }
    JsNativeObj* OnGetJsNativeObj(const char* name) override {
        if (throwingName == name) throw std::runtime_error("lookup failed");
        auto it = objects.find(name);
        return it == objects.end() ? nullptr : it->second;
    }
    void OnJsPrintLog(const char* text) override { Record(std::string("log:") + text); }
    bool OnJsBridgeValid() override { return bridgeValid; }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    void Record(const std::string& event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
    }

    std::map<std::string, JsNativeObj*> objects;
    std::string throwingName;  // a look-up of this object throws
    bool bridgeValid = true;
    bool cancelNavigation = false;

private:
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// Counts the child processes the application object announces to its delegates. Runtime threads.
class CountingDelegate : public CCefApp::BrowserDelegate {
public:
    void OnBeforeChildProcessLaunch(CefRefPtr<CCefApp>, CefRefPtr<CefCommandLine> command_line) override {
        ++launches;
        sawSwitch = command_line->HasSwitch("brower-process-id");
        if (sawSwitch) processIdSwitch = command_line->GetSwitchValue("brower-process-id").ToWString();
    }
    std::atomic<int> launches{0};
    std::atomic<bool> sawSwitch{false};
    std::wstring processIdSwitch;
    IMPLEMENT_REFCOUNTING(CountingDelegate);
};

// A process message as the fake browser received it.
struct SentMessage {
    std::string name;
    int callId;
    std::string data;
    std::string token;  // the render process the reply is for, as its call named it
};

// A browser of the runtime as far as the client handlers use it: an identifier and a record of the process
// messages sent to its render process. Any thread.
class FakeBrowser : public NullBrowser {
public:
    explicit FakeBrowser(int id, bool popup = false) : NullBrowser(id), m_popup(popup) {}

    std::vector<SentMessage> Sent() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sent;
    }

    // Another browser with the same identifier counts as the same (the handlers compare identifiers).
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == GetIdentifier(); }
    bool IsPopup() override { return m_popup; }
    bool SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage> message) override;

    // Runs on the sending thread after each message is recorded (empty: nothing). Set before the browser is
    // shared.
    std::function<void(const SentMessage&)> onSent;

private:
    bool m_popup;
    std::mutex m_lock;
    std::vector<SentMessage> m_sent;
    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// An id for a fake browser that no other fake browser of this test program has had (any thread).
int NextBrowserId();

// A folder named prefix and this process id under the temporary folder, made if missing; with a trailing
// backslash.
std::wstring TempFolder(const std::wstring& prefix);

// The rectangle of a child window in the client coordinates of window.
RECT RectInWindow(HWND child, HWND window);

// Runs this thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);

// A task that holds the runtime's UI thread, and the tasks queued after it, until the event is set (at most
// 30 s).
inline CefRefPtr<CefTask> HoldTask(HANDLE release) {
    return new ClosureTask([release]() { WaitForSingleObject(release, 30000); });
}

// Runs fn on the runtime's thread (TID_UI or TID_IO), where the runtime calls the callbacks of its clients, and
// waits for it, serving this thread's messages meanwhile unless told not to. False when the runtime does not run
// or fn did not end in time; fn then never starts later (one that had started runs on).
bool RunOnCefThread(CefThreadId thread, const std::function<void()>& fn, DWORD timeoutMs = 20000,
                    bool serveMessages = true);

// What fn returns on the runtime's thread (a value-initialised result when it did not run).
template <class F>
auto OnCefThread(CefThreadId thread, F fn, bool serveMessages = true) -> decltype(fn()) {
    // The result lives as long as the task, which may outlive a wait that timed out.
    auto result = std::make_shared<decltype(fn())>();
    RunOnCefThread(
        thread, [fn, result]() mutable { *result = fn(); }, 20000, serveMessages);
    return *result;
}

// The runtime's threads, without browsers, for a test program that calls the runtime's callbacks itself: started
// before its first test and shut down after its last (both on the main thread).
class CefThreadsEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};
