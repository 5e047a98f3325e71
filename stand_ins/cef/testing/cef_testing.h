// Test hooks of the browser runtime stand-in (not part of the runtime's public API). Exported by
// libcef; callable from any thread of the browser process.
#pragma once

#include "include/cef_browser.h"

// A test's own thread plays a render process's renderer thread through cef_testing_renderer_thread_begin,
// _run_tasks and _end (cef_testing_page.h).
// Besides these calls: when the environment variable CEF_TESTING_SHUTDOWN_LOG names a file, every
// CefShutdown appends the line "open at shutdown: N" to it (N as cef_testing_browsers_open_at_shutdown).

extern "C" {
// Number of browsers that were still open when CefShutdown last ran (0 when all had been closed).
int cef_testing_browsers_open_at_shutdown();
// Process id of the render process that serves browser, 0 when it has none.
unsigned long cef_testing_render_process_id(CefRefPtr<CefBrowser>* browser);
// Number of runtime threads and render processes still alive after CefShutdown (both must be 0).
int cef_testing_threads_alive();
int cef_testing_render_processes_alive();
// Asks the browser for a pop-up to url (as window.open from its main frame, without window features, would) on the
// UI thread.
void cef_testing_request_popup(CefRefPtr<CefBrowser>* browser, const char* url, const char* target_name);
// The next browser creation the runtime accepts is dropped on its UI thread, unreported (as a creation that
// fails there), releasing its client.
void cef_testing_drop_next_creation();
// The next CefShutdown sets event (a Win32 event handle, kept valid by the caller until then) once it has asked
// the UI thread to destroy the browsers still open and waits for that.
void cef_testing_signal_shutdown_wait(void* event);
// Opens a pop-up widget (as an open select list) of a windowless browser at x, y, width, height of its view,
// painted in one colour (0x00RRGGBB); hiding it paints the view again. On the UI thread.
void cef_testing_show_popup_widget(CefRefPtr<CefBrowser>* browser, int x, int y, int width, int height,
                                   unsigned int colour);
void cef_testing_hide_popup_widget(CefRefPtr<CefBrowser>* browser);
// Shows the context menu of browser at a view point on the UI thread.
void cef_testing_show_context_menu(CefRefPtr<CefBrowser>* browser, int x, int y);
// Ends the render process of browser as a crash would (on the UI thread); the browser lives on, its client
// hears OnRenderProcessTerminated, and its next navigation starts a new render process (LoadURL, Reload).
void cef_testing_crash_render_process(CefRefPtr<CefBrowser>* browser);
// True once the runtime has seen the render process of browser end, so that its next navigation starts a new one
// (a navigation asked for before that goes to the ended process and is lost).
bool cef_testing_render_process_gone(CefRefPtr<CefBrowser>* browser);
// Number of Save As dialogs the runtime was asked to show for downloads (CefBeforeDownloadCallback::Continue
// with show_dialog true) since the process started; the path offered by the last one is copied to lastPath
// (size wide characters, NUL included) when not null. The stand-in takes the offered path as the answer.
int cef_testing_download_dialogs(wchar_t* lastPath, int size);
}
