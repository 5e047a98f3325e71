#include "JsBridgeMessageWindow.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "ClientHandler.h"
#include "ClientHandlerRegistry.h"
#include "JsMethodContext.h"
#include "JsNativeObj.h"
#include "include/wrapper/cef_helpers.h"

namespace {

const wchar_t kWindowClass[] = L"message_wnd_class";

// A released context is kept, inert, for this many later releases before its memory is freed: a host that
// releases a context twice is then still holding the address of the retired context, not of a live one made
// after it (a double release of a recently released context is recognised and ignored).
const size_t kRetiredContextsKept = 256;

// Calls this process queued and calls handed to host methods; only these pointers are ever run or freed.
struct BridgeCalls {
    std::mutex lock;
    HWND window = nullptr;                  // the message window, null when there is none
    std::set<CJsMethodContext*> queued;     // posted to the window, not yet run
    std::set<IJsMethodContext*> owned;      // handed to a host method, not yet released
    std::deque<CJsMethodContext*> retired;  // released by their methods, oldest first
};

BridgeCalls& Calls() {
    static BridgeCalls* calls = new BridgeCalls();  // lives until the process ends (calls may arrive late)
    return *calls;
}

// Hands the call to its host method. True when the method had the context (it ran, even if it threw).
bool HandToMethod(CJsMethodContext* context) {
    BridgeCalls& calls = Calls();
    CefRefPtr<ClientHandler> handler = ClientHandlerRegistry::Find(context->GetBrowserId());
    if (!handler) return false;
    ClientHandler::DelegateUse delegate = handler->AcquireDelegate();
    JsNativeObj* object = delegate ? delegate->OnGetJsNativeObj(context->GetObjectName().c_str()) : nullptr;
    if (!object) return false;
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        calls.owned.insert(
            static_cast<IJsMethodContext*>(context));  // the method may release it before CallMethod returns
    }
    try {
        return object->CallMethod(context->GetMethodName().c_str(), context);
    } catch (...) {
        return true;  // the method had the context; it is treated as having returned
    }
}

void RunCall(CJsMethodContext* context) {
    bool taken = false;
    try {
        taken = HandToMethod(context);
    } catch (...) {
        // the look-up failed before any method ran: the context is still the bridge's
    }
    if (!taken) {
        BridgeCalls& calls = Calls();
        {
            std::lock_guard<std::mutex> guard(calls.lock);
            calls.owned.erase(static_cast<IJsMethodContext*>(context));
        }
        delete context;  // outside the lock: it ends the call for the render process
    }
}

}  // namespace

HWND CreateJsBridgeMessageWindow() {
    BridgeCalls& calls = Calls();
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        if (calls.window) return calls.window;
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = JsBridgeWindowProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when registered by an earlier start
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> guard(calls.lock);
    calls.window = window;
    return window;
}

void DestroyJsBridgeMessageWindow() {
    BridgeCalls& calls = Calls();
    HWND window;
    std::set<CJsMethodContext*> queued;
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        window = calls.window;
        calls.window = nullptr;
        queued.swap(calls.queued);
    }
    if (window && IsWindow(window)) DestroyWindow(window);
    for (CJsMethodContext* context : queued) delete context;
}

HWND GetJsBridgeMessageWindow() {
    BridgeCalls& calls = Calls();
    std::lock_guard<std::mutex> guard(calls.lock);
    return calls.window;
}

void RefuseJsBridgeCall(CJsMethodContext* context, const char* text) {
    context->CallbackFail(text);
    delete context;
}

bool PostJsBridgeCall(CJsMethodContext* context) {
    CEF_REQUIRE_UI_THREAD();
    BridgeCalls& calls = Calls();
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        size_t waiting = 0;
        for (CJsMethodContext* queued : calls.queued)
            if (queued->GetBrowserId() == context->GetBrowserId()) ++waiting;
        full = waiting >= kMaxQueuedCallsPerBrowser;
        if (!full && calls.window && IsWindow(calls.window)) {
            calls.queued.insert(context);
            if (PostMessageW(calls.window, WM_JSBRIDGE_CALL, reinterpret_cast<WPARAM>(context), 0)) return true;
            calls.queued.erase(context);
        }
    }
    // Outside the lock: a refusal sends the reply.
    if (full) {
        RefuseJsBridgeCall(context, kTooManyCallsText);
        return true;
    }
    RefuseJsBridgeCall(context, kNoMessageWindowText);
    return false;
}

LRESULT CALLBACK JsBridgeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_JSBRIDGE_CALL) return DefWindowProcW(window, message, wParam, lParam);
    CJsMethodContext* context = reinterpret_cast<CJsMethodContext*>(wParam);
    {
        BridgeCalls& calls = Calls();
        std::lock_guard<std::mutex> guard(calls.lock);
        if (calls.queued.erase(context) == 0) return 0;  // not a call this process queued
    }
    try {
        RunCall(context);
    } catch (...) {
    }
    return 0;
}

bool ReleaseOwnedJsMethodContext(IJsMethodContext* context) {
    BridgeCalls& calls = Calls();
    CJsMethodContext* released = nullptr;
    {
        // Taken out of the owned set before anything touches it: of two threads releasing it at once, the
        // second finds it gone and is refused.
        std::lock_guard<std::mutex> guard(calls.lock);
        if (calls.owned.erase(context) == 0) return false;
        released = static_cast<CJsMethodContext*>(context);
    }
    // Outside the lock: retiring may end the call for the render process. Nothing else frees the context
    // meanwhile: it is in neither set, and only the bridge frees contexts, from those sets.
    released->Retire();
    CJsMethodContext* expired = nullptr;
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        calls.retired.push_back(released);
        if (calls.retired.size() > kRetiredContextsKept) {
            expired = calls.retired.front();
            calls.retired.pop_front();
        }
    }
    delete expired;
    return true;
}
