/*
 * Gives the tests a browser that records messages, waits that keep the calling thread's message
 * queue moving, and a way to run code on a CEF thread and wait for it. CefThreadsEnvironment must
 * have initialized CEF before RunOnCefThread can post. With serveMessages set, that function waits
 * through PumpUntil; otherwise it sleeps and polls.
 */
#include "TestSupport.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "TextConvert.h"
#include "include/cef_app.h"

bool FakeBrowser::SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    const SentMessage sent = {CefStringToUtf8(message->GetName()), args->GetInt(0), CefStringToUtf8(args->GetString(1)),
                              CefStringToUtf8(args->GetString(2))};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.push_back(sent);
    }
    // Called after the lock is released, so a callback that sends another message does not
    // deadlock on m_lock.
    if (onSent) onSent(sent);
    return true;
}

int NextBrowserId() {
    static std::atomic<int> next{1000};
    // Increments first, so the first id is 1001.
    return ++next;
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        // Unsigned subtraction stays correct when the tick count wraps to zero.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        // Waits at most 20 ms, so a condition changed by another thread is noticed even when no
        // message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

std::wstring TempFolder(const std::wstring& prefix) {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    std::wstring folder = std::wstring(path) + prefix + std::to_wstring(GetCurrentProcessId()) + L"\\";
    // The result is ignored: a second call with the same prefix in one process returns the same,
    // existing folder.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

RECT RectInWindow(HWND child, HWND window) {
    RECT rect = {};
    GetWindowRect(child, &rect);
    // A RECT is laid out as two POINTs, so both corners are converted in one call.
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool RunOnCefThread(CefThreadId thread, const std::function<void()>& fn, DWORD timeoutMs, bool serveMessages) {
    // Shared with the task, which may outlive the wait: fn usually refers to the caller's stack, so a task that
    // had not started when the wait gave up never runs it.
    struct Call {
        std::mutex lock;
        bool started = false;
        bool abandoned = false;
        std::atomic<bool> done{false};
    };
    auto call = std::make_shared<Call>();
    if (!CefPostTask(thread, new ClosureTask([fn, call] {
                         {
                             // The lock makes starting and giving up exclusive: whichever comes
                             // first is seen by the other side.
                             std::lock_guard<std::mutex> guard(call->lock);
                             if (call->abandoned) return;
                             call->started = true;
                         }
                         fn();
                         call->done = true;
                     })))
        return false;
    bool ended = true;
    if (serveMessages) {
        ended = PumpUntil([&] { return call->done.load(); }, timeoutMs);
    } else {
        const DWORD start = GetTickCount();
        while (!call->done.load() && ended) {
            if (GetTickCount() - start >= timeoutMs) ended = false;
            Sleep(1);
        }
    }
    if (!ended) {
        std::lock_guard<std::mutex> guard(call->lock);
        call->abandoned = true;
    }
    return ended;
}

void CefThreadsEnvironment::SetUp() {
    CefSettings settings;
    // CEF runs its UI thread apart from the test thread, which can therefore block while a task
    // posted there completes.
    settings.multi_threaded_message_loop = 1;
    settings.log_severity = LOGSEVERITY_DISABLE;
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, nullptr, nullptr));
}

void CefThreadsEnvironment::TearDown() { CefShutdown(); }
