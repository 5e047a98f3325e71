#pragma once

#include <windows.h>

class CJsMethodContext;
class IJsMethodContext;

// Asynchronous bridge call posted to the message window; wParam is the CJsMethodContext*.
constexpr UINT WM_JSBRIDGE_CALL = WM_USER + 200;

// Limits of the asynchronous calls a render process can queue for the window's thread: the parameter text of
// one call (host objects read at most this much) and the calls of one browser waiting at a time. A call over
// a limit is answered at once with a failure reply carrying one of the texts below.
constexpr size_t kMaxAsyncCallParamsBytes = 64 * 1024;
constexpr size_t kMaxQueuedCallsPerBrowser = 256;
constexpr char kParamsTooLargeText[] = "bridge call refused: parameters too large";
constexpr char kTooManyCallsText[] = "bridge call refused: too many calls waiting";
// The failure reply of a call that arrives while there is no message window to run it (before the first start of
// the runtime, after its shut-down) or that cannot be posted to it.
constexpr char kNoMessageWindowText[] = "bridge call refused: no message window";

// The process's hidden message-only window that runs asynchronous bridge calls on the thread of the first
// CEF::Startup. Created and destroyed on that thread; PostJsBridgeCall is called on the runtime's UI thread.

// Creates the window on the calling thread when the process has none. Returns the window (or null).
HWND CreateJsBridgeMessageWindow();
// Destroys the window and frees the calls still queued for it.
void DestroyJsBridgeMessageWindow();
HWND GetJsBridgeMessageWindow();
// Queues the call for the window's thread. Without a window, or when the post fails, the call gets a failure
// reply (kNoMessageWindowText), the context is deleted and false returned. A browser with
// kMaxQueuedCallsPerBrowser calls waiting gets a failure reply instead (true: the call was answered).
bool PostJsBridgeCall(CJsMethodContext* context);
// Answers the call at once with a failure reply (text) and frees the context.
void RefuseJsBridgeCall(CJsMethodContext* context, const char* text);
// Runs the queued calls this process posted; every other message goes to DefWindowProcW.
LRESULT CALLBACK JsBridgeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Retires an asynchronous context that a host method received and now releases (it answers nothing more; its
// memory is freed some releases later); false for any other pointer, a second release included.
bool ReleaseOwnedJsMethodContext(IJsMethodContext* context);
