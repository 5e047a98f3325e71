// The browser process's runtime state between CefInitialize and CefShutdown. Created by CefInitialize on
// the host's thread; read from any thread under its lock.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "libcef/common/task_thread.h"

namespace cef_stand_in {

class CefBrowserHostImpl;

struct BrowserContext {
    CefRefPtr<CefApp> app;
    CefSettings settings;
    DWORD initThread = 0;  // the thread that called CefInitialize; CefShutdown runs only there
    std::wstring subprocessPath;
    TaskThread* ui = nullptr;
    TaskThread* io = nullptr;
    std::mutex mutex;
    std::vector<CefRefPtr<CefBrowserHostImpl>> browsers;  // open browsers
    std::vector<HANDLE> renderProcesses;                  // started render processes, waited for at shutdown
};

// Null before CefInitialize and after CefShutdown.
BrowserContext* Context();
CefRefPtr<CefBrowserProcessHandler> BrowserProcessHandler();

void AddBrowser(CefRefPtr<CefBrowserHostImpl> browser);
void RemoveBrowser(CefBrowserHostImpl* browser);
void AddRenderProcess(HANDLE process);

}  // namespace cef_stand_in
