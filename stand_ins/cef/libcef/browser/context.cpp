// CefInitialize/CefShutdown and browser creation in the browser process.
#include "libcef/browser/context.h"

#include <algorithm>
#include <atomic>

#include "include/cef_scheme.h"
#include "libcef/browser/browser_host_impl.h"
#include "libcef/browser/cookie_store.h"
#include "libcef/common/command_line_impl.h"
#include "testing/cef_testing.h"

namespace cef_stand_in {

namespace {
const DWORD kShutdownDeadlockMs = 30000;  // a CefShutdown wait longer than this cannot end
// Guards g_context and the results of the last shutdown below it. The fields inside a
// BrowserContext have their own mutex, so code that needs its lists calls Context() first and then
// locks context->mutex.
std::mutex g_contextMutex;
BrowserContext* g_context = nullptr;
// Outlives the context so that a test can read it after CefShutdown. The next successful
// CefInitialize sets it back to 0.
int g_openAtShutdown = 0;
// Handles of the render processes of the last run, kept open on purpose: a process can only be
// asked whether it has ended through an open handle. This list owns them until the next
// CefShutdown closes and replaces them.
std::vector<HANDLE> g_lastRenderProcesses;
std::vector<DWORD> g_lastThreadIds;
std::atomic<HANDLE> g_shutdownWaits{NULL};  // set when the next CefShutdown waits for the UI thread (test hook)

// Accepts every scheme with a non-empty name and records nothing; the three flags have no effect.
class SchemeRegistrarImpl : public CefSchemeRegistrar {
public:
    bool AddCustomScheme(const CefString& scheme_name, bool, bool, bool) OVERRIDE { return !scheme_name.empty(); }

private:
    IMPLEMENT_REFCOUNTING(SchemeRegistrarImpl);
};

// Appends the count to the file named by CEF_TESTING_SHUTDOWN_LOG, when set, so tests of whole programs
// can check how their runtime was shut down.
void ReportOpenAtShutdown(int openCount) {
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"CEF_TESTING_SHUTDOWN_LOG", path, MAX_PATH);
    // The call gives 0 when the variable is unset or empty, and the size it needs when the buffer
    // is too small, so a length of MAX_PATH or more means that path was not filled in.
    if (length == 0 || length >= MAX_PATH) return;
    // Append access puts each write at the end of the file, and the sharing flags let several
    // processes have the same log open. OPEN_ALWAYS creates the file on first use and keeps
    // existing lines.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[64];
    int size = snprintf(line, sizeof(line), "open at shutdown: %d\n", openCount);
    DWORD written = 0;
    // snprintf's result leaves out the terminating zero, so the log gets only the text and its
    // newline.
    if (size > 0) WriteFile(file, line, static_cast<DWORD>(size), &written, NULL);
    CloseHandle(file);
}

std::wstring OwnExecutable() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(NULL, path, MAX_PATH);
    return path;
}
}  // namespace

// The lock covers the read of the pointer only. The object stays owned by the runtime, and
// CefShutdown deletes it, so callers must not keep the pointer beyond that.
BrowserContext* Context() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    return g_context;
}

// Null when there is no context, when the host gave no application, or when the application has no
// such handler; callers must check.
CefRefPtr<CefBrowserProcessHandler> BrowserProcessHandler() {
    BrowserContext* context = Context();
    return context && context->app ? context->app->GetBrowserProcessHandler() : NULL;
}

// The list holds a reference, which keeps the browser alive until RemoveBrowser or CefShutdown
// drops it. Without a context nothing is recorded.
void AddBrowser(CefRefPtr<CefBrowserHostImpl> browser) {
    BrowserContext* context = Context();
    if (!context) return;
    std::lock_guard<std::mutex> lock(context->mutex);
    context->browsers.push_back(browser);
}

void RemoveBrowser(CefBrowserHostImpl* browser) {
    BrowserContext* context = Context();
    if (!context) return;
    // Declared outside the locked block so that the list's reference is released after the mutex.
    // If it is the last one, the browser's destructor runs without the lock held and may itself
    // use functions that take it.
    CefRefPtr<CefBrowserHostImpl> removed;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        auto it = std::find_if(context->browsers.begin(), context->browsers.end(),
                               [browser](const CefRefPtr<CefBrowserHostImpl>& b) { return b.get() == browser; });
        // A browser that is not in the list is ignored, so a second removal does no harm.
        if (it == context->browsers.end()) return;
        removed = *it;
        context->browsers.erase(it);
    }
}

// Takes over the handle: CefShutdown waits on it, then moves it to g_lastRenderProcesses, where it
// is closed one shutdown later. The caller must not close it.
void AddRenderProcess(HANDLE process) {
    BrowserContext* context = Context();
    if (!context || !process) return;
    std::lock_guard<std::mutex> lock(context->mutex);
    context->renderProcesses.push_back(process);
}

}  // namespace cef_stand_in

using namespace cef_stand_in;

void CefEnableHighDPISupport() {
    typedef BOOL(WINAPI * SetProcessDPIAwareFn)();
    // user32 is looked up only if already loaded, and the function by name, so where either is
    // absent the call simply does nothing.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    SetProcessDPIAwareFn fn = user32 ? reinterpret_cast<SetProcessDPIAwareFn>(
                                           reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")))
                                     : nullptr;
    if (fn) fn();
}

// Refuses a second start and an unsupported message loop before anything is allocated, so those
// failures leave no state behind. After that it fills the context, lets the application adjust the
// command line, starts the threads, and only then publishes the context.
bool CefInitialize(const CefMainArgs& /*args*/, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* /*windows_sandbox_info*/) {
    {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        if (g_context) return false;  // once per run
    }
    if (!settings.multi_threaded_message_loop) {
        OutputDebugStringA("libcef: only the multi-threaded message loop is supported\n");
        return false;
    }
    BrowserContext* context = new BrowserContext();
    context->app = application;
    context->settings = settings;
    context->initThread = GetCurrentThreadId();
    context->subprocessPath = CefString(&settings.browser_subprocess_path).ToWString();
    // An empty setting selects the host's own program file as the subprocess.
    if (context->subprocessPath.empty()) context->subprocessPath = OwnExecutable();

    CefRefPtr<CefCommandLineImpl> commandLine = GlobalCommandLine();
    if (application) {
        // The empty process type stands for the browser process. This is the application's chance
        // to add switches; it must come before SetReadOnly below.
        application->OnBeforeCommandLineProcessing(CefString(), commandLine.get());
        application->OnRegisterCustomSchemes(new SchemeRegistrarImpl());
    }
    commandLine->SetReadOnly();

    context->ui = new TaskThread(TID_UI);
    context->io = new TaskThread(TID_IO);
    // Both threads are started before g_context is set, so code that obtains the context never
    // meets a thread that is not running yet.
    context->ui->Start();
    context->io->Start();
    {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        g_context = context;
        g_openAtShutdown = 0;
    }
    CefRefPtr<CefApp> app = application;
    // Posted after the context is published, so Context() already works inside
    // OnContextInitialized. The callback runs on the UI thread and may come before or after
    // CefInitialize returns.
    context->ui->Post([app]() {
        CefRefPtr<CefBrowserProcessHandler> handler = app ? app->GetBrowserProcessHandler() : NULL;
        if (handler) handler->OnContextInitialized();
    });
    return true;
}

// Takes the runtime down in a fixed order: browsers, UI thread, IO thread, render processes, then
// the context itself. Each step relies on the next one's objects still existing. Without a context
// it returns at once, so calling it twice is harmless.
void CefShutdown() {
    BrowserContext* context = Context();
    if (!context) return;
    if (GetCurrentThreadId() != context->initThread) {
        // The runtime shuts down only on the thread that initialized it (a debug build stops here).
        const char text[] = "libcef: CefShutdown called on a thread other than CefInitialize's; nothing was done\n";
        OutputDebugStringA(text);
        fputs(text, stderr);
        return;
    }
    // The browsers left open are destroyed on the UI thread, each client hearing OnBeforeClose, while this thread
    // waits without serving its messages. They are collected there too: a creation already queued on the UI thread
    // is among them. The runtime waits for ever; the stand-in ends a wait that cannot end (the UI thread waits for
    // this one) visibly instead of hanging.
    std::vector<CefRefPtr<CefBrowserHostImpl>> open;
    HANDLE destroyed = CreateEventW(NULL, TRUE, FALSE, NULL);
    // The task refers to this function's local list. That holds because the function either waits
    // until the event is set, which is the task's last step, or ends the process; it never returns
    // while the task may still run.
    bool posted = context->ui->Post([context, &open, destroyed]() {
        {
            std::lock_guard<std::mutex> lock(context->mutex);
            // Copied so that the browsers are destroyed without the lock. RemoveBrowser takes the
            // same non-recursive mutex and erases from the original list, which would deadlock or
            // upset the loop below.
            open = context->browsers;
        }
        for (const auto& browser : open) browser->DestroyAtShutdown();
        SetEvent(destroyed);
    });
    // Taking the event out with exchange makes the hook work once. It is signalled after the task
    // is posted and just before the wait starts.
    HANDLE waiting = g_shutdownWaits.exchange(NULL);
    if (waiting) SetEvent(waiting);
    // If the task was not accepted, nothing would ever set the event, so the wait is skipped and
    // the list stays empty.
    if (posted && WaitForSingleObject(destroyed, kShutdownDeadlockMs) != WAIT_OBJECT_0) {
        const char text[] =
            "libcef: CefShutdown: the UI thread did not finish destroying the browsers; the "
            "process is deadlocked and ends\n";
        OutputDebugStringA(text);
        fputs(text, stderr);
        // TerminateProcess runs no exit handlers, so buffered text has to be flushed first.
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(destroyed);
    // The list still holds references to browsers that were destroyed above, so its size is the
    // number that were open when the UI task ran.
    if (!open.empty()) {
        // Like the runtime: closing the browsers is the application's job; report what was left.
        char text[160];
        snprintf(text, sizeof(text), "libcef: CefShutdown called with %u browser(s) still open\n",
                 static_cast<unsigned>(open.size()));
        OutputDebugStringA(text);
        fputs(text, stderr);
    }
    int openCount = static_cast<int>(open.size());
    ReportOpenAtShutdown(openCount);
    // Read now because the thread objects are deleted further down; cef_testing_threads_alive
    // needs the ids afterwards.
    std::vector<DWORD> threadIds = {context->ui->native_id(), context->io->native_id()};
    // Let queued UI work finish, then stop both threads.
    context->ui->Stop();
    context->io->Stop();
    std::vector<HANDLE> processes;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->browsers.clear();
        // Swapping empties the context's list and lets the long waits below run without the lock.
        processes.swap(context->renderProcesses);
    }
    // Render processes end when their pipe closes; wait for them, and end any that hangs.
    for (HANDLE process : processes) {
        if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
        // Termination is asynchronous, so allow up to 5 seconds for it to take effect. For a
        // process that has already ended this returns at once. The waits run one after another: a
        // hanging process costs between 10 and 15 seconds.
        WaitForSingleObject(process, 5000);
    }
    // Drops the last references held here while the thread objects still exist.
    open.clear();
    delete context->ui;
    delete context->io;
    {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        // From here Context() gives null and a new CefInitialize is accepted.
        g_context = nullptr;
        g_openAtShutdown = openCount;
        // Only the handles of the run before are closed; those of this run stay open for the test
        // functions.
        for (HANDLE h : g_lastRenderProcesses) CloseHandle(h);
        g_lastRenderProcesses = processes;
        g_lastThreadIds = threadIds;
    }
    context->app = NULL;
    delete context;
    // The cookie store is a static that outlives the context, so without this a later run would
    // start with the old cookies.
    CookieStore::Get().Clear();
}

namespace {
std::atomic<int> g_creationsToDrop{0};  // accepted creations the UI thread drops (test hook)
}  // namespace

// Only queues the creation: true means that the UI thread accepted the task, not that a browser
// exists. The request context is ignored.
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> /*request_context*/) {
    CefWindowInfo info(windowInfo);
    CefBrowserSettings browserSettings(settings);
    std::string target = url.ToString();
    // Copies travel to the UI thread; the caller's structures may go away at once.
    auto infoCopy = std::make_shared<CefWindowInfo>(info);
    auto settingsCopy = std::make_shared<CefBrowserSettings>(browserSettings);
    return PostToThread(TID_UI, [infoCopy, client, target, settingsCopy]() {
        // Like the runtime when a creation fails on its UI thread: nothing is reported and the client is released.
        if (g_creationsToDrop.load() > 0 && g_creationsToDrop.fetch_sub(1) > 0) return;
        CefBrowserHostImpl::Create(*infoCopy, client, target, *settingsCopy, false, NULL);
    });
}

// Creates the browser on the spot, which only the UI thread may do. On another thread it returns
// null instead of posting and waiting.
CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings,
                                                        CefRefPtr<CefRequestContext> /*request_context*/) {
    if (!CefCurrentlyOn(TID_UI)) return NULL;
    return CefBrowserHostImpl::Create(windowInfo, client, url, settings, false, NULL).get();
}

extern "C" {

int cef_testing_browsers_open_at_shutdown() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    return g_openAtShutdown;
}

unsigned long cef_testing_render_process_id(CefRefPtr<CefBrowser>* browser) {
    if (!browser || !*browser) return 0;
    // The downcast relies on every browser passed in having a CefBrowserHostImpl as its host; the
    // other test functions here do the same.
    return static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get())->render_process_id();
}

// Counts the UI and IO threads of the last run that still exist. An id that can no longer be
// opened counts as ended, as does a thread whose handle is signalled. Before the first shutdown
// the result is 0.
int cef_testing_threads_alive() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    int alive = 0;
    for (DWORD id : g_lastThreadIds) {
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (thread) {
            if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) ++alive;
            CloseHandle(thread);
        }
    }
    return alive;
}

int cef_testing_render_processes_alive() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    int alive = 0;
    for (HANDLE process : g_lastRenderProcesses) {
        // A zero timeout only polls: a process handle becomes signalled when the process ends.
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) ++alive;
    }
    return alive;
}

void cef_testing_request_popup(CefRefPtr<CefBrowser>* browser, const char* url, const char* target_name) {
    if (!browser || !*browser) return;
    CefRefPtr<CefBrowserHostImpl> impl = static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get());
    // Null strings become empty ones. The copies are needed because the task runs after the
    // caller's buffers may be gone.
    std::string u = url ? url : "", t = target_name ? target_name : "";
    PostToThread(TID_UI, [impl, u, t]() { impl->RequestPopup(u, t); });
}

// Calls add up: two calls drop the next two creations.
void cef_testing_drop_next_creation() { g_creationsToDrop.fetch_add(1); }

// The event remains the caller's: CefShutdown sets it but does not close it. Passing null
// withdraws an event not yet used.
void cef_testing_signal_shutdown_wait(void* event) { g_shutdownWaits = static_cast<HANDLE>(event); }

void cef_testing_show_popup_widget(CefRefPtr<CefBrowser>* browser, int x, int y, int width, int height,
                                   unsigned int colour) {
    if (!browser || !*browser) return;
    CefRefPtr<CefBrowserHostImpl> impl = static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get());
    CefRect rect(x, y, width, height);
    // The captured reference keeps the browser object alive until the task has run, even if the
    // caller releases its own first.
    PostToThread(TID_UI, [impl, rect, colour]() { impl->ShowPopupWidget(rect, colour); });
}

void cef_testing_hide_popup_widget(CefRefPtr<CefBrowser>* browser) {
    if (!browser || !*browser) return;
    CefRefPtr<CefBrowserHostImpl> impl = static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get());
    PostToThread(TID_UI, [impl]() { impl->HidePopupWidget(); });
}

void cef_testing_show_context_menu(CefRefPtr<CefBrowser>* browser, int x, int y) {
    if (!browser || !*browser) return;
    CefRefPtr<CefBrowserHostImpl> impl = static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get());
    PostToThread(TID_UI, [impl, x, y]() { impl->ShowContextMenu(x, y); });
}

// Unlike the hooks that post to the UI thread, this one acts directly on the calling thread.
void cef_testing_crash_render_process(CefRefPtr<CefBrowser>* browser) {
    if (!browser || !*browser) return;
    static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get())->CrashRenderProcess();
}

bool cef_testing_render_process_gone(CefRefPtr<CefBrowser>* browser) {
    if (!browser || !*browser) return false;
    return static_cast<CefBrowserHostImpl*>(browser->get()->GetHost().get())->render_process_gone();
}

}  // extern "C"
