#pragma once

#include <windows.h>

#include <functional>

class CJsMethodContext;
class IJsMethodContext;

// Asynchronous bridge call posted to the message window; wParam is the CJsMethodContext*.
constexpr UINT WM_JSBRIDGE_CALL = WM_USER + 200;

// The process's hidden message-only window that runs asynchronous bridge calls on the thread of the first
// CEF::Startup. Created and destroyed on that thread; PostJsBridgeCall is called on the runtime's UI thread.

// Creates the window on the calling thread when the process has none. Returns the window (or null).
HWND CreateJsBridgeMessageWindow();
// Destroys the window and frees the calls still queued for it.
void DestroyJsBridgeMessageWindow();
HWND GetJsBridgeMessageWindow();
// Queues the call for the window's thread; on failure the context is deleted and false returned.
bool PostJsBridgeCall(CJsMethodContext* context);
// Runs the queued calls this process posted; every other message goes to DefWindowProcW.
LRESULT CALLBACK JsBridgeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Retires an asynchronous context that a host method received and now releases (it answers nothing more; its
// memory is freed some releases later); false for any other pointer, a second release included.
bool ReleaseOwnedJsMethodContext(IJsMethodContext* context);
// Test seam: hook runs on a releasing thread right after its owned-set check (empty: none). Set while no
// release runs.
void SetJsBridgeReleaseHook(std::function<void()> hook);
