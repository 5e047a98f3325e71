/*
 * Carries a browser through its whole life: it creates the window, starts a render process, loads
 * documents and frames, passes input one way and painted frames the other, and closes everything
 * down. Requests run on the IO thread, their results return to the UI thread, and the document
 * then goes through a pipe to the render process, whose answer ends the load. mutex_ guards load,
 * frame and history state, pipe_mutex_ the pipe and its queues, and client callbacks run with
 * neither held. Navigation and generation numbers expose answers that arrive too late.
 */
#include "libcef/browser/browser_host_impl.h"

#include <atomic>
#include <condition_variable>

#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "libcef/browser/context.h"
#include "libcef/browser/frame_host_impl.h"
#include "libcef/browser/menu_download.h"
#include "libcef/browser/url_loader.h"
#include "libcef/common/command_line_impl.h"
#include "libcef/common/messages.h"
#include "libcef/common/values_impl.h"
#include "libcef/common/wire.h"
#include "PageUrl.h"

namespace cef_stand_in {

namespace {

// Guards the two values below: the client may answer a download on any thread, while
// cef_testing_download_dialogs reads them from its caller's thread.
std::mutex g_downloadDialogMutex;
int g_downloadDialogs = 0;  // Save As dialogs asked for since the process started
std::wstring g_lastDownloadDialogPath;

void RecordDownloadDialog(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_downloadDialogMutex);
    ++g_downloadDialogs;
    g_lastDownloadDialogPath = path;
}

// Incremented before use, so the first browser gets 1. Zero stays free to mean the main frame in
// messages and every frame in CancelUrlLoads. The browser's id also serves as the identifier of
// its main frame.
std::atomic<int> g_nextBrowserId(0);
// Shared by main-frame and sub-frame loads. Zero is not handed out, so pending_nav_ and
// main_end_nav_ can use it for "none".
std::atomic<long long> g_nextNavigation(0);
std::atomic<unsigned> g_nextDownloadId(0);
const wchar_t kWindowClass[] = L"CefBrowserWindow";

void RegisterWindowClass(WNDPROC proc) {
    static std::once_flag once;
    // Registration happens once per process however many browsers are created; concurrent callers
    // wait until the first has finished.
    std::call_once(once, [proc]() {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        RegisterClassExW(&wc);
    });
}

// Codes without a case of their own get the general net::ERR_FAILED, so callers can pass any error
// they receive.
const char* ErrorText(int code) {
    switch (code) {
        case ERR_ABORTED:
            return "net::ERR_ABORTED";
        case ERR_FILE_NOT_FOUND:
            return "net::ERR_FILE_NOT_FOUND";
        case ERR_ACCESS_DENIED:
            return "net::ERR_ACCESS_DENIED";
        case ERR_CONNECTION_REFUSED:
            return "net::ERR_CONNECTION_REFUSED";
        case ERR_CONNECTION_FAILED:
            return "net::ERR_CONNECTION_FAILED";
        case ERR_NAME_NOT_RESOLVED:
            return "net::ERR_NAME_NOT_RESOLVED";
        case ERR_EMPTY_RESPONSE:
            return "net::ERR_EMPTY_RESPONSE";
        case ERR_INVALID_RESPONSE:
            return "net::ERR_INVALID_RESPONSE";
        case ERR_INVALID_URL:
            return "net::ERR_INVALID_URL";
        case ERR_UNKNOWN_URL_SCHEME:
            return "net::ERR_UNKNOWN_URL_SCHEME";
        default:
            return "net::ERR_FAILED";
    }
}

// Prefers the name in the disposition and falls back to the last part of the URL's path. A
// disposition of attachment; filename="a/b.txt" gives b.txt, and a path /dir/file.zip?v=1 gives
// file.zip. A path that ends in a slash gives "download".
std::string SuggestedName(const std::string& url, const std::string& disposition) {
    size_t key = disposition.find("filename=");
    if (key != std::string::npos) {
        std::string name = disposition.substr(key + 9);
        // Takes what lies between the quotes. If the closing quote is missing, find returns npos
        // and the rest of the text is used.
        if (!name.empty() && name[0] == '"') name = name.substr(1, name.find('"', 1) - 1);
        name = name.substr(0, name.find(';'));
        size_t slash = name.find_last_of("/\\");  // a file name, never a path
        if (slash != std::string::npos) name = name.substr(slash + 1);
        // "." and ".." would name a directory, so they are passed over in favour of the URL, where
        // the same test applies again.
        if (!name.empty() && name != "." && name != "..") return name;
    }
    // The query and fragment go first, since a slash inside them would otherwise be mistaken for
    // the end of the path.
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? "download" : name;
}

// The client's answer to OnBeforeDownload / OnDownloadUpdated; any thread.
class DownloadState : public CefBeforeDownloadCallback, public CefDownloadItemCallback {
public:
    // Keeps a copy of the finished load: the whole body is already in memory before the client is
    // asked, so a download consists of one question and one write.
    DownloadState(CefRefPtr<CefBrowserHostImpl> browser, CefRefPtr<CefClient> client, const std::string& url,
                  const LoadResult& result)
        : browser_(browser), client_(client), url_(url), result_(result), id_(++g_nextDownloadId) {
        suggested_ = SuggestedName(url, result.contentDisposition);
    }
    void Begin() {
        CefRefPtr<CefDownloadHandler> handler = client_ ? client_->GetDownloadHandler() : NULL;
        if (!handler || browser_->IsClosed()) return;  // dropped without a handler; nothing follows OnBeforeClose
        // The object passes itself as the callback. Once this returns, the client's reference is
        // what keeps it alive; a client that lets go of it drops the download without a file.
        handler->OnBeforeDownload(browser_.get(), Snapshot(), suggested_, this);
    }
    void Continue(const CefString& download_path, bool show_dialog) OVERRIDE {
        // Holds a reference for the posted task, because the client may release the callback as
        // soon as Continue returns.
        CefRefPtr<DownloadState> self(this);
        std::wstring path = download_path.ToWString();
        // The runtime shows its Save As dialog, offering the path; the stand-in notes it and takes the path.
        if (show_dialog) RecordDownloadDialog(path);
        // Write changes started_ and path_ without a lock and calls the client, so it is moved to
        // the UI thread.
        PostToThread(TID_UI, [self, path]() { self->Write(path); });
    }
    // Atomic because the client may call from any thread. Write looks at it after its first
    // OnDownloadUpdated, so a cancel made within that callback still prevents the file; a later
    // one has no effect.
    void Cancel() OVERRIDE { canceled_ = true; }
    // The body is complete and written in a single call, which leaves no transfer to hold or
    // resume.
    void Pause() OVERRIDE {}
    void Resume() OVERRIDE {}

private:
    // Builds a new item for each callback, so one the client has kept does not change later.
    // Progress and outcome are filled in by Write; the path is empty until a path was chosen.
    CefRefPtr<CefDownloadItemImpl> Snapshot() {
        CefRefPtr<CefDownloadItemImpl> item = new CefDownloadItemImpl();
        item->id_ = id_;
        item->url_ = url_;
        item->suggested_ = suggested_;
        item->disposition_ = result_.contentDisposition;
        item->mime_ = result_.mimeType;
        // The total is known from the start, because it is the size of the body already received.
        item->total_ = static_cast<int64>(result_.body.size());
        item->full_path_ = path_;
        return item;
    }
    // Runs on the UI thread and reports twice: once as in progress before the file is touched,
    // once with the outcome.
    void Write(const std::wstring& path) {
        // A second Continue on the same callback is ignored, so a file is written at most once per
        // download.
        if (started_ || browser_->IsClosed()) return;
        started_ = true;
        path_ = path;
        CefRefPtr<CefDownloadHandler> handler = client_ ? client_->GetDownloadHandler() : NULL;
        CefRefPtr<CefDownloadItemImpl> item = Snapshot();
        item->in_progress_ = true;
        if (handler) handler->OnDownloadUpdated(browser_.get(), item.get(), this);
        bool ok = false;
        // Without a path nothing is created, and the download is reported as cancelled below.
        if (!canceled_ && !path.empty()) {
            // CREATE_ALWAYS replaces an existing file of that name, and the share mode 0 keeps
            // others from opening it during the write.
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                // An empty body needs no WriteFile call: the newly created empty file is already
                // the right result.
                ok = result_.body.empty() ||
                     WriteFile(file, result_.body.data(), static_cast<DWORD>(result_.body.size()), &written, NULL);
                CloseHandle(file);
            }
        }
        if (browser_->IsClosed()) return;  // nothing follows OnBeforeClose
        item = Snapshot();
        // It is all or nothing: either the full size counts as received or none of it.
        item->received_ = ok ? item->total_ : 0;
        item->complete_ = ok;
        // A file that could not be opened or written looks the same to the client as a cancelled
        // download.
        item->canceled_ = !ok;
        item->end_.Now();
        if (handler) handler->OnDownloadUpdated(browser_.get(), item.get(), this);
    }

    CefRefPtr<CefBrowserHostImpl> browser_;
    CefRefPtr<CefClient> client_;
    std::string url_;
    LoadResult result_;
    uint32 id_;
    std::string suggested_;
    std::wstring path_;
    bool started_ = false;
    std::atomic<bool> canceled_{false};
    IMPLEMENT_REFCOUNTING(DownloadState);
};

}  // namespace

void CefFrameHostImpl::GetSource(CefRefPtr<CefStringVisitor> visitor) {
    if (!visitor) return;
    CefRefPtr<CefFrameHostImpl> self(this);
    // source_ is written on the UI thread when a load result arrives, so reading it there needs no
    // lock. The visitor is thus called later, not during this call.
    PostToThread(TID_UI, [self, visitor]() { visitor->Visit(self->source_); });
}

CefRefPtr<CefFrame> CefFrameHostImpl::GetParent() {
    CefRefPtr<CefBrowserHostImpl> browser = Browser();
    if (!browser || IsMain()) return NULL;
    // Looks the parent up by its identifier. If the parent has been detached meanwhile, GetFrame
    // finds nothing and the result is NULL.
    return browser->GetFrame(parent_id_);
}

CefBrowserHostImpl::CefBrowserHostImpl(int id, const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                       const CefBrowserSettings& settings, bool isPopup, HWND opener)
    : id_(id),
      info_(info),
      client_(client),
      settings_(settings),
      is_popup_(isPopup),
      windowless_(info.windowless_rendering_enabled != 0),
      opener_(opener) {
    // The main frame is made with the browser, so GetMainFrame works before any document is
    // loaded.
    frame_ = new CefFrameHostImpl(this);
}

CefBrowserHostImpl::~CefBrowserHostImpl() {
    // Destroying a joinable std::thread ends the program. The launcher's own closure holds a
    // reference to the browser, so this destructor may be running on that very thread, which could
    // not join itself.
    if (launcher_.joinable()) launcher_.detach();
    if (render_process_) CloseHandle(render_process_);
}

CefRefPtr<CefBrowserHostImpl> CefBrowserHostImpl::Create(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                         const CefString& url, const CefBrowserSettings& settings,
                                                         bool isPopup, HWND opener) {
    // The order matters. The browser is listed first, then gets its window and render process; the
    // client hears OnAfterCreated before it is asked for the view size and before the first
    // navigation. What is sent before the render process connects waits in queued_.
    CefRefPtr<CefBrowserHostImpl> browser =
        new CefBrowserHostImpl(++g_nextBrowserId, windowInfo, client, settings, isPopup, opener);
    AddBrowser(browser);
    if (!browser->windowless_) browser->CreateHostWindow();
    browser->LaunchRenderProcess();
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client ? client->GetLifeSpanHandler() : NULL;
    if (lifeSpan) lifeSpan->OnAfterCreated(browser.get());
    browser->SendViewSize();
    std::string target = url.ToString();
    // With an empty URL the browser stays without a document until something is loaded into it.
    if (!target.empty()) browser->Navigate(target, 0, false, nullptr);
    return browser;
}

void CefBrowserHostImpl::CreateHostWindow() {
    RegisterWindowClass(WndProc);
    // A style of 0 means none was chosen, and the browser becomes a visible child window.
    DWORD style = info_.style ? info_.style : WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    hwnd_ = CreateWindowExW(info_.ex_style, kWindowClass, CefString(&info_.window_name).ToWString().c_str(), style,
                            info_.x, info_.y, info_.width, info_.height, info_.parent_window, info_.menu,
                            GetModuleHandleW(NULL), NULL);
    // The pointer is stored after creation, so messages sent during CreateWindowExW, the first
    // WM_SIZE among them, find none and get default handling. Create therefore sends the view size
    // itself.
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Starts a render process in three stages: pipe and command line, the process itself, then a
// thread that waits for it to connect. If the pipe or the process cannot be created while
// replacing an ended one, renderer_gone_ stays true and the next navigation tries again.
void CefBrowserHostImpl::LaunchRenderProcess() {
    BrowserContext* context = Context();
    if (!context) return;
    // Numbers the render processes of this browser. Callbacks carry the number they started with,
    // so that messages and reports from an earlier process can be told apart from those of the
    // present one.
    const unsigned generation = ++render_generation_;
    {
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        // Kept separately from render_generation_ because SendToRenderer runs on several threads
        // and compares it under pipe_mutex_.
        pipe_generation_ = generation;
    }
    wchar_t pipeName[128];
    static std::atomic<unsigned> counter(0);
    // Process id, browser id, a running counter and the tick count together keep the name from
    // colliding with that of another browser, an earlier launch or another process.
    swprintf(pipeName, 128, L"\\\\.\\pipe\\cef_renderer_%lu_%d_%u_%lu", GetCurrentProcessId(), id_, ++counter,
             GetTickCount());
    std::unique_ptr<PipeChannel> pipe = PipeChannel::CreateServer(pipeName);
    if (!pipe) return;  // the browser stays without a render process

    // The child's command line: the runtime's switches, then whatever the application adds.
    CefRefPtr<CefCommandLineImpl> command = new CefCommandLineImpl();
    command->SetProgram(context->subprocessPath);
    command->AppendSwitchWithValue("type", "renderer");
    command->AppendSwitchWithValue("renderer-client-id", std::to_string(id_));
    command->AppendSwitchWithValue("cef-pipe", CefString(pipeName));
    command->AppendSwitchWithValue("cef-browser-pid", std::to_string(GetCurrentProcessId()));
    std::string locale = CefString(&context->settings.locale).ToString();
    if (!locale.empty()) command->AppendSwitchWithValue("lang", locale);
    CefRefPtr<CefBrowserProcessHandler> handler = BrowserProcessHandler();
    // Called once the runtime's switches are in place, so the application sees them and can add
    // its own before the line is built.
    if (handler) handler->OnBeforeChildProcessLaunch(command.get());

    std::wstring commandLine = command->GetCommandLineString().ToWString();
    // CreateProcessW may write into its command-line argument, so it gets a modifiable,
    // zero-terminated copy and not the string's own buffer.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // Returning from here destroys the local pipe, which has not been stored in the browser yet.
    if (!CreateProcessW(context->subprocessPath.c_str(), buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        char text[160];
        snprintf(text, sizeof(text), "libcef: the render process did not start (error %lu)\n", GetLastError());
        OutputDebugStringA(text);
        fputs(text, stderr);
        return;
    }
    // Only the process handle is needed later, for its exit code and for ending it; the thread
    // handle would otherwise leak.
    CloseHandle(pi.hThread);
    render_process_ = pi.hProcess;
    render_pid_ = pi.dwProcessId;
    HANDLE forContext = NULL;
    // AddRenderProcess gets a handle of its own, because the browser closes render_process_ when
    // it is relaunched or destroyed.
    DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &forContext, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    AddRenderProcess(forContext);

    // Extra information for the new render process, asked on the IO thread; it is the first message.
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    if (handler) {
        // These locals are captured by reference in the task below, which works because this
        // thread does not leave the block until the task has run.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // If the IO thread takes no tasks, nobody would ever set done, so the wait is skipped and
        // the list is sent as it is.
        bool posted = PostToThread(TID_IO, [&]() {
            handler->OnRenderProcessThreadCreated(extra);
            std::lock_guard<std::mutex> lock(m);
            done = true;
            // Notifying while the mutex is held keeps the waiter from returning, and destroying
            // cv, before this call is finished.
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        if (posted) cv.wait(lock, [&] { return done; });
    }
    WireWriter init;
    init.List(extra);
    WireWriter created;
    created.I32(id_);
    created.U32(is_popup_ ? 1 : 0);
    created.U32(windowless_ ? 1 : 0);
    // Web security is switched off only by an explicit STATE_DISABLED; a setting left at its
    // default counts as on.
    created.U32(settings_.web_security == STATE_DISABLED ? 0 : 1);

    CefRefPtr<CefBrowserHostImpl> self(this);
    // The launcher thread uses the bare pointer after ownership moves to pipe_. Whoever takes the
    // pipe out again joins that thread before destroying the pipe.
    PipeChannel* raw = pipe.get();
    {
        // The new render process's first messages, then the process messages held for it while the browser had
        // none, all before anything it gets once its view is ready.
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        // Replaces whatever was queued with the new opening sequence: kMsgInit,
        // kMsgBrowserCreated, then the held process messages in the order they were sent.
        queued_.clear();
        queued_.push_back({kMsgInit, init.data()});
        queued_.push_back({kMsgBrowserCreated, created.data()});
        for (std::string& message : held_messages_) queued_.push_back({kMsgProcessMessage, std::move(message)});
        held_messages_.clear();
        // From here on SendToRenderer queues messages instead of holding or dropping them, since
        // connected_ is still false.
        renderer_gone_ = false;
        pipe_ = std::move(pipe);
    }
    // Copied for the thread, because the members change when a later process is launched.
    HANDLE process = render_process_;
    DWORD pid = render_pid_;
    launcher_ = std::thread([self, raw, process, pid, generation]() {
        ULONGLONG waitStart = GetTickCount64();
        // Waits up to 20 seconds away from the UI thread, which goes on working in the meantime.
        bool ok = raw->WaitForClient(process, pid, 20000);
        if (!ok) {
            // Reported unless the browser closed first.
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            // Separates a timeout or a process that has exited from a wait that ended early with
            // the process still running. The last case means the pipe was closed on purpose and is
            // not printed.
            ULONGLONG waited = GetTickCount64() - waitStart;
            if (waited >= 20000 || code != STILL_ACTIVE)
                fprintf(stderr, "libcef: the render process did not connect (after %llu ms, process exit code %lu)\n",
                        waited, code);
            // OnRendererGone ends loads and calls the client, which belongs on the UI thread.
            PostToThread(TID_UI, [self, generation]() { self->OnRendererGone(generation); });
            return;
        }
        // The callback does no work of its own: fetches are passed to the IO thread, other
        // messages to the UI thread.
        raw->StartReading(
            [self, generation](uint32_t type, const std::string& payload) {
                if (type == kMsgFetch) {
                    // Sub-resources load on the IO thread and answer straight back to the render process.
                    WireReader r(payload);
                    uint32_t requestId = r.U32();
                    std::string url = r.Str();
                    PostToThread(TID_IO, [self, requestId, url, generation]() {
                        CefRefPtr<CefRequestImpl> request = new CefRequestImpl();
                        request->url_ = url;
                        request->resource_type_ = RT_SCRIPT;
                        StartUrlLoad(self.get(), self->GetMainFrame(), self->client_, request,
                                     [self, requestId, generation](const LoadResult& result) {
                                         WireWriter w;
                                         w.U32(requestId);
                                         // A load without an HTTP status has status 0 and counts
                                         // as successful if there was no error. A 404 is answered
                                         // with 0, although its body is still sent.
                                         bool ok = result.error == 0 && (result.status == 0 || result.status < 400);
                                         w.U32(ok ? 1 : 0);
                                         w.Str(result.body);
                                         // Request ids start again in each render process: the answer
                                         // is for the process that asked only.
                                         self->SendToRenderer(kMsgFetchReply, w.data(), generation);
                                     });
                    });
                    return;
                }
                // What an ended render process still had in the pipe is not credited to its successor.
                PostToThread(TID_UI, [self, type, payload, generation]() {
                    // Compared on the UI thread, where LaunchRenderProcess raises the number, so a
                    // message cannot slip in between a relaunch and this test.
                    if (generation == self->render_generation_) self->OnRendererMessage(type, payload);
                });
            },
            [self, generation]() { PostToThread(TID_UI, [self, generation]() { self->OnRendererGone(generation); }); });
        std::vector<std::pair<uint32_t, std::string>> queued;
        {
            std::lock_guard<std::mutex> lock(self->pipe_mutex_);
            // The browser closed, or its next render process took over meanwhile: what is queued is not ours.
            if (self->pipe_.get() != raw) return;
            // The flag is set and the queue sent under one lock. A message from another thread
            // therefore waits for the mutex and cannot overtake those queued earlier.
            self->connected_ = true;
            queued.swap(self->queued_);
            for (auto& m : queued) raw->Send(m.first, m.second);
        }
    });
}

// Sends, queues, holds or drops, depending on the state of the render process. A generation of 0
// means whichever process the browser has; any other value must match, so an answer for process 1
// is dropped once process 2 has the pipe.
void CefBrowserHostImpl::SendToRenderer(uint32_t type, const std::string& payload, unsigned generation) {
    std::lock_guard<std::mutex> lock(pipe_mutex_);
    if (generation != 0 && generation != pipe_generation_) return;
    if (renderer_gone_) {
        // Process messages come from the application and are kept for the next process. The rest
        // concerned the view that went, and the view size is sent anew after a relaunch.
        if (type == kMsgProcessMessage && generation == 0) held_messages_.push_back(payload);
        return;
    }
    // The process is starting: the launcher thread sends these once the client has connected.
    if (!connected_ || !pipe_) {
        queued_.push_back({type, payload});
        return;
    }
    pipe_->Send(type, payload);
}

// True means the message was accepted, not that it arrived. False is returned for a target other
// than the render process, a missing message or a closed browser.
bool CefBrowserHostImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    if (target_process != PID_RENDERER || !message || IsClosed()) return false;
    // Without a render process the message waits for the browser's next one.
    WireWriter w;
    // The contents are serialised right away, so the message does not depend on what the caller
    // does with the object later.
    w.WStr(message->GetName());
    w.List(message->GetArgumentList());
    // A sent message's arguments can no longer change.
    static_cast<CefListValueImpl*>(message->GetArgumentList().get())->SetReadOnly();
    SendToRenderer(kMsgProcessMessage, w.data());
    return true;
}

// Runs on the UI thread. Values have to be read in the order in which the render process wrote
// them, as the payload carries no field names.
void CefBrowserHostImpl::OnRendererMessage(uint32_t type, const std::string& payload) {
    if (IsClosed()) return;
    WireReader r(payload);
    switch (type) {
        case kMsgLoadDone: {
            int64 nav = r.I64();
            int64 frameId = r.I64();
            // Both 0 and the browser's id stand for the main frame; any other id names a
            // sub-frame.
            if (frameId == 0 || frameId == id_)
                FinishLoad(nav);
            else
                FinishFrameLoad(frameId, nav);
            break;
        }
        case kMsgFrameAttached: {
            int64 frameId = r.I64();
            int64 parentId = r.I64();
            std::string name = r.Str();
            std::string url = r.Str();
            // A truncated message attaches nothing. The ids 0 and id_ are refused because they
            // stand for the main frame and would make lookups ambiguous.
            if (r.ok() && frameId != 0 && frameId != id_) AttachFrame(frameId, parentId, name, url);
            break;
        }
        case kMsgFrameDetached:
            DetachFrame(r.I64());
            break;
        case kMsgProcessMessage: {
            CefString name = r.WStr();
            CefRefPtr<CefListValue> args = r.List();
            // Tested before args is used, since a damaged payload gives no usable list.
            if (!r.ok()) break;
            // Received arguments are read-only for the client, just like those of a sent message.
            static_cast<CefListValueImpl*>(args.get())->SetReadOnly();
            CefRefPtr<CefProcessMessage> message = new CefProcessMessageImpl(name, args);
            if (client_) client_->OnProcessMessageReceived(this, PID_RENDERER, message);
            break;
        }
        case kMsgPaint:
            OnPaintFrame(payload);
            break;
        case kMsgCursor: {
            std::string css = r.Str();
            // The arrow is the starting point, so a CSS cursor name not listed below is shown as
            // an arrow.
            cef_cursor_type_t cursor = CT_POINTER;
            LPCWSTR id = IDC_ARROW;
            if (css == "pointer") {
                cursor = CT_HAND;
                id = IDC_HAND;
            } else if (css == "text") {
                cursor = CT_IBEAM;
                id = IDC_IBEAM;
            } else if (css == "move") {
                cursor = CT_MOVE;
                id = IDC_SIZEALL;
            } else if (css == "wait") {
                cursor = CT_WAIT;
                id = IDC_WAIT;
            } else if (css == "crosshair") {
                cursor = CT_CROSS;
                id = IDC_CROSS;
            }
            // System cursors are shared by Windows, so the handle needs no release.
            HCURSOR handle = LoadCursorW(NULL, id);
            CefRefPtr<CefRenderHandler> render = client_ ? client_->GetRenderHandler() : NULL;
            if (windowless_ && render) {
                render->OnCursorChange(this, handle, cursor, CefCursorInfo());
            } else if (hwnd_) {
                // A browser with its own window gets the cursor through the window class, which
                // Windows consults as the mouse moves; a windowless one leaves the drawing to its
                // client.
                SetClassLongPtrW(hwnd_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(handle));
            }
            break;
        }
        case kMsgOpenWindow: {
            std::string url = r.Str();
            std::string target = r.Str();
            int64 opener = r.I64();
            CefPopupFeatures features;
            // Each position or size is followed by a flag telling whether the page gave it, which
            // separates "x is 0" from "x was not mentioned".
            features.x = r.I32();
            features.xSet = r.U32() != 0;
            features.y = r.I32();
            features.ySet = r.U32() != 0;
            features.width = r.I32();
            features.widthSet = r.U32() != 0;
            features.height = r.I32();
            features.heightSet = r.U32() != 0;
            features.menuBarVisible = r.U32() != 0;
            features.statusBarVisible = r.U32() != 0;
            features.toolBarVisible = r.U32() != 0;
            features.locationBarVisible = r.U32() != 0;
            features.scrollbarsVisible = r.U32() != 0;
            features.resizable = r.U32() != 0;
            features.fullscreen = r.U32() != 0;
            // Tested once, after the last field: a message that ends too early opens no window.
            if (r.ok()) RequestPopup(url, target, opener, features);
            break;
        }
        case kMsgCloseContents:
            // The page closes its window: the client is asked, as for any close.
            CloseContents();
            break;
        case kMsgNavigate: {
            std::string url = r.Str();
            int64 frameId = r.I64();
            // A page may navigate itself or one of its frames; just the main frame's navigation
            // enters the history.
            if (frameId == 0 || frameId == id_)
                Navigate(url, 0, false, nullptr);
            else
                NavigateFrame(frameId, url);
            break;
        }
        case kMsgConsole: {
            std::string level = r.Str();
            std::string text = r.Str();
            CefRefPtr<CefDisplayHandler> display = client_ ? client_->GetDisplayHandler() : NULL;
            if (display) display->OnConsoleMessage(this, text, GetURL(), 0);
            break;
        }
        default:
            break;
    }
}

// Handles the end of a render process, or its failure to connect. Loads are ended first, then the
// client is told how the process ended. The browser itself stays open, and its next navigation
// starts a new process.
void CefBrowserHostImpl::OnRendererGone(unsigned generation) {
    if (generation != render_generation_) return;  // an earlier render process of this browser
    {
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        // The end of one process can be noticed more than once; later reports stop here.
        if (renderer_gone_) return;
        renderer_gone_ = true;
        // Process messages the ended process never got (it had not connected) wait for the next one.
        if (!connected_) {
            for (auto& m : queued_) {
                if (m.first == kMsgProcessMessage) held_messages_.push_back(std::move(m.second));
            }
        }
        queued_.clear();
    }
    AbandonLoads();
    if (IsClosed() || !render_process_) return;
    // The browser lives on without its render process: the client hears how it ended.
    DWORD code = STILL_ACTIVE;
    // The pipe can break shortly before the process has finished, so up to two seconds are allowed
    // for it to end. If it is still running then, code stays STILL_ACTIVE and the status is
    // abnormal termination.
    if (WaitForSingleObject(render_process_, 2000) == WAIT_OBJECT_0) GetExitCodeProcess(render_process_, &code);
    if (code == 0) return;  // a normal end is not reported
    cef_termination_status_t status = TS_ABNORMAL_TERMINATION;
    // Exit codes 1 and 2 are reported as killed. Codes from 0xC0000000 up are Windows error
    // statuses such as 0xC0000005, an access violation, and count as a crash. Anything else, 3 for
    // example, stays abnormal termination.
    if (code == 1 || code == 2)
        status = TS_PROCESS_WAS_KILLED;
    else if (code != STILL_ACTIVE && code >= 0xC0000000u)
        status = TS_PROCESS_CRASHED;
    CefRefPtr<CefRequestHandler> requestHandler = client_ ? client_->GetRequestHandler() : NULL;
    if (requestHandler) requestHandler->OnRenderProcessTerminated(this, status);
}

// Ends the loads of a browser that has lost its render process. Unlike AbortLoad it reports no
// OnLoadError; the client sees the loading state end.
void CefBrowserHostImpl::AbandonLoads() {
    bool mainLoading, framesLoading;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mainLoading = loading_;
        framesLoading = frame_loads_ > 0;
        loading_ = false;
        pending_nav_ = 0;
        // Cleared before the frames are detached, so that the last of them does not report
        // OnLoadEnd for the main frame in EndFrameLoad.
        main_end_nav_ = 0;
        ++nav_id_;  // a result still on its way belongs to no load
    }
    // The frames went with their documents; the last one still loading ends the loading state.
    DetachAllFrames();
    // With sub-frames loading, DetachAllFrames has already sent the notification. With two of them
    // frame_loads_ goes from 2 to 1 to 0, and the second sends it; repeating it here would tell
    // the client twice.
    if (mainLoading && !framesLoading) NotifyLoadingState(false);
}

// Called by Navigate, so a browser whose render process ended gets a new one when it next has
// something to show. While a process is present this does nothing.
void CefBrowserHostImpl::RelaunchRenderProcessIfGone() {
    if (IsClosed()) return;
    std::unique_ptr<PipeChannel> pipe;
    {
        // Sends keep waiting (process messages) or are dropped until the next render process is set up.
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        if (!renderer_gone_) return;
        pipe = std::move(pipe_);
        // An answer meant for the ended process carries its non-zero number, matches nothing and
        // is dropped in SendToRenderer.
        pipe_generation_ = 0;  // until the next render process starts
        connected_ = false;
        queued_.clear();
    }
    std::thread launcher = std::move(launcher_);
    // Closing and joining can take time, so a helper thread does it and the UI thread goes on. The
    // launcher is joined before the pipe is destroyed, because it may still be using it.
    std::thread([launcher = std::move(launcher), pipe = std::move(pipe)]() mutable {
        if (pipe) pipe->Close();
        if (launcher.joinable()) launcher.join();
        pipe.reset();
    }).detach();
    if (render_process_) CloseHandle(render_process_);
    render_process_ = NULL;
    render_pid_ = 0;
    LaunchRenderProcess();
    // The new process knows nothing of the view yet, so its size goes out before the document.
    SendViewSize();
}

void CefBrowserHostImpl::CrashRenderProcess() {
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        PostToThread(TID_UI, [self]() { self->CrashRenderProcess(); });
        return;
    }
    // The exit code is the one OnRendererGone classifies as a crash, so the client sees
    // TS_PROCESS_CRASHED. A browser without a render process ignores the call.
    if (render_process_ && !IsClosed()) TerminateProcess(render_process_, 0xC0000005);  // an access violation
}

void CefBrowserHostImpl::AttachFrame(int64 frameId, int64 parentId, const std::string& name, const std::string& url) {
    if (IsClosed()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second message for a known frame changes nothing; in particular it does not restart
        // the frame's load.
        if (subframes_.count(frameId)) return;
        // The entry has to exist before NavigateFrame, which looks the frame up by id and returns
        // when it finds none.
        subframes_[frameId].frame = new CefFrameHostImpl(this, frameId, parentId, name);
    }
    NavigateFrame(frameId, url);
}

void CefBrowserHostImpl::DetachFrame(int64 frameId) {
    CefRefPtr<CefFrameHostImpl> frame;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = subframes_.find(frameId);
        if (it == subframes_.end()) return;
        frame = it->second.frame;
    }
    // Comes before the erase, since it needs the entry to correct frame_loads_ and to release a
    // main frame that waits for this one. It is called without the lock because it takes mutex_
    // itself and may call the client.
    EndFrameLoad(frameId);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subframes_.erase(frameId);
    }
    frame->Detach();
    // Stops the frame's requests of each kind. An answer already on its way finds no entry and is
    // ignored.
    CancelUrlLoads(id_, frameId, kAnyLoad);
}

void CefBrowserHostImpl::DetachAllFrames() {
    // The ids are copied first: DetachFrame erases entries and locks mutex_, so it cannot be
    // called from a loop over the map.
    std::vector<int64> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : subframes_) ids.push_back(entry.first);
    }
    for (int64 id : ids) DetachFrame(id);
}

// Loads a document into a sub-frame. The history is not touched, and the client can refuse the
// navigation before anything has changed.
void CefBrowserHostImpl::NavigateFrame(int64 frameId, const std::string& url) {
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        PostToThread(TID_UI, [self, frameId, url]() { self->NavigateFrame(frameId, url); });
        return;
    }
    if (IsClosed()) return;
    CefRefPtr<CefFrame> frame;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = subframes_.find(frameId);
        if (it == subframes_.end()) return;
        frame = it->second.frame.get();
    }
    CefRefPtr<CefRequestImpl> request = new CefRequestImpl();
    request->url_ = url;
    request->transition_type_ = TT_AUTO_SUBFRAME;
    request->read_only_ = true;
    CefRefPtr<CefRequestHandler> requestHandler = client_ ? client_->GetRequestHandler() : NULL;
    if (requestHandler && requestHandler->OnBeforeBrowse(this, frame, request.get(), false)) return;
    const int64 navId = ++g_nextNavigation;
    bool startsLoading = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looked up again, because the client ran in OnBeforeBrowse without the lock and the frame
        // may have gone meanwhile.
        auto it = subframes_.find(frameId);
        if (it == subframes_.end()) return;
        // From now on a result for an earlier navigation of this frame has the wrong number and is
        // ignored.
        it->second.nav = navId;
        if (!it->second.loading) {
            it->second.loading = true;
            // Worked out before the counter goes up: the loading state begins only if neither the
            // main frame nor another sub-frame was loading. A frame navigated again during its
            // load is counted once.
            startsLoading = !loading_ && frame_loads_ == 0;
            ++frame_loads_;
        }
    }
    if (startsLoading) NotifyLoadingState(true);
    CancelUrlLoads(id_, frameId, kNavigationLoad);  // the frame's earlier load, if still running
    CefRefPtr<CefBrowserHostImpl> self(this);
    bool posted = PostToThread(TID_IO, [self, frame, request, frameId, navId, url]() {
        StartUrlLoad(self.get(), frame, self->client_, request, [self, frameId, navId, url](const LoadResult& result) {
            PostToThread(TID_UI, [self, frameId, navId, url, result]() {
                self->OnFrameLoadResult(frameId, navId, url, result);
            });
        });
    });
    // Without this the frame would count as loading for ever, and the browser's loading state
    // would not end.
    if (!posted) EndFrameLoad(frameId);
}

void CefBrowserHostImpl::OnFrameLoadResult(int64 frameId, int64 navId, const std::string& url,
                                           const LoadResult& result) {
    CefRefPtr<CefFrameHostImpl> frame;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = subframes_.find(frameId);
        // Drops results for a closed browser, a detached frame, a newer navigation or a load that
        // has already ended.
        if (closed_ || it == subframes_.end() || it->second.nav != navId || !it->second.loading) return;
        frame = it->second.frame;
        it->second.status = result.status;
    }
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : NULL;
    // On an error the frame keeps its former URL and source; the client hears the error before the
    // loading state can end.
    if (result.error != 0) {
        if (load)
            load->OnLoadError(this, frame.get(), static_cast<cef_errorcode_t>(result.error), ErrorText(result.error),
                              url);
        EndFrameLoad(frameId);
        return;
    }
    // URL and source are in place before OnLoadStart, so a client that asks the frame there sees
    // the new document.
    frame->SetUrl(url);
    frame->source_ = result.body;
    if (load) load->OnLoadStart(this, frame.get());
    // The load stays open here. It ends when the render process answers with kMsgLoadDone and
    // FinishFrameLoad runs.
    SendDocument(navId, url, result, frameId);
}

void CefBrowserHostImpl::FinishFrameLoad(int64 frameId, int64 navId) {
    CefRefPtr<CefFrameHostImpl> frame;
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = subframes_.find(frameId);
        // The document may have been superseded while the render process worked on it, so the
        // navigation number is compared again.
        if (it == subframes_.end() || it->second.nav != navId || !it->second.loading) return;
        frame = it->second.frame;
        status = it->second.status;
    }
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : NULL;
    // Reported before EndFrameLoad, which may end the main frame's load as well: the client thus
    // hears of the inner frame first.
    if (load) load->OnLoadEnd(this, frame.get(), status);
    EndFrameLoad(frameId);
}

// Takes a sub-frame out of the loading count and works out what that completes. Suppose the main
// document is done with status 200 while frames A and B still load: when A ends, B still has
// main_waits, so nothing follows; when B ends, EndMainLoad(200) runs.
void CefBrowserHostImpl::EndFrameLoad(int64 frameId) {
    bool stopsLoading = false;
    bool endsMain = false;
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = subframes_.find(frameId);
        // Makes a second call harmless: detaching a frame whose load has already finished does not
        // lower the counter again.
        if (it == subframes_.end() || !it->second.loading) return;
        it->second.loading = false;
        --frame_loads_;
        if (it->second.main_waits) {
            it->second.main_waits = false;
            bool othersWait = false;
            for (const auto& entry : subframes_) othersWait = othersWait || entry.second.main_waits;
            // The last of them lets the main frame's load, done meanwhile, end.
            if (!othersWait && main_end_nav_ != 0 && main_end_nav_ == nav_id_ && loading_) {
                endsMain = true;
                loading_ = false;
                status = main_end_status_;
            }
        }
        // Left out when the main load ends too, because EndMainLoad sends the notification itself.
        if (!endsMain) stopsLoading = !loading_ && frame_loads_ == 0;
    }
    if (endsMain)
        EndMainLoad(status);
    else if (stopsLoading)
        NotifyLoadingState(false);
}

void CefBrowserHostImpl::SendDocument(int64 navId, const std::string& url, const LoadResult& result, int64 frameId) {
    WireWriter w;
    w.I64(navId);
    w.Str(url);
    w.Str(result.body);
    w.I32(result.status);
    w.I64(frameId);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The page receives the number of history entries along with its document.
        w.I32(static_cast<int>(history_.size()));
    }
    bool gone;
    {
        // Read in a block of its own, because SendToRenderer and the two alternatives below take
        // pipe_mutex_ or mutex_ themselves.
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        gone = renderer_gone_;
    }
    // Only a render process finishes a load: without one (it did not start) the load goes without OnLoadEnd.
    if (!gone)
        SendToRenderer(kMsgLoadDocument, w.data());
    else if (frameId == 0)
        AbandonLoads();
    else
        EndFrameLoad(frameId);
}

void CefBrowserHostImpl::NotifyLoadingState(bool loading) {
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : NULL;
    // CanGoBack and CanGoForward lock mutex_, so this must be called without it.
    if (load) load->OnLoadingStateChange(this, loading, CanGoBack(), CanGoForward());
}

// The one way into a main-frame load: new addresses, history steps, reloads and given text. A
// non-zero historyOffset picks the address from the history and ignores url; a non-null text is
// shown as the content of url without a request.
void CefBrowserHostImpl::Navigate(const std::string& url, int historyOffset, bool reload, const std::string* text) {
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        // The caller's string may be gone by the time the task runs, so the text travels as a copy
        // and a flag tells empty text from none.
        std::string copy = text ? *text : std::string();
        bool hasText = text != nullptr;
        PostToThread(TID_UI, [self, url, historyOffset, reload, copy, hasText]() {
            self->Navigate(url, historyOffset, reload, hasText ? &copy : nullptr);
        });
        return;
    }
    if (IsClosed()) return;
    std::string target = cef_engine::CanonicalUrl(url);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (historyOffset != 0) {
            // With history_index_ at 2, an offset of -1 picks entry 1. A step beyond either end is
            // ignored.
            int index = history_index_ + historyOffset;
            if (index < 0 || index >= static_cast<int>(history_.size())) return;
            target = history_[index];
        }
    }
    CefRefPtr<CefRequestImpl> request = new CefRequestImpl();
    request->url_ = target;
    request->transition_type_ = reload ? TT_RELOAD : (historyOffset ? TT_EXPLICIT : TT_EXPLICIT);
    request->read_only_ = true;
    CefRefPtr<CefRequestHandler> requestHandler = client_ ? client_->GetRequestHandler() : NULL;
    // Asked before any state changes, so a refused navigation leaves the running load and the
    // history as they are.
    if (requestHandler && requestHandler->OnBeforeBrowse(this, frame_.get(), request.get(), false)) return;

    RelaunchRenderProcessIfGone();
    // Reports the old load as aborted before the new one takes over loading_ and pending_url_; the
    // other way round the new load would be ended and its address reported.
    AbortLoad();  // a running load is superseded
    int64 navId = ++g_nextNavigation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // OnLoadResult and FinishLoad accept just this number from now on.
        nav_id_ = navId;
        loading_ = true;
        pending_url_ = target;
        if (historyOffset != 0) {
            history_index_ += historyOffset;
        } else if (!reload) {
            if (history_index_ >= 0 && history_index_ < static_cast<int>(history_.size()) &&
                history_[history_index_] == target) {
                // loading the current entry again keeps the history as it is
            } else {
                // A new address cuts off the forward entries. With history A, B, C and the index
                // at A, going to D leaves A, D with the index at 1.
                history_.resize(history_index_ + 1);
                history_.push_back(target);
                history_index_ = static_cast<int>(history_.size()) - 1;
            }
        }
    }
    // Sent after the history is updated, so the back and forward flags already fit the new entry.
    NotifyLoadingState(true);
    if (text) {
        // Given text is treated like a successful HTML response and takes the same path as a
        // loaded page, without visiting the IO thread.
        LoadResult result;
        result.status = 200;
        result.mimeType = "text/html";
        result.body = *text;
        OnLoadResult(navId, target, result);
        return;
    }
    CefRefPtr<CefBrowserHostImpl> self(this);
    CefRefPtr<CefFrame> frame = frame_.get();
    bool posted = PostToThread(TID_IO, [self, frame, request, navId, target]() {
        StartUrlLoad(self.get(), frame, self->client_, request, [self, navId, target](const LoadResult& result) {
            PostToThread(TID_UI, [self, navId, target, result]() { self->OnLoadResult(navId, target, result); });
        });
    });
    if (!posted) {
        // If the IO thread accepts no task, a failed result is made up so that the client still
        // gets OnLoadError and the end of the loading state.
        LoadResult failed;
        failed.error = ERR_ABORTED;
        OnLoadResult(navId, target, failed);
    }
}

// Receives the result of a main-frame load on the UI thread. An error ends the load here; a
// document replaces the old one and goes to the render process, and the load ends with FinishLoad.
void CefBrowserHostImpl::OnLoadResult(int64 navId, const std::string& url, const LoadResult& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (navId != nav_id_ || !loading_ || closed_) return;  // stopped or superseded meanwhile
    }
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : NULL;
    if (result.error != 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared before the callbacks, so that the failed load no longer counts if the client
            // calls IsLoading from them.
            loading_ = false;
        }
        if (load)
            load->OnLoadError(this, frame_.get(), static_cast<cef_errorcode_t>(result.error), ErrorText(result.error),
                              url);
        NotifyLoadingState(false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The address changes only now that a document has arrived, so after a failed load GetURL
        // still names the previous one.
        url_ = url;
        has_document_ = true;
        // Marks the document as handed over. FinishLoad expects this number, and AbortLoad
        // concludes from it that OnLoadEnd is due.
        pending_nav_ = navId;
        pending_status_ = result.status;
        pending_url_ = url;
    }
    frame_->source_ = result.body;
    CancelUrlLoads(id_, id_, kSubresourceLoad);  // the old document's resources, and its frames, go with it
    // loading_ is still true, so detaching the old frames does not announce an end of loading in
    // the middle of the new load.
    DetachAllFrames();
    if (load) load->OnLoadStart(this, frame_.get());
    SendDocument(navId, url, result, 0);
}

void CefBrowserHostImpl::FinishLoad(int64 navId) {
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both numbers must fit: pending_nav_ shows that this document was sent and not yet
        // answered, nav_id_ that no other navigation or stop came after it.
        if (navId != pending_nav_ || navId != nav_id_ || !loading_) return;
        pending_nav_ = 0;
        status = pending_status_;
        // A frame finishes only after the sub-frames its document has by now: the main frame's end waits for
        // those still loading (the last of them ends it, in EndFrameLoad).
        bool waits = false;
        for (auto& entry : subframes_) {
            // Set anew for each frame: those loading at this moment hold the main frame back,
            // while frames attached later do not.
            entry.second.main_waits = entry.second.loading;
            waits = waits || entry.second.loading;
        }
        if (waits) {
            // Keeps number and status for EndFrameLoad and leaves loading_ true, so the browser
            // still counts as loading.
            main_end_nav_ = navId;
            main_end_status_ = status;
            return;
        }
        loading_ = false;
    }
    EndMainLoad(status);
}

// Reached straight from FinishLoad or through the last awaited sub-frame. Both clear loading_
// first.
void CefBrowserHostImpl::EndMainLoad(int status) {
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : NULL;
    if (load) load->OnLoadEnd(this, frame_.get(), status);
    bool framesLoading;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read after the callback, since a sub-frame may have begun another load in the meantime.
        framesLoading = frame_loads_ > 0;
    }
    if (!framesLoading) NotifyLoadingState(false);  // otherwise the last sub-frame ends the loading state
}

// Ends the main frame's load for StopLoad and for a navigation that replaces it. The client hears
// OnLoadError, then OnLoadEnd if the document had been handed over, then the end of loading.
void CefBrowserHostImpl::AbortLoad() {
    bool wasLoading;
    bool committed;  // its document was handed to the render process
    std::string url;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasLoading = loading_;
        // True while the render process works on the document, and also while a finished document
        // waits for its sub-frames.
        committed = pending_nav_ != 0 || main_end_nav_ != 0;
        loading_ = false;
        pending_nav_ = 0;
        main_end_nav_ = 0;
        url = pending_url_;
        // Makes the number stale even when no new navigation follows, so a result still travelling
        // between threads is ignored.
        ++nav_id_;
    }
    CancelUrlLoads(id_, id_, kNavigationLoad);
    if (!wasLoading) return;
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : NULL;
    if (load) {
        load->OnLoadError(this, frame_.get(), ERR_ABORTED, ErrorText(ERR_ABORTED), url);
        // A load that failed after it committed ends too, with the error code.
        if (committed) load->OnLoadEnd(this, frame_.get(), ERR_ABORTED);
    }
    NotifyLoadingState(false);
}

// Enters the address into the history unless it is already the current entry.
void CefBrowserHostImpl::LoadURL(const std::string& url) { Navigate(url, 0, false, nullptr); }

void CefBrowserHostImpl::LoadString(const std::string& text, const std::string& url) { Navigate(url, 0, false, &text); }

bool CefBrowserHostImpl::CanGoBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Index 0 is the oldest entry, so there is nothing before it.
    return history_index_ > 0;
}
bool CefBrowserHostImpl::CanGoForward() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With three entries and the index at 2 this is 3 < 3, hence false; with the index at 1 it is
    // true.
    return history_index_ >= 0 && history_index_ + 1 < static_cast<int>(history_.size());
}
void CefBrowserHostImpl::GoBack() {
    // The address is empty because Navigate takes it from the history. It checks the range again,
    // since the index may have moved before the task reaches the UI thread.
    if (CanGoBack()) Navigate(std::string(), -1, false, nullptr);
}
void CefBrowserHostImpl::GoForward() {
    if (CanGoForward()) Navigate(std::string(), 1, false, nullptr);
}
bool CefBrowserHostImpl::IsLoading() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A browser whose main document is done still counts as loading while a sub-frame loads.
    return loading_ || frame_loads_ > 0;
}
void CefBrowserHostImpl::Reload() {
    std::string url = GetURL().ToString();
    // Does nothing before the first document has arrived. The reload flag keeps the history as it
    // is.
    if (!url.empty()) Navigate(url, 0, true, nullptr);
}
void CefBrowserHostImpl::ReloadIgnoreCache() { Reload(); }
void CefBrowserHostImpl::StopLoad() {
    CefRefPtr<CefBrowserHostImpl> self(this);
    PostToThread(TID_UI, [self]() {
        self->AbortLoad();
        // AbortLoad deals with the main frame's navigation only; this also stops the requests of
        // the sub-frames and the sub-resources.
        CancelUrlLoads(self->id_, 0, kNavigationLoad | kSubresourceLoad);  // every frame's loads; downloads go on
    });
}
bool CefBrowserHostImpl::IsSame(CefRefPtr<CefBrowser> that) { return that && that->GetIdentifier() == id_; }
bool CefBrowserHostImpl::HasDocument() {
    std::lock_guard<std::mutex> lock(mutex_);
    return has_document_;
}
CefRefPtr<CefFrame> CefBrowserHostImpl::GetMainFrame() { return frame_.get(); }
CefRefPtr<CefFrame> CefBrowserHostImpl::GetFrame(int64 identifier) {
    // Answers for the main frame without a lock, then searches the sub-frames under it.
    if (identifier == id_) return frame_.get();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subframes_.find(identifier);
    return it == subframes_.end() ? NULL : it->second.frame.get();
}
CefRefPtr<CefFrame> CefBrowserHostImpl::GetFrame(const CefString& name) {
    // The main frame has the empty name, matching the first entry that GetFrameNames returns.
    if (name.empty()) return frame_.get();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : subframes_) {
        // If several frames share a name, the first one found is returned.
        if (entry.second.frame->GetName() == name) return entry.second.frame.get();
    }
    return NULL;
}
size_t CefBrowserHostImpl::GetFrameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The 1 is the main frame, which is not kept in subframes_.
    return 1 + subframes_.size();
}
void CefBrowserHostImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    // The main frame comes first, then the sub-frames in the same order as in GetFrameNames, so
    // positions in both lists agree as long as no frame comes or goes between the calls.
    identifiers.assign(1, id_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : subframes_) identifiers.push_back(entry.first);
}
void CefBrowserHostImpl::GetFrameNames(std::vector<CefString>& names) {
    names.assign(1, CefString());
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : subframes_) names.push_back(entry.second.frame->GetName());
}
CefString CefBrowserHostImpl::GetURL() {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}
bool CefBrowserHostImpl::IsClosed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void CefBrowserHostImpl::ExecuteJavaScript(const CefString& code, const CefString& url, int line, int64 frameId) {
    WireWriter w;
    w.WStr(code);
    w.WStr(url);
    w.I32(line);
    w.I64(frameId);
    SendToRenderer(kMsgExecuteJavaScript, w.data());
}

void CefBrowserHostImpl::SelectAll() { SendToRenderer(kMsgSelectAll, std::string()); }

double CefBrowserHostImpl::GetZoomLevel() {
    // Valid on the UI thread only; elsewhere the runtime answers 0 (and stops there in a debug build).
    if (!CefCurrentlyOn(TID_UI)) {
        OutputDebugStringA("libcef: CefBrowserHost::GetZoomLevel called on a thread other than the UI thread\n");
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return zoom_;
}

void CefBrowserHostImpl::SetZoomLevel(double zoomLevel) {
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        // A call from another thread takes effect later, so reading the level straight afterwards
        // may still give the old value.
        PostToThread(TID_UI, [self, zoomLevel]() { self->SetZoomLevel(zoomLevel); });
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    zoom_ = zoomLevel;
}

void CefBrowserHostImpl::SetFocus(bool focus) {
    if (hwnd_ && focus) {
        // The window's WM_SETFOCUS tells the page.
        CefRefPtr<CefBrowserHostImpl> self(this);
        // Windows lets a thread focus only windows attached to its own message queue, so the call
        // moves to the UI thread. The window is tested again there, as it may have been destroyed
        // meanwhile.
        PostToThread(TID_UI, [self]() {
            if (self->hwnd_) ::SetFocus(self->hwnd_);
        });
        return;
    }
    // A windowless browser has no WM_SETFOCUS to rely on, and loss of focus is passed on directly
    // in either case.
    SendFocusEvent(focus);
}

void CefBrowserHostImpl::SetWindowVisibility(bool visible) {
    // Does not wait for the thread that owns the window. SW_SHOWNA shows it without activating it,
    // so the focus stays where it was.
    if (hwnd_) ShowWindowAsync(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

void CefBrowserHostImpl::WasResized() {
    CefRefPtr<CefBrowserHostImpl> self(this);
    PostToThread(TID_UI, [self]() { self->SendViewSize(); });
}

void CefBrowserHostImpl::WasHidden(bool) {}

void CefBrowserHostImpl::Invalidate(PaintElementType) {
    WireWriter w;
    // A size of -1 by -1 belongs to no real view and sets this request apart from a change of
    // size.
    w.I32(-1);
    w.I32(-1);
    SendToRenderer(kMsgViewSize, w.data());
}

// Finds the size of the view and sends it. A windowless browser asks its client and sends nothing
// if there is no render handler; otherwise the client area of the window counts.
void CefBrowserHostImpl::SendViewSize() {
    if (IsClosed()) return;
    int width = 0, height = 0;
    if (windowless_) {
        CefRefPtr<CefRenderHandler> render = client_ ? client_->GetRenderHandler() : NULL;
        if (!render) return;
        CefRect rect;
        render->GetViewRect(this, rect);
        CefScreenInfo screen;
        // Filled in beforehand, so a client that leaves the structure alone still works with
        // ordinary values.
        screen.device_scale_factor = 1.0f;
        screen.depth = 32;
        screen.depth_per_component = 8;
        render->GetScreenInfo(this, screen);
        CefRect root;
        render->GetRootScreenRect(this, root);
        // Only the view rectangle decides the size; the screen information and root rectangle do
        // not enter into it.
        width = rect.width;
        height = rect.height;
    } else if (hwnd_) {
        RECT rc;
        GetClientRect(hwnd_, &rc);
        width = rc.right - rc.left;
        height = rc.bottom - rc.top;
    }
    WireWriter w;
    w.I32(width);
    w.I32(height);
    SendToRenderer(kMsgViewSize, w.data());
}

// Takes over a painted frame: size, changed rectangles, then the pixels of the whole view.
void CefBrowserHostImpl::OnPaintFrame(const std::string& payload) {
    WireReader r(payload);
    int width = r.I32();
    int height = r.I32();
    uint32_t count = r.U32();
    std::vector<CefRect> rects;
    // The count comes from the message, so the loop also stops at the first failed read and after
    // 4096 rectangles instead of trusting it.
    for (uint32_t i = 0; i < count && r.ok() && i < 4096; ++i) {
        int x = r.I32(), y = r.I32(), w = r.I32(), h = r.I32();
        rects.push_back(CefRect(x, y, w, h));
    }
    std::string pixels = r.Str();
    if (!r.ok() || width <= 0 || height <= 0 ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return;  // a malformed frame is dropped
    }
    // Kept after the client was told, because WM_PAINT and HidePopupWidget draw from this copy
    // later.
    pixels_.assign(pixels.begin(), pixels.end());
    pixel_width_ = width;
    pixel_height_ = height;
    if (windowless_) {
        CefRefPtr<CefRenderHandler> render = client_ ? client_->GetRenderHandler() : NULL;
        if (render) render->OnPaint(this, PET_VIEW, rects, pixels_.data(), width, height);
    } else if (hwnd_) {
        // Asks for a WM_PAINT without erasing the background first, as the frame covers what was
        // there and erasing would flicker.
        InvalidateRect(hwnd_, NULL, FALSE);
    }
}

void CefBrowserHostImpl::ShowPopupWidget(const CefRect& rect, uint32_t colour) {
    CefRefPtr<CefRenderHandler> render = windowless_ && client_ ? client_->GetRenderHandler() : NULL;
    if (!render || rect.width <= 0 || rect.height <= 0) return;
    // The order is show, size, paint: the client knows where the widget lies before its pixels
    // arrive.
    render->OnPopupShow(this, true);
    render->OnPopupSize(this, rect);
    std::vector<uint32_t> pixels(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height), colour);
    // The changed area is given relative to the widget, so it starts at 0, 0 wherever the widget
    // stands in the view.
    std::vector<CefRect> dirty(1, CefRect(0, 0, rect.width, rect.height));
    render->OnPaint(this, PET_POPUP, dirty, pixels.data(), rect.width, rect.height);
}

void CefBrowserHostImpl::HidePopupWidget() {
    CefRefPtr<CefRenderHandler> render = windowless_ && client_ ? client_->GetRenderHandler() : NULL;
    if (!render) return;
    render->OnPopupShow(this, false);
    // Before the first frame there is nothing stored to draw.
    if (pixel_width_ <= 0 || pixel_height_ <= 0) return;
    std::vector<CefRect> dirty(1, CefRect(0, 0, pixel_width_, pixel_height_));
    // Hiding uncovers part of the view, and the last full frame is sent again so that the client
    // can restore it.
    render->OnPaint(this, PET_VIEW, dirty, pixels_.data(), pixel_width_, pixel_height_);
}

namespace {
// The common beginning of the mouse messages. Each sender appends its own fields after it, so the
// order here is part of the message format.
void WriteMouse(WireWriter& w, const CefMouseEvent& e) {
    w.I32(e.x);
    w.I32(e.y);
    w.U32(e.modifiers);
}
}  // namespace

void CefBrowserHostImpl::SendKeyEvent(const CefKeyEvent& event) {
    WireWriter w;
    w.I32(event.type);
    w.U32(event.modifiers);
    w.I32(event.windows_key_code);
    w.I32(event.native_key_code);
    w.U32(event.is_system_key ? 1 : 0);
    // Narrowed to 16 unsigned bits first, so the wider field holds the bare character code without
    // sign bits.
    w.U32(static_cast<uint16_t>(event.character));
    w.U32(static_cast<uint16_t>(event.unmodified_character));
    SendToRenderer(kMsgKey, w.data());
}

void CefBrowserHostImpl::SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouseUp,
                                             int clickCount) {
    WireWriter w;
    WriteMouse(w, event);
    w.I32(type);
    w.U32(mouseUp ? 1 : 0);
    w.I32(clickCount);
    SendToRenderer(kMsgMouseClick, w.data());
    // The menu follows the release of the right button. The page's message is sent first, then the
    // menu is shown from the UI thread whichever thread called.
    if (type == MBT_RIGHT && mouseUp) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        int x = event.x, y = event.y;
        PostToThread(TID_UI, [self, x, y]() { self->ShowContextMenu(x, y); });
    }
}

void CefBrowserHostImpl::SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) {
    WireWriter w;
    WriteMouse(w, event);
    w.U32(mouseLeave ? 1 : 0);
    SendToRenderer(kMsgMouseMove, w.data());
}

void CefBrowserHostImpl::SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) {
    WireWriter w;
    WriteMouse(w, event);
    w.I32(deltaX);
    w.I32(deltaY);
    SendToRenderer(kMsgMouseWheel, w.data());
}

void CefBrowserHostImpl::SendFocusEvent(bool setFocus) {
    WireWriter w;
    w.U32(setFocus ? 1 : 0);
    SendToRenderer(kMsgFocus, w.data());
}

void CefBrowserHostImpl::SendCaptureLostEvent() { SendToRenderer(kMsgCaptureLost, std::string()); }

// Asks the client whether a page may open a window and creates it if so. OnBeforePopup is called
// on the IO thread, hence the hop there, and the browser is created back on the UI thread.
void CefBrowserHostImpl::RequestPopup(const std::string& url, const std::string& targetName, int64 opener,
                                      const CefPopupFeatures& features) {
    if (!CefCurrentlyOn(TID_IO)) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        // Copying through the traits leaves out additionalFeatures, so the task does not carry a
        // pointer to somebody else's list.
        CefPopupFeatures copy(features);
        PostToThread(TID_IO,
                     [self, url, targetName, opener, copy]() { self->RequestPopup(url, targetName, opener, copy); });
        return;
    }
    if (IsClosed()) return;
    // The frame that opened it; a frame that went meanwhile opens nothing.
    CefRefPtr<CefFrame> frame = opener == 0 ? GetMainFrame() : GetFrame(opener);
    if (!frame) return;
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client_ ? client_->GetLifeSpanHandler() : NULL;
    // A top-level window of its own, owned by no window, placed and sized as the page asked where it did.
    CefWindowInfo windowInfo;
    windowInfo.SetAsPopup(NULL, CefString());
    // SetAsPopup left the four values at CW_USEDEFAULT. If the page asked for a width of 300
    // alone, the width becomes 300 and Windows chooses the rest.
    if (features.xSet) windowInfo.x = features.x;
    if (features.ySet) windowInfo.y = features.y;
    if (features.widthSet) windowInfo.width = features.width;
    if (features.heightSet) windowInfo.height = features.height;
    // Features that hide a bar or forbid resizing ask for a pop-up window rather than a tab.
    const bool asPopup = !features.toolBarVisible || !features.statusBarVisible || !features.scrollbarsVisible ||
                         !features.menuBarVisible || !features.resizable;
    const cef_window_open_disposition_t disposition = asPopup ? WOD_NEW_POPUP : WOD_NEW_FOREGROUND_TAB;
    // The client may replace these values in OnBeforePopup. Unless it does, the pop-up shares the
    // opener's client and starts with a copy of its settings.
    CefRefPtr<CefClient> popupClient = client_;
    CefBrowserSettings popupSettings(settings_);
    bool noJavascriptAccess = false;
    HWND owner = hwnd_ ? hwnd_ : info_.parent_window;  // the opener's window, as GetOpenerWindowHandle tells
    if (lifeSpan && lifeSpan->OnBeforePopup(this, frame, url, targetName, disposition, true, features, windowInfo,
                                            popupClient, popupSettings, &noJavascriptAccess)) {
        return;  // cancelled
    }
    // Shared pointers let the task be copied without duplicating the structures and their strings.
    auto info = std::make_shared<CefWindowInfo>(windowInfo);
    auto settings = std::make_shared<CefBrowserSettings>(popupSettings);
    PostToThread(TID_UI, [info, popupClient, url, settings, owner]() {
        Create(*info, popupClient, url, *settings, true, owner);
    });
}

void CefBrowserHostImpl::ShowContextMenu(int x, int y) {
    if (IsClosed()) return;
    CefRefPtr<CefContextMenuHandler> handler = client_ ? client_->GetContextMenuHandler() : NULL;
    CefRefPtr<CefMenuModelImpl> model = new CefMenuModelImpl();
    model->AddItem(MENU_ID_BACK, "&Back");
    // Back and forward follow the history, so the client receives a model that already fits the
    // current page.
    model->SetEnabled(MENU_ID_BACK, CanGoBack());
    model->AddItem(MENU_ID_FORWARD, "&Forward");
    model->SetEnabled(MENU_ID_FORWARD, CanGoForward());
    model->AddSeparator();
    model->AddItem(MENU_ID_PRINT, "&Print...");
    model->AddItem(MENU_ID_VIEW_SOURCE, "View s&ource");
    CefRefPtr<CefContextMenuParamsImpl> params = new CefContextMenuParamsImpl(x, y, GetURL());
    if (!handler) return;
    handler->OnBeforeContextMenu(this, frame_.get(), params.get(), model.get());
    // The stand-in shows no native menu window: a client that does not run the menu itself sees it dismissed.
    handler->OnContextMenuDismissed(this, frame_.get());
}

// Loads the target on the IO thread, then hands the complete body to a DownloadState on the UI
// thread, which asks the client where to put it.
void CefBrowserHostImpl::StartDownload(const CefString& url) {
    CefRefPtr<CefBrowserHostImpl> self(this);
    std::string target = url.ToString();
    PostToThread(TID_IO, [self, target]() {
        CefRefPtr<CefRequestImpl> request = new CefRequestImpl();
        request->url_ = target;
        request->resource_type_ = RT_SUB_RESOURCE;
        StartUrlLoad(self.get(), self->GetMainFrame(), self->client_, request,
                     [self, target](const LoadResult& result) {
                         // A download that could not be loaded ends here, before the client has
                         // been asked anything.
                         if (result.error != 0) return;
                         PostToThread(TID_UI, [self, target, result]() {
                             CefRefPtr<DownloadState> state = new DownloadState(self, self->client_, target, result);
                             state->Begin();
                         });
                     });
    });
}

// Closing moves close_state_ from kCloseNone to kClosePending while the client is asked, and to
// kCloseAccepted once the close is settled. A browser with a window is then closed by way of
// WM_CLOSE and WM_DESTROY, which lead back here.
void CefBrowserHostImpl::CloseBrowser(bool force_close) {
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CefBrowserHostImpl> self(this);
        PostToThread(TID_UI, [self, force_close]() { self->CloseBrowser(force_close); });
        return;
    }
    if (IsClosed()) return;
    // A close under way is not asked for again while the window exists; a forced request makes it final.
    if (close_state_ != kCloseNone && (windowless_ || !window_destroyed_)) {
        // A forced request during the question settles it, so a following WM_CLOSE is let through
        // without asking again.
        if (force_close && close_state_ == kClosePending) close_state_ = kCloseAccepted;
        return;
    }
    // Left alone if the window is already destroyed and a close was under way; CloseContents then
    // goes on to finish it.
    if (close_state_ == kCloseNone) close_state_ = force_close ? kCloseAccepted : kClosePending;
    CloseContents();
}

void CefBrowserHostImpl::CloseContents() {
    CefRefPtr<CefBrowserHostImpl> self(this);
    const bool hasWindow = !windowless_ && !window_destroyed_ && hwnd_ != NULL;
    // Without a life-span handler nobody objects, and the close goes ahead.
    bool close = true;
    // The client is asked while the browser's window exists (forced or not), and always for a windowless one.
    if (windowless_ || hasWindow) {
        CefRefPtr<CefLifeSpanHandler> lifeSpan = client_ ? client_->GetLifeSpanHandler() : NULL;
        // DoClose returning true means the client takes care of the closing itself, hence the
        // negation.
        if (lifeSpan) close = !lifeSpan->DoClose(this);
    }
    if (IsClosed()) return;  // the client destroyed the window meanwhile, and the browser with it
    if (!close) {
        // Back to the start, so a later WM_CLOSE or CloseBrowser asks the client again.
        close_state_ = kCloseNone;  // the client closes the window in its own way
        return;
    }
    // Set before WM_CLOSE is posted, because WndProc lets that message through to the default
    // handling only in this state.
    close_state_ = kCloseAccepted;
    if (!windowless_ && !window_destroyed_ && hwnd_) {
        // The browser goes with its window: the top-level window that holds it is asked to close.
        PostMessageW(GetAncestor(hwnd_, GA_ROOT), WM_CLOSE, 0, 0);
        // The rest follows from the window: its WM_DESTROY calls CloseBrowser, which comes back
        // here without a window and reaches FinishClose.
        return;
    }
    FinishClose();
}

void CefBrowserHostImpl::FinishClose() { Destroy(false); }

void CefBrowserHostImpl::DestroyAtShutdown() { Destroy(true); }

// The order is deliberate: say goodbye, mark as closed, cancel requests, remove the window, tell
// the client, then give up the pipe and the frames. At shutdown the pipe and its thread are
// finished before this returns; otherwise a helper thread does it.
void CefBrowserHostImpl::Destroy(bool atShutdown) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The browser can be closed from several directions, and this lets the work run once.
        if (closed_) return;
        loading_ = false;
        pending_nav_ = 0;
    }
    // A closing browser says goodbye to its render process; at shutdown the process just loses its pipe.
    if (!atShutdown) SendToRenderer(kMsgCloseBrowser, std::string());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set after the goodbye message; from now on results, renderer messages and navigations
        // are turned away by IsClosed.
        closed_ = true;
    }
    CancelUrlLoads(id_, 0, kAnyLoad);
    HWND hwnd = hwnd_;
    if (hwnd) {
        // Cleared before DestroyWindow, which sends WM_DESTROY at once: without the pointer
        // WndProc gives it default handling instead of starting another close.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // At shutdown the window stays with the UI thread, which ends and takes it along.
        if (!atShutdown) DestroyWindow(hwnd);
    }
    // RemoveBrowser may drop the last other reference, and the object is still needed below.
    CefRefPtr<CefBrowserHostImpl> self(this);
    RemoveBrowser(this);  // no longer open once the client hears OnBeforeClose
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client_ ? client_->GetLifeSpanHandler() : NULL;
    if (lifeSpan) lifeSpan->OnBeforeClose(this);
    // Closing the pipe ends the render process; the launcher thread finishes with it (joined here at shutdown,
    // which leaves no thread behind).
    std::unique_ptr<PipeChannel> pipe;
    {
        std::lock_guard<std::mutex> lock(pipe_mutex_);
        // Stops further sends and makes a later OnRendererGone return early, so the client is not
        // told of a terminated process after OnBeforeClose.
        renderer_gone_ = true;
        queued_.clear();
        held_messages_.clear();
        pipe = std::move(pipe_);
    }
    std::thread launcher = std::move(launcher_);
    auto release = [launcher = std::move(launcher), pipe = std::move(pipe)]() mutable {
        // Closing comes first, as it ends what the launcher waits for; joining before that could
        // wait for the whole timeout. The pipe is destroyed last, when its other user has
        // finished.
        if (pipe) pipe->Close();
        if (launcher.joinable()) launcher.join();
        pipe.reset();
    };
    if (atShutdown)
        release();
    else
        std::thread([self, release = std::move(release)]() mutable { release(); }).detach();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The client may still hold these frames, so they are detached from the browser and not
        // just removed from the map.
        for (auto& entry : subframes_) entry.second.frame->Detach();
        subframes_.clear();
        frame_loads_ = 0;
    }
    frame_->Detach();
}

LRESULT CALLBACK CefBrowserHostImpl::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // NULL while the window is being created and after it was given up, and then Windows handles
    // the message.
    CefBrowserHostImpl* self = reinterpret_cast<CefBrowserHostImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // An exception must not pass through the Windows code that calls this function; one caught
    // here ends in the default handling below.
    try {
        switch (msg) {
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                // Draws the last frame received; until there is one, the area is filled with
                // white.
                if (!self->pixels_.empty()) {
                    BITMAPINFO bi = {};
                    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
                    bi.bmiHeader.biWidth = self->pixel_width_;
                    // A negative height tells Windows that the rows run from top to bottom; a
                    // positive one would show the frame upside down.
                    bi.bmiHeader.biHeight = -self->pixel_height_;
                    bi.bmiHeader.biPlanes = 1;
                    bi.bmiHeader.biBitCount = 32;
                    bi.bmiHeader.biCompression = BI_RGB;
                    SetDIBitsToDevice(dc, 0, 0, self->pixel_width_, self->pixel_height_, 0, 0, 0, self->pixel_height_,
                                      self->pixels_.data(), &bi, DIB_RGB_COLORS);
                } else {
                    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                }
                EndPaint(hwnd, &ps);
                return 0;
            }
            case WM_SIZE:
                self->SendViewSize();
                return 0;
            case WM_CONTEXTMENU: {
                // Screen coordinates can be negative on a monitor left of or above the main one,
                // so the halves are read as signed numbers: 0xFFF6 is -10 and not 65526.
                POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                ScreenToClient(hwnd, &pt);
                self->ShowContextMenu(pt.x, pt.y);
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
            // WM_RBUTTONUP has no case here, because the default handling answers it with
            // WM_CONTEXTMENU, which opens the menu above.
            case WM_RBUTTONDOWN: {
                CefMouseEvent e;
                e.x = static_cast<short>(LOWORD(lParam));
                e.y = static_cast<short>(HIWORD(lParam));
                bool up = msg == WM_LBUTTONUP || msg == WM_MBUTTONUP;
                MouseButtonType button = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) ? MBT_LEFT
                                         : (msg == WM_RBUTTONDOWN)                      ? MBT_RIGHT
                                                                                        : MBT_MIDDLE;
                if (!up) {
                    ::SetFocus(hwnd);
                    // With the mouse captured, the release reaches this window even if it happens
                    // outside, so the page does not miss it.
                    SetCapture(hwnd);
                }
                if (up) ReleaseCapture();
                WireWriter w;
                WriteMouse(w, e);
                w.I32(button);
                w.U32(up ? 1 : 0);
                w.I32(1);
                self->SendToRenderer(kMsgMouseClick, w.data());
                return 0;
            }
            case WM_MOUSEMOVE: {
                CefMouseEvent e;
                e.x = static_cast<short>(LOWORD(lParam));
                e.y = static_cast<short>(HIWORD(lParam));
                if (wParam & MK_LBUTTON) e.modifiers |= EVENTFLAG_LEFT_MOUSE_BUTTON;
                WireWriter w;
                WriteMouse(w, e);
                w.U32(0);
                self->SendToRenderer(kMsgMouseMove, w.data());
                return 0;
            }
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_CHAR:
            case WM_SYSCHAR: {
                CefKeyEvent e;
                // Key presses and the characters they produce arrive as separate messages:
                // WM_KEYDOWN gives a raw key, WM_CHAR the typed character.
                e.type = (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN
                         : (msg == WM_KEYUP || msg == WM_SYSKEYUP)   ? KEYEVENT_KEYUP
                                                                     : KEYEVENT_CHAR;
                e.windows_key_code = static_cast<int>(wParam);
                e.native_key_code = static_cast<int>(lParam);
                e.is_system_key = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
                // The high bit tells whether the key is down; the low bit is the toggle state and
                // is masked out.
                if (GetKeyState(VK_SHIFT) & 0x8000) e.modifiers |= EVENTFLAG_SHIFT_DOWN;
                if (GetKeyState(VK_CONTROL) & 0x8000) e.modifiers |= EVENTFLAG_CONTROL_DOWN;
                if (GetKeyState(VK_MENU) & 0x8000) e.modifiers |= EVENTFLAG_ALT_DOWN;
                // For WM_CHAR wParam holds a character and not a key code, so the character fields
                // are filled for this type alone.
                if (e.type == KEYEVENT_CHAR) e.character = e.unmodified_character = static_cast<char16>(wParam);
                self->SendKeyEvent(e);
                if (e.is_system_key) break;  // system keys (Alt+F4 and the like) keep their default handling
                return 0;
            }
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                self->SendFocusEvent(msg == WM_SETFOCUS);
                return 0;
            case WM_CAPTURECHANGED:
                // lParam names the window that gains the capture. If it is this one, nothing was
                // lost.
                if (reinterpret_cast<HWND>(lParam) != hwnd) self->SendCaptureLostEvent();
                return 0;
            case WM_CLOSE: {
                // Closing the window closes the browser: the client is asked first (DoClose), and the window goes
                // only once the close is accepted.
                if (self->close_state_ == kCloseAccepted) break;
                if (self->close_state_ == kCloseNone) {
                    // The close can release the last reference to the browser, so one is held
                    // until the call has returned.
                    CefRefPtr<CefBrowserHostImpl> keep(self);
                    keep->CloseBrowser(false);
                }
                // Returning 0 keeps the default handling from destroying the window while the
                // client has not agreed.
                return 0;
            }
            case WM_DESTROY: {
                // The window went (closed, or with its parent): the browser is destroyed without asking its client.
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                self->hwnd_ = NULL;
                // Lets CloseBrowser go past its test for a close under way. hwnd_ is cleared as
                // well, so neither CloseContents nor Destroy touches the window that is going.
                self->window_destroyed_ = true;
                CefRefPtr<CefBrowserHostImpl> keep(self);
                keep->CloseBrowser(true);
                return 0;
            }
            default:
                break;
        }
    } catch (...) {
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace cef_stand_in

extern "C" {

// Returns the number of Save As dialogs asked for and, if wanted, the last path offered. lastPath
// may be NULL when only the number matters.
int cef_testing_download_dialogs(wchar_t* lastPath, int size) {
    std::lock_guard<std::mutex> lock(cef_stand_in::g_downloadDialogMutex);
    if (lastPath && size > 0) {
        lastPath[0] = 0;
        const std::wstring& path = cef_stand_in::g_lastDownloadDialogPath;
        // The path is copied only if it fits with its terminator: a buffer of 10 takes up to 9
        // characters. A longer path leaves the empty string written above and is not cut short.
        if (path.size() < static_cast<size_t>(size)) wcscpy(lastPath, path.c_str());
    }
    return cef_stand_in::g_downloadDialogs;
}

}  // extern "C"
