// The browser process of the runtime: start-up, browsers with real render processes, loading, process
// messages, closing, shutdown, cookies, pop-ups, context menus and downloads. The fixture is the client:
// it records every callback with the thread it came on, and tests wait for the records they expect.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_display_handler.h"
#include "include/wrapper/cef_closure_task.h"
#include "testing/cef_testing.h"

namespace {

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

// Thread-safe event log with bounded waits.
class EventLog {
public:
    void Add(const std::string& e) { Add({e}); }
    // Entries that belong together go in at once: a test that waits for the first and then clears the log never
    // keeps the rest.
    void Add(std::initializer_list<std::string> entries) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.insert(events_.end(), entries);
        cv_.notify_all();
    }
    // Waits for an event while pumping this thread's messages: the test thread owns the parent window,
    // and the runtime's UI thread talks to it synchronously when it creates the browser's child window.
    bool WaitFor(const std::string& e, int ms = 20000) {
        ULONGLONG deadline = GetTickCount64() + ms;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            std::unique_lock<std::mutex> lock(mutex_);
            bool found = cv_.wait_for(lock, std::chrono::milliseconds(10), [&] {
                for (const auto& x : events_) {
                    if (x == e) return true;
                }
                return false;
            });
            if (found) return true;
            if (GetTickCount64() >= deadline) return false;
        }
    }
    std::vector<std::string> All() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

EventLog g_log;

// Waits (serving this thread's messages, at most 10 s) until the window no longer exists.
bool WindowGoes(HWND hwnd) {
    for (int i = 0; i < 1000 && IsWindow(hwnd); ++i) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    return !IsWindow(hwnd);
}

std::string OnUi() { return CefCurrentlyOn(TID_UI) ? "" : "[not on UI]"; }
std::string OnIo() { return CefCurrentlyOn(TID_IO) ? "" : "[not on IO]"; }

class TestApp : public CefApp, public CefBrowserProcessHandler {
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() OVERRIDE { return this; }
    void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> command_line) OVERRIDE {
        g_log.Add("app:OnBeforeCommandLineProcessing" + type.ToString());
        command_line->AppendSwitch("disable-gpu");
    }
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar>) OVERRIDE { g_log.Add("app:OnRegisterCustomSchemes"); }
    void OnContextInitialized() OVERRIDE { g_log.Add("app:OnContextInitialized" + OnUi()); }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) OVERRIDE {
        command_line->AppendSwitchWithValue("test-switch", "42");
        g_log.Add("app:OnBeforeChildProcessLaunch" + OnUi());  // a render process: on the UI thread
    }
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) OVERRIDE {
        extra_info->SetString(0, "extra");
        g_log.Add(std::string("app:OnRenderProcessThreadCreated") + (CefCurrentlyOn(TID_IO) ? "" : "[not on IO]"));
    }

private:
    IMPLEMENT_REFCOUNTING(TestApp);
};

// Serves "http://handled.test/..." from memory, delivering the body in two pieces with a pause between.
class MemoryResourceHandler : public CefResourceHandler {
public:
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) OVERRIDE {
        g_log.Add("handler:ProcessRequest" + OnIo());
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) OVERRIDE {
        g_log.Add("handler:GetResponseHeaders" + OnIo());
        response->SetStatus(203);
        response->SetMimeType("text/html");
        length = -1;
    }
    bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) OVERRIDE {
        g_log.Add("handler:ReadResponse" + OnIo());
        bytes_read = 0;
        if (step_ == 0) {
            step_ = 1;
            callback_ = callback;
            // Data "arrives later": answer on another thread.
            CefRefPtr<CefCallback> cb = callback;
            std::thread([cb]() { cb->Continue(); }).detach();
            return true;
        }
        if (step_ == 1) {
            const char body[] = "window.open('http://from-script.test/');";
            int n = static_cast<int>(sizeof(body) - 1);
            if (n > bytes_to_read) n = bytes_to_read;
            memcpy(out, body, n);
            bytes_read = n;
            step_ = 2;
            return true;
        }
        return false;
    }
    void Cancel() OVERRIDE {}

private:
    int step_ = 0;
    CefRefPtr<CefCallback> callback_;
    IMPLEMENT_REFCOUNTING(MemoryResourceHandler);
};

// Serves "http://held.test/<name>.js" with a script that opens "http://<name>.test/", once the test lets the
// request answer (Answer); until then the request waits.
class HeldResourceHandler : public CefResourceHandler {
public:
    explicit HeldResourceHandler(const std::string& url) : url_(url) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) OVERRIDE {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Held()[url_] = callback;
        }
        g_log.Add("held:" + url_);
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) OVERRIDE {
        response->SetStatus(200);
        response->SetMimeType("application/javascript");
        length = -1;
    }
    bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback>) OVERRIDE {
        bytes_read = 0;
        if (sent_) return false;
        const std::string name = url_.substr(url_.rfind('/') + 1, url_.rfind('.') - url_.rfind('/') - 1);
        const std::string body = "window.open('http://" + name + ".test/');";
        bytes_read = std::min<int>(bytes_to_read, static_cast<int>(body.size()));
        memcpy(out, body.data(), bytes_read);
        sent_ = true;
        return true;
    }
    void Cancel() OVERRIDE {}
    // Lets the held request for url answer; false when none waits.
    static bool Answer(const std::string& url) {
        CefRefPtr<CefCallback> callback;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            callback = Held()[url];
            Held().erase(url);
        }
        if (callback) callback->Continue();
        return callback != nullptr;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<std::string, CefRefPtr<CefCallback>>& Held() {
        static std::map<std::string, CefRefPtr<CefCallback>> held;
        return held;
    }
    std::string url_;
    bool sent_ = false;
    IMPLEMENT_REFCOUNTING(HeldResourceHandler);
};

// Serves "http://cookies.test/..." and logs, as "cookie:...", each cookie it is asked about and the request's
// Cookie header; it refuses to send the cookie "refused" and to store the cookie "dropped" of its response, which
// sets "kept" and "dropped".
class CookieResourceHandler : public CefResourceHandler {
public:
    bool CanGetCookie(const CefCookie& cookie) OVERRIDE {
        const std::string name = CefString(&cookie.name).ToString();
        g_log.Add("cookie:get " + name + "=" + CefString(&cookie.value).ToString() + OnIo());
        return name != "refused";
    }
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) OVERRIDE {
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        auto cookie = headers.find("Cookie");
        g_log.Add("cookie:request " + (cookie == headers.end() ? std::string("-") : cookie->second.ToString()) +
                  OnIo());
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) OVERRIDE {
        response->SetStatus(200);
        response->SetMimeType("text/html");
        CefResponse::HeaderMap headers;
        headers.insert(std::make_pair("Set-Cookie", "kept=3; Path=/"));
        headers.insert(std::make_pair("Set-Cookie", "dropped=4; Path=/"));
        headers.insert(std::make_pair("Set-Cookie", "foreign=5; Domain=other.test"));  // never stored: not our host
        response->SetHeaderMap(headers);
        length = -1;
    }
    bool CanSetCookie(const CefCookie& cookie) OVERRIDE {
        const std::string name = CefString(&cookie.name).ToString();
        g_log.Add("cookie:set " + name + "@" + CefString(&cookie.domain).ToString() +
                  CefString(&cookie.path).ToString() + OnIo());
        return name != "dropped";
    }
    bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback>) OVERRIDE {
        bytes_read = 0;
        if (sent_ || bytes_to_read < 4) return false;
        memcpy(out, "<p>", 3);
        bytes_read = 3;
        sent_ = true;
        return true;
    }
    void Cancel() OVERRIDE { g_log.Add("cookie:cancel"); }

private:
    bool sent_ = false;
    IMPLEMENT_REFCOUNTING(CookieResourceHandler);
};

// Serves "http://cancel.test/<name>" and logs each call as "cancel-test:<call>"; the request waits, until
// GoOn, in ProcessRequest for a name starting with "process" and in its first ReadResponse otherwise.
class CancelResourceHandler : public CefResourceHandler {
public:
    explicit CancelResourceHandler(const std::string& url)
        : in_process_(url.compare(0, 26, "http://cancel.test/process") == 0) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) OVERRIDE {
        g_log.Add("cancel-test:process" + OnIo());
        if (in_process_)
            Hold(callback);
        else
            callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) OVERRIDE {
        g_log.Add("cancel-test:headers" + OnIo());
        response->SetStatus(200);
        response->SetMimeType("text/html");
        length = -1;
    }
    bool ReadResponse(void*, int, int& bytes_read, CefRefPtr<CefCallback> callback) OVERRIDE {
        g_log.Add("cancel-test:read" + OnIo());
        bytes_read = 0;
        if (read_) return false;
        read_ = true;
        Hold(callback);
        return true;
    }
    void Cancel() OVERRIDE { g_log.Add("cancel-test:cancel" + OnIo()); }
    // Lets the waiting request go on, as its handler would once its data came.
    static void GoOn() {
        CefRefPtr<CefCallback> callback;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            callback.swap(Held());
        }
        if (callback) callback->Continue();
    }

private:
    static void Hold(CefRefPtr<CefCallback> callback) {
        std::lock_guard<std::mutex> lock(Mutex());
        Held() = callback;
        g_log.Add("cancel-test:waits");
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static CefRefPtr<CefCallback>& Held() {
        static CefRefPtr<CefCallback> held;
        return held;
    }
    const bool in_process_;
    bool read_ = false;
    IMPLEMENT_REFCOUNTING(CancelResourceHandler);
};

class TestClient : public CefClient,
                   public CefDisplayHandler,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefRequestHandler,
                   public CefContextMenuHandler,
                   public CefDownloadHandler {
public:
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() OVERRIDE { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() OVERRIDE { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() OVERRIDE { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() OVERRIDE { return this; }
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() OVERRIDE { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() OVERRIDE { return this; }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) OVERRIDE {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        g_log.Add("message:" + message->GetName().ToString() + (source == PID_RENDERER ? "" : "[wrong source]") +
                  OnUi());
        return true;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) OVERRIDE {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            browsers_.push_back(browser);
        }
        g_log.Add(std::string("OnAfterCreated") + (browser->IsPopup() ? ":popup" : "") + OnUi());
    }
    bool DoClose(CefRefPtr<CefBrowser>) OVERRIDE {
        g_log.Add("DoClose" + OnUi());
        return keepOnDoClose_;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) OVERRIDE {
        NoteIfClosed(browser, "OnBeforeClose");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_.push_back(browser->GetIdentifier());
        }
        g_log.Add("OnBeforeClose" + OnUi());
        HWND probe = probeWindow_;
        if (probe) {
            // Does the thread that owns the probe serve its messages meanwhile?
            DWORD_PTR result = 0;
            bool served = SendMessageTimeoutW(probe, WM_NULL, 0, 0, SMTO_BLOCK, 500, &result) != 0;
            g_log.Add(served ? "probe:served" : "probe:not served");
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
            if ((*it)->IsSame(browser)) {
                browsers_.erase(it);
                break;
            }
        }
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) OVERRIDE {
        g_log.Add("console:" + message.ToString() + OnUi());
        return false;
    }
    // Each pop-up request is also logged as "popup-window:<frame>:<disposition>:<owner>:<style>:<x>,<y>,<w>,<h>",
    // the window information as the runtime offers it (the default position and size show as "D").
    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& target_url, const CefString&,
                       CefLifeSpanHandler::WindowOpenDisposition disposition, bool, const CefPopupFeatures&,
                       CefWindowInfo& windowInfo, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) OVERRIDE {
        // Decided before it is logged: a test that changes the policy once it sees this entry changes it for the
        // next pop-up only.
        const bool cancel = cancelPopups_;
        auto number = [](int v) { return v == static_cast<int>(CW_USEDEFAULT) ? std::string("D") : std::to_string(v); };
        char style[16];
        snprintf(style, sizeof(style), "%lx", static_cast<unsigned long>(windowInfo.style));
        g_log.Add({"OnBeforePopup:" + target_url.ToString() + OnIo(),
                   "popup-window:" + FrameKind(frame) + ":" + std::to_string(disposition) + ":" +
                       (windowInfo.parent_window ? "owned" : "unowned") + ":" + style + ":" + number(windowInfo.x) +
                       "," + number(windowInfo.y) + "," + number(windowInfo.width) + "," + number(windowInfo.height)});
        if (!windowedPopups_) windowInfo.SetAsWindowless(NULL, false);  // no top-level window unless asked for
        return cancel;
    }
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool, bool) OVERRIDE {
        NoteIfClosed(browser, "OnLoadingStateChange");
        g_log.Add(std::string("loading:") + (isLoading ? "1" : "0") + OnUi());
    }
    // Main-frame events as "start", "end:<status>", "error:<code>"; every frame's also as "frame-..." with
    // "main" or "sub:<name>".
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) OVERRIDE {
        NoteIfClosed(browser, "OnLoadStart");
        if (frame->IsMain()) g_log.Add("start" + OnUi());
        g_log.Add("frame-start:" + FrameKind(frame) + OnUi());
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) OVERRIDE {
        NoteIfClosed(browser, "OnLoadEnd");
        if (frame->IsMain()) g_log.Add("end:" + std::to_string(status) + OnUi());
        g_log.Add("frame-end:" + FrameKind(frame) + ":" + std::to_string(status) + OnUi());
    }
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString&,
                     const CefString&) OVERRIDE {
        NoteIfClosed(browser, "OnLoadError");
        if (frame->IsMain()) g_log.Add("error:" + std::to_string(code) + OnUi());
        g_log.Add("frame-error:" + FrameKind(frame) + ":" + std::to_string(code) + OnUi());
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) OVERRIDE {
        g_log.Add("terminated:" + std::to_string(status) + OnUi());
    }
    static std::string FrameKind(CefRefPtr<CefFrame> frame) {
        return frame->IsMain() ? "main" : "sub:" + frame->GetName().ToString();
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                        bool) OVERRIDE {
        NoteIfClosed(browser, "OnBeforeBrowse");
        std::string url = request->GetURL().ToString();
        g_log.Add("url:browse " + url);
        g_log.Add("browse" + OnUi());
        return url.find("blocked") != std::string::npos;
    }
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefRequest> request) OVERRIDE {
        NoteIfClosed(browser, "GetResourceHandler");
        if (!CefCurrentlyOn(TID_IO)) g_log.Add("GetResourceHandler[not on IO]");
        const std::string url = request->GetURL().ToString();
        g_log.Add("url:resource " + url);
        if (url.find("http://handled.test/") == 0) return new MemoryResourceHandler();
        if (url.find("http://cookies.test/") == 0) return new CookieResourceHandler();
        if (url.find("http://cancel.test/") == 0) return new CancelResourceHandler(url);
        if (url.find("http://held.test/") == 0) return new HeldResourceHandler(url);
        return NULL;
    }
    void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                             CefRefPtr<CefMenuModel> model) OVERRIDE {
        g_log.Add("menu:" + std::to_string(params->GetXCoord()) + "," + std::to_string(params->GetYCoord()) + ":" +
                  std::to_string(model->GetCount() > 0) + OnUi());
        model->Clear();
    }
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                          const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) OVERRIDE {
        NoteIfClosed(browser, "OnBeforeDownload");
        g_log.Add("download:" + suggested_name.ToString() + ":" + std::to_string(item->GetTotalBytes()) + OnUi());
        callback->Continue(downloadPath_, downloadDialog_);
    }
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback>) OVERRIDE {
        NoteIfClosed(browser, "OnDownloadUpdated");
        if (item->IsComplete()) g_log.Add("download:complete" + OnUi());
    }

    CefRefPtr<CefBrowser> Browser(size_t i = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < browsers_.size() ? browsers_[i] : NULL;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        browsers_.clear();
    }
    CefRefPtr<CefProcessMessage> Message(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& m : messages_) {
            if (m->GetName().ToString() == name) return m;
        }
        return NULL;
    }
    std::vector<CefRefPtr<CefProcessMessage>> Messages(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<CefRefPtr<CefProcessMessage>> out;
        for (auto& m : messages_) {
            if (m->GetName().ToString() == name) out.push_back(m);
        }
        return out;
    }
    CefRefPtr<CefProcessMessage> LastMessage(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if ((*it)->GetName().ToString() == name) return *it;
        }
        return NULL;
    }
    void ForgetMessages() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    // A callback for a browser after its OnBeforeClose is logged as "late:<callback>".
    void NoteIfClosed(CefRefPtr<CefBrowser> browser, const char* callback) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int id : closed_) {
            if (browser && id == browser->GetIdentifier()) g_log.Add(std::string("late:") + callback);
        }
    }
    std::atomic<bool> cancelPopups_{false};
    std::atomic<bool> windowedPopups_{false};  // pop-ups keep the window information the runtime offers
    std::atomic<bool> keepOnDoClose_{false};   // DoClose answers true: the client closes the window itself
    std::atomic<HWND> probeWindow_{NULL};      // OnBeforeClose sends it a message (bounded) and notes the outcome
    std::wstring downloadPath_;
    bool downloadDialog_ = false;

private:
    std::mutex mutex_;
    std::vector<CefRefPtr<CefBrowser>> browsers_;
    std::vector<CefRefPtr<CefProcessMessage>> messages_;
    std::vector<int> closed_;  // browsers that had OnBeforeClose
    IMPLEMENT_REFCOUNTING(TestClient);
};

// A loopback HTTP server answering each connection with the response its path selects; it keeps the request
// target and Host header of each request. An unknown path gets a 404 page whose script notes its location.
class LoopbackServer {
public:
    LoopbackServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        int len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this]() { Serve(); });
    }
    ~LoopbackServer() {
        closesocket(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // "<target> <host>" of each request so far.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        for (;;) {
            SOCKET s = accept(listener_, NULL, NULL);
            if (s == INVALID_SOCKET) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = recv(s, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                request.append(buffer, n);
            }
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            const size_t host = request.find("\r\nHost: ");
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(path + " " +
                                    (host == std::string::npos
                                         ? std::string("-")
                                         : request.substr(host + 8, request.find("\r\n", host + 8) - host - 8)));
            }
            std::string response;
            if (path == "/page") {
                response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: visit=1; Path=/\r\n\r\n<p>hi</p>";
            } else if (path == "/file.bin") {
                response = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n0123456789";
            } else {
                response =
                    "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<p id=t>missing</p>"
                    "<script>var mark = location.href;</script>";
            }
            send(s, response.data(), static_cast<int>(response.size()), 0);
            shutdown(s, SD_BOTH);
            closesocket(s);
        }
    }
    SOCKET listener_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

bool Flush(CefThreadId thread);

class RuntimeBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.Clear();
        client_ = new TestClient();
        CefSettings settings;
        settings.multi_threaded_message_loop = 1;
        settings.log_severity = LOGSEVERITY_DISABLE;
        CefString(&settings.browser_subprocess_path) = ExeFolder() + L"cef_test_renderer.exe";
        ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(NULL)), settings, new TestApp(), NULL));
        ASSERT_TRUE(g_log.WaitFor("app:OnContextInitialized"));
        parent_ = NewParent();
    }
    static HWND NewParent() {
        return CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, NULL, NULL, NULL, NULL);
    }
    void TearDown() override {
        CloseAll();
        CefShutdown();
        if (IsWindow(parent_)) DestroyWindow(parent_);
        client_ = NULL;
    }
    CefRefPtr<CefBrowser> CreateBrowser(const std::string& url, bool windowless = false,
                                        const CefBrowserSettings& settings = CefBrowserSettings()) {
        // A windowed browser that closes the runtime's way takes its top-level window with it.
        if (!IsWindow(parent_)) parent_ = NewParent();
        return CreateBrowserIn(parent_, windowless, url, settings);
    }
    // A browser in container (a child window of it, or windowless), once its render process has reported.
    CefRefPtr<CefBrowser> CreateBrowserIn(HWND container, bool windowless, const std::string& url = std::string(),
                                          const CefBrowserSettings& settings = CefBrowserSettings()) {
        CefWindowInfo info;
        RECT rc = {0, 0, 320, 200};
        if (windowless)
            info.SetAsWindowless(container, false);
        else
            info.SetAsChild(container, rc);
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url, settings, NULL));
        EXPECT_TRUE(g_log.WaitFor("OnAfterCreated"));
        EXPECT_TRUE(g_log.WaitFor("message:hello")) << "the render process did not report";
        return client_->Browser();
    }
    void CloseAll() {
        for (;;) {
            CefRefPtr<CefBrowser> b = client_ ? client_->Browser() : NULL;
            if (!b) break;
            g_log.Clear();
            b->GetHost()->CloseBrowser(true);
            if (!g_log.WaitFor("OnBeforeClose")) break;
        }
    }
    // The two ways a browser goes: closed by its client (the closing finished), or destroyed when the runtime
    // shuts down with it still open (last: the runtime is gone afterwards).
    struct BrowserEnd {
        const char* name;
        std::function<void(CefRefPtr<CefBrowser>)> end;
    };
    std::vector<BrowserEnd> BrowserEnds() {
        return {{"browser closed",
                 [](CefRefPtr<CefBrowser> browser) {
                     browser->GetHost()->CloseBrowser(true);
                     EXPECT_TRUE(g_log.WaitFor("OnBeforeClose"));
                     EXPECT_TRUE(Flush(TID_UI));
                 }},
                {"runtime shut down", [this](CefRefPtr<CefBrowser>) {
                     CefShutdown();
                     client_->Forget();
                 }}};
    }
    // The events of one load, from the first "loading:1" on.
    std::vector<std::string> LoadEvents() {
        std::vector<std::string> out;
        for (const auto& e : g_log.All()) {
            if (e.rfind("loading", 0) == 0 || e.rfind("start", 0) == 0 || e.rfind("end", 0) == 0 ||
                e.rfind("error", 0) == 0)
                out.push_back(e);
        }
        return out;
    }

    CefRefPtr<TestClient> client_;
    HWND parent_ = NULL;
};

std::wstring WriteTempPage(const std::string& name, const std::string& text) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring path =
        std::wstring(dir) + L"cef_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + CefString(name).ToWString();
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
    CloseHandle(f);
    return path;
}

std::string FileUrl(const std::wstring& path) {
    std::string p = CefString(path).ToString();
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    return "file:///" + p;
}

TEST_F(RuntimeBrowserTest, StartsRenderProcessWithSwitchesAndCallbackOrder) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    // Browser-process application callbacks in the runtime's order.
    std::vector<std::string> app;
    for (const auto& e : g_log.All()) {
        if (e.rfind("app:", 0) == 0) app.push_back(e);
    }
    std::vector<std::string> expectedApp = {"app:OnBeforeCommandLineProcessing", "app:OnRegisterCustomSchemes",
                                            "app:OnContextInitialized", "app:OnBeforeChildProcessLaunch",
                                            "app:OnRenderProcessThreadCreated"};
    EXPECT_EQ(expectedApp, app);
    EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine()->HasSwitch("disable-gpu"));

    CefRefPtr<CefProcessMessage> hello = client_->Message("hello");
    ASSERT_TRUE(hello);
    CefRefPtr<CefListValue> renderEvents = hello->GetArgumentList()->GetList(0);
    ASSERT_EQ(3u, renderEvents->GetSize());
    EXPECT_EQ("OnRenderThreadCreated:extra", renderEvents->GetString(0).ToString());
    EXPECT_EQ("OnWebKitInitialized", renderEvents->GetString(1).ToString());
    EXPECT_EQ("OnBrowserCreated", renderEvents->GetString(2).ToString());
    std::string commandLine = hello->GetArgumentList()->GetString(1).ToString();
    EXPECT_NE(std::string::npos, commandLine.find("--type=renderer")) << commandLine;
    EXPECT_NE(std::string::npos, commandLine.find("--test-switch=42")) << commandLine;
    EXPECT_TRUE(hello->GetArgumentList()->GetBool(2)) << "render callbacks must run on the renderer thread";
    EXPECT_TRUE(hello->IsReadOnly());

    // The windowed browser has a real child window of the parent.
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(parent_, GetParent(hwnd));
    EXPECT_FALSE(browser->IsPopup());
    EXPECT_GT(browser->GetIdentifier(), 0);
}

TEST_F(RuntimeBrowserTest, ProcessMessagesTravelBothWays) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    CefRefPtr<CefProcessMessage> echo = CefProcessMessage::Create("echo");
    CefRefPtr<CefListValue> args = echo->GetArgumentList();
    args->SetInt(0, -7);
    args->SetString(1, L"\x4E2D\x6587 \xD83D\xDE00");
    args->SetBool(2, true);
    args->SetDouble(3, 2.5);
    CefRefPtr<CefListValue> nested = CefListValue::Create();
    nested->SetString(0, "inner");
    nested->SetNull(2);
    args->SetList(4, nested);
    CefRefPtr<CefListValue> sent = args->Copy();
    ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, echo));
    EXPECT_FALSE(browser->SendProcessMessage(PID_BROWSER, echo)) << "a browser cannot message its own process";
    ASSERT_TRUE(g_log.WaitFor("message:echo-reply"));
    CefRefPtr<CefListValue> reply = client_->Message("echo-reply")->GetArgumentList();
    CefRefPtr<CefListValue> echoed = reply->GetList(0);
    ASSERT_TRUE(echoed);
    EXPECT_TRUE(echoed->IsEqual(sent));
    EXPECT_EQ(VTYPE_NULL, echoed->GetList(4)->GetType(1));
    EXPECT_EQ(3u, echoed->GetList(4)->GetSize());
    EXPECT_EQ(std::wstring(L"\x4E2D\x6587 \xD83D\xDE00"), echoed->GetString(1).ToWString());
    EXPECT_TRUE(reply->GetBool(1)) << "received arguments are read-only";
    EXPECT_TRUE(reply->GetBool(2));
}

// Runs a task on a runtime thread and waits (bounded) until it ran: what was queued there before has run.
bool Flush(CefThreadId thread) {
    static std::atomic<int> count(0);
    const std::string mark = "ran:" + std::to_string(++count);
    return CefPostTask(thread, base::Closure([mark]() { g_log.Add(mark); })) && g_log.WaitFor(mark, 10000);
}

// Holds a runtime thread in a task (at most 10 s) until released, so that work posted to it queues behind.
class ThreadHold {
public:
    explicit ThreadHold(CefThreadId thread) : release_(CreateEventW(NULL, TRUE, FALSE, NULL), &CloseHandle) {
        static std::atomic<int> count(0);
        mark_ = "held:" + std::to_string(++count);
        std::shared_ptr<void> release = release_;
        const std::string mark = mark_;
        posted_ = CefPostTask(thread, base::Closure([release, mark]() {
                                  g_log.Add(mark);
                                  WaitForSingleObject(release.get(), 10000);
                              }));
    }
    ~ThreadHold() { Release(); }
    bool Held() { return posted_ && g_log.WaitFor(mark_, 10000); }
    void Release() { SetEvent(release_.get()); }
    HANDLE ReleaseEvent() { return release_.get(); }

private:
    std::shared_ptr<void> release_;
    std::string mark_;
    bool posted_ = false;
};

std::vector<std::string> LateCallbacks() {
    std::vector<std::string> late;
    for (const auto& e : g_log.All()) {
        if (e.rfind("late:", 0) == 0) late.push_back(e);
    }
    return late;
}

struct LoadCase {
    const char* name;
    std::function<std::string(LoopbackServer&)> url;
    std::vector<std::string> events;
};

TEST_F(RuntimeBrowserTest, LoadsPagesWithEventsInOrder) {
    LoopbackServer server;
    std::wstring page = WriteTempPage("page.html", "<html><body>file</body></html>");
    // A port that nothing listens on: take one and release it.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    int closedPort = ntohs(addr.sin_port);
    closesocket(probe);

    const LoadCase cases[] = {
        {"file", [&](LoopbackServer&) { return FileUrl(page); }, {"loading:1", "start", "end:200", "loading:0"}},
        {"http", [](LoopbackServer& s) { return s.Url("/page"); }, {"loading:1", "start", "end:200", "loading:0"}},
        {"http 404",
         [](LoopbackServer& s) { return s.Url("/nothing"); },
         {"loading:1", "start", "end:404", "loading:0"}},
        {"resource handler",
         [](LoopbackServer&) { return std::string("http://handled.test/x"); },
         {"loading:1", "start", "end:203", "loading:0"}},
        {"missing file",
         [&](LoopbackServer&) { return FileUrl(page + L".none"); },
         {"loading:1", "error:-6", "loading:0"}},
        {"refused",
         [&](LoopbackServer&) { return "http://127.0.0.1:" + std::to_string(closedPort) + "/"; },
         {"loading:1", "error:-102", "loading:0"}},
        {"unknown scheme",
         [](LoopbackServer&) { return std::string("gopher://x/"); },
         {"loading:1", "error:-302", "loading:0"}},
    };
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    for (const LoadCase& c : cases) {
        g_log.Clear();
        std::string url = c.url(server);
        browser->GetMainFrame()->LoadURL(url);
        ASSERT_TRUE(g_log.WaitFor("loading:0")) << c.name;
        EXPECT_EQ(c.events, LoadEvents()) << c.name;
        for (const auto& e : g_log.All()) EXPECT_EQ(std::string::npos, e.find("[not on")) << c.name << ": " << e;
    }
    EXPECT_TRUE(browser->CanGoBack());
    EXPECT_FALSE(browser->IsLoading());
    DeleteFileW(page.c_str());
}

TEST_F(RuntimeBrowserTest, NavigationCanBeCancelledAndHistoryWalked) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    LoopbackServer server;
    const std::string one = server.Url("/page"), two = server.Url("/other");
    browser->GetMainFrame()->LoadURL(one);
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    g_log.Clear();
    browser->GetMainFrame()->LoadString("<p>two</p>", two);
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    EXPECT_EQ(two, browser->GetMainFrame()->GetURL().ToString());

    // A navigation that OnBeforeBrowse cancels leaves no load events and the page as it was.
    g_log.Clear();
    browser->GetMainFrame()->LoadURL("http://blocked.test/");
    ASSERT_TRUE(g_log.WaitFor("browse"));
    CefRefPtr<CefBrowser> keep = browser;
    // A later task on the UI thread runs after the cancelled navigation was handled.
    std::atomic<bool> flushed(false);
    CefPostTask(TID_UI, base::Closure([&flushed]() { flushed = true; }));
    for (int i = 0; i < 200 && !flushed; ++i) Sleep(10);
    EXPECT_TRUE(LoadEvents().empty());
    EXPECT_EQ(two, browser->GetMainFrame()->GetURL().ToString());

    ASSERT_TRUE(browser->CanGoBack());
    g_log.Clear();
    browser->GoBack();
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    EXPECT_EQ(one, browser->GetMainFrame()->GetURL().ToString());
    EXPECT_TRUE(browser->CanGoForward());
}

// Strings of a list value (the render program's reports).
std::vector<std::string> Strings(CefRefPtr<CefListValue> list) {
    std::vector<std::string> out;
    for (size_t i = 0; list && i < list->GetSize(); ++i) out.push_back(list->GetString(i).ToString());
    return out;
}

// Asks the render program for a report ("events", "frames") and returns it.
std::vector<std::string> AskRenderer(CefRefPtr<CefBrowser> browser, TestClient& client, const std::string& what) {
    const std::string reply = what + "-reply";
    g_log.Clear();
    client.ForgetMessages();
    browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create(what));
    if (!g_log.WaitFor("message:" + reply)) return {"no " + reply};
    return Strings(client.LastMessage(reply)->GetArgumentList()->GetList(0));
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& x : list) {
        if (x == item) return true;
    }
    return false;
}

size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == item) return i;
    }
    return list.size();
}

TEST_F(RuntimeBrowserTest, IframesLoadAsFramesOfTheirOwnWithOwnContexts) {
    const std::wstring ad = WriteTempPage("ad.html", "<p id=t>ad</p><script>var mark = 'ad';</script>");
    const std::wstring pay = WriteTempPage("pay.html", "<p id=t>pay</p><script>var mark = 'pay';</script>");
    const std::wstring pay2 = WriteTempPage("pay2.html", "<p id=t>pay2</p><script>var mark = 'pay2';</script>");
    const std::string main = "<p id=t>main</p><iframe name=ad src='" + FileUrl(ad) + "'></iframe>" +
                             "<iframe name=pay src='" + FileUrl(pay) + "'></iframe>" + "<iframe name=broken src='" +
                             FileUrl(ad + L".none") + "'></iframe><script>var mark = 'main';</script>";
    const std::wstring mainPage = WriteTempPage("main.html", main);
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);

    g_log.Clear();
    browser->GetMainFrame()->LoadURL(FileUrl(mainPage));
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    std::vector<std::string> events = g_log.All();
    for (const auto& e : events) EXPECT_EQ(std::string::npos, e.find("[not on")) << e;
    // One loading state for the whole page; every frame has its own load events, and the main frame ends after
    // the sub-frames of its document have ended.
    EXPECT_EQ(std::vector<std::string>({"loading:1", "start", "end:200", "loading:0"}), LoadEvents());
    for (const char* e : {"frame-start:main", "frame-start:sub:ad", "frame-end:sub:ad:200", "frame-start:sub:pay",
                          "frame-end:sub:pay:200", "frame-error:sub:broken:-6"}) {
        EXPECT_TRUE(Has(events, e)) << e;
    }
    for (const char* e : {"frame-end:sub:ad:200", "frame-end:sub:pay:200", "frame-error:sub:broken:-6"}) {
        EXPECT_LT(IndexOf(events, e), IndexOf(events, "frame-end:main:200")) << e;
    }
    EXPECT_LT(IndexOf(events, "frame-end:main:200"), IndexOf(events, "loading:0"));
    EXPECT_EQ(4u, browser->GetFrameCount());
    ASSERT_TRUE(browser->GetFrame("pay"));
    EXPECT_FALSE(browser->GetFrame("pay")->IsMain());
    EXPECT_TRUE(browser->GetFrame("pay")->GetParent()->IsMain());
    EXPECT_EQ(FileUrl(pay), browser->GetFrame("pay")->GetURL().ToString());

    // In the render process each frame has its own document and context.
    EXPECT_EQ(std::vector<std::string>({"main " + FileUrl(mainPage) + " main|main", "sub:ad " + FileUrl(ad) + " ad|ad",
                                        "sub:pay " + FileUrl(pay) + " pay|pay", "sub:broken  -"}),
              AskRenderer(browser, *client_, "frames"));

    // Removing an iframe's element releases its context while the main page runs on; navigating an iframe
    // releases its old context and creates a new one, with load events for that frame only.
    browser->GetMainFrame()->ExecuteJavaScript("document.body.removeChild(document.getElementsByTagName('iframe')[0]);",
                                               "", 0);
    g_log.Clear();
    browser->GetFrame("pay")->LoadURL(FileUrl(pay2));
    ASSERT_TRUE(g_log.WaitFor("frame-end:sub:pay:200"));
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    EXPECT_EQ(std::vector<std::string>({"loading:1", "frame-start:sub:pay", "frame-end:sub:pay:200", "loading:0"}), [] {
        std::vector<std::string> out;
        for (const auto& e : g_log.All()) {
            if (e.rfind("loading", 0) == 0 || e.rfind("frame-", 0) == 0 || e == "start") out.push_back(e);
        }
        return out;
    }());
    std::vector<std::string> renderEvents = AskRenderer(browser, *client_, "events");
    EXPECT_TRUE(Has(renderEvents, "OnContextReleased:" + FileUrl(ad)));
    EXPECT_TRUE(Has(renderEvents, "OnContextReleased:" + FileUrl(pay)));
    EXPECT_TRUE(Has(renderEvents, "OnContextCreated:" + FileUrl(pay2)));
    EXPECT_FALSE(Has(renderEvents, "OnContextReleased:" + FileUrl(mainPage)));
    EXPECT_EQ(std::vector<std::string>({"main " + FileUrl(mainPage) + " main|main",
                                        "sub:pay " + FileUrl(pay2) + " pay2|pay2", "sub:broken  -"}),
              AskRenderer(browser, *client_, "frames"));
    EXPECT_EQ(3u, browser->GetFrameCount());

    // A new main document takes the frames of the old one with it.
    g_log.Clear();
    browser->GetMainFrame()->LoadString("<p>plain</p>", "http://plain.test/");
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    EXPECT_EQ(1u, browser->GetFrameCount());
    EXPECT_TRUE(Has(AskRenderer(browser, *client_, "events"), "OnContextReleased:" + FileUrl(pay2)));
    for (const std::wstring& f : {ad, pay, pay2, mainPage}) DeleteFileW(f.c_str());
}

// In the render process a frame's script reaches the other frames' windows as the browser's web security
// allows: with it on, a document of another origin (each file page is one) throws SecurityError; a browser
// created with web security disabled lets every frame reach every other.
TEST_F(RuntimeBrowserTest, FramesReachEachOtherUnlessWebSecurityDenies) {
    const std::wstring inner = WriteTempPage("reach_inner.html",
                                             "<p id=t>inner</p><script>var mark;"
                                             "try { mark = 'sees ' + parent.mark + ' ' + (frameElement !== null); }"
                                             "catch (e) { mark = e.name + ' ' + (frameElement === null); }</script>");
    const std::wstring outer = WriteTempPage("reach_main.html",
                                             "<p id=t>main</p><script>var mark = 'main';</script>"
                                             "<iframe name=inner src='" +
                                                 FileUrl(inner) + "'></iframe>");
    for (bool webSecurity : {true, false}) {
        SCOPED_TRACE(webSecurity ? "web security on" : "web security off");
        CefBrowserSettings settings;
        if (!webSecurity) settings.web_security = STATE_DISABLED;
        CefRefPtr<CefBrowser> browser = CreateBrowser("", false, settings);
        ASSERT_TRUE(browser);
        g_log.Clear();
        browser->GetMainFrame()->LoadURL(FileUrl(outer));
        ASSERT_TRUE(g_log.WaitFor("loading:0"));
        EXPECT_EQ(std::vector<std::string>({"main " + FileUrl(outer) + " main|main",
                                            "sub:inner " + FileUrl(inner) +
                                                (webSecurity ? " SecurityError true" : " sees main true") + "|inner"}),
                  AskRenderer(browser, *client_, "frames"));
        CloseAll();
    }
    for (const std::wstring& f : {inner, outer}) DeleteFileW(f.c_str());
}

TEST_F(RuntimeBrowserTest, RenderProcessThatEndsIsReplacedByTheNextNavigation) {
    LoopbackServer server;
    CefRefPtr<CefBrowser> browser = CreateBrowser(server.Url("/page"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    const DWORD firstPid = cef_testing_render_process_id(&browser);
    ASSERT_NE(0u, firstPid);

    g_log.Clear();
    cef_testing_crash_render_process(&browser);
    ASSERT_TRUE(g_log.WaitFor("terminated:" + std::to_string(TS_PROCESS_CRASHED)));
    for (const auto& e : g_log.All()) EXPECT_EQ(std::string::npos, e.find("[not on")) << e;
    HANDLE first = OpenProcess(SYNCHRONIZE, FALSE, firstPid);
    EXPECT_TRUE(!first || WaitForSingleObject(first, 5000) == WAIT_OBJECT_0);
    if (first) CloseHandle(first);
    EXPECT_FALSE(client_->Browser() == NULL) << "the browser lives on";

    // Messages sent while the browser has no render process are taken and kept, in order, for the next one.
    client_->ForgetMessages();
    for (int i = 0; i < 3; ++i) {
        CefRefPtr<CefProcessMessage> echo = CefProcessMessage::Create("echo");
        echo->GetArgumentList()->SetInt(0, i);
        EXPECT_TRUE(browser->SendProcessMessage(PID_RENDERER, echo)) << i;
    }
    ASSERT_TRUE(Flush(TID_UI));
    EXPECT_TRUE(client_->Messages("echo-reply").empty()) << "answered without a render process";

    g_log.Clear();
    browser->GetMainFrame()->LoadURL(server.Url("/page"));
    ASSERT_TRUE(g_log.WaitFor("message:hello")) << "no new render process";
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    EXPECT_EQ(std::vector<std::string>({"loading:1", "start", "end:200", "loading:0"}), LoadEvents());
    std::vector<CefRefPtr<CefProcessMessage>> replies = client_->Messages("echo-reply");
    ASSERT_EQ(3u, replies.size()) << "the held messages reach the next render process";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i, replies[i]->GetArgumentList()->GetList(0)->GetInt(0));
    CefRefPtr<CefListValue> hello = client_->LastMessage("hello")->GetArgumentList();
    const DWORD secondPid = cef_testing_render_process_id(&browser);
    EXPECT_NE(firstPid, secondPid);
    EXPECT_EQ(static_cast<int>(secondPid), hello->GetInt(4));
    EXPECT_EQ(browser->GetIdentifier(), hello->GetInt(3)) << "the same browser in the new process";
    // There they come after the browser was created and before anything else, the document included.
    std::vector<std::string> renderEvents = AskRenderer(browser, *client_, "events");
    const std::vector<std::string> order = {"OnBrowserCreated", "echo:0", "echo:1", "echo:2",
                                            "OnContextCreated:" + server.Url("/page")};
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(Has(renderEvents, order[i])) << order[i];
        if (i > 0) {
            EXPECT_LT(IndexOf(renderEvents, order[i - 1]), IndexOf(renderEvents, order[i])) << order[i];
        }
    }
}

// Request ids start again in each render process: an answer that comes after its render process ended is
// dropped, never taken by the next render process of the browser as the answer to its own request.
TEST_F(RuntimeBrowserTest, LateResourceAnswerDoesNotReachTheNextRenderProcess) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("", true);
    ASSERT_TRUE(browser);
    client_->cancelPopups_ = true;
    browser->GetMainFrame()->LoadString("<script src='http://held.test/stale.js'></script>", "http://page.test/");
    ASSERT_TRUE(g_log.WaitFor("held:http://held.test/stale.js"));
    cef_testing_crash_render_process(&browser);
    ASSERT_TRUE(g_log.WaitFor("terminated:" + std::to_string(TS_PROCESS_CRASHED)));
    browser->GetMainFrame()->LoadString("<script src='http://held.test/fresh.js'></script>", "http://page.test/");
    ASSERT_TRUE(g_log.WaitFor("held:http://held.test/fresh.js"));  // the next render process's first request
    ASSERT_TRUE(HeldResourceHandler::Answer("http://held.test/stale.js"));
    ASSERT_TRUE(Flush(TID_IO));  // the late answer went its way
    ASSERT_TRUE(HeldResourceHandler::Answer("http://held.test/fresh.js"));
    EXPECT_TRUE(g_log.WaitFor("OnBeforePopup:http://fresh.test/", 10000)) << "the page ran no script of its own";
    EXPECT_TRUE(g_log.WaitFor("end:200"));
    for (const auto& e : g_log.All()) EXPECT_NE("OnBeforePopup:http://stale.test/", e);
}

// The load events and the render-process end, in the order they came.
std::vector<std::string> LoadAndEndEvents() {
    std::vector<std::string> out;
    for (const auto& e : g_log.All()) {
        for (const char* prefix : {"loading", "start", "end", "error", "frame-", "terminated"}) {
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

// Only a render process finishes a load: when it ends, the loads it had not finished end without OnLoadEnd (the
// loading state ends, then the client hears how the process ended), whatever waited, the document's own script or
// a sub-frame.
TEST_F(RuntimeBrowserTest, LoadsTheRenderProcessHadNotFinishedEndWithoutOnLoadEnd) {
    struct CrashCase {
        const char* name;
        std::string page;
        std::string held;
    };
    const CrashCase cases[] = {
        {"document script", "<script src='http://held.test/crash_script.js'></script>",
         "http://held.test/crash_script.js"},
        {"sub-frame", "<iframe name=sub src='http://held.test/crash_frame.js'></iframe>",
         "http://held.test/crash_frame.js"},
    };
    CefRefPtr<CefBrowser> browser = CreateBrowser("", true);
    ASSERT_TRUE(browser);
    client_->cancelPopups_ = true;
    for (const CrashCase& c : cases) {
        g_log.Clear();
        browser->GetMainFrame()->LoadString(c.page, "http://page.test/");
        ASSERT_TRUE(g_log.WaitFor("held:" + c.held)) << c.name;
        cef_testing_crash_render_process(&browser);
        ASSERT_TRUE(g_log.WaitFor("terminated:" + std::to_string(TS_PROCESS_CRASHED))) << c.name;
        // The held answer finds no render process to take it.
        ASSERT_TRUE(HeldResourceHandler::Answer(c.held)) << c.name;
        ASSERT_TRUE(Flush(TID_IO));
        ASSERT_TRUE(Flush(TID_UI));
        EXPECT_EQ(std::vector<std::string>({"loading:1", "start", "frame-start:main", "loading:0",
                                            "terminated:" + std::to_string(TS_PROCESS_CRASHED)}),
                  LoadAndEndEvents())
            << c.name;
        EXPECT_FALSE(browser->IsLoading()) << c.name;
        // The next load starts a new render process and ends as loads do.
        g_log.Clear();
        browser->GetMainFrame()->LoadString("<p>again</p>", "http://again.test/");
        ASSERT_TRUE(g_log.WaitFor("loading:0")) << c.name;
        EXPECT_EQ(std::vector<std::string>({"loading:1", "start", "end:200", "loading:0"}), LoadEvents()) << c.name;
    }
}

// A load stopped after its document was handed to the render process fails with OnLoadError and ends with
// OnLoadEnd carrying the error code; stopped before, it only fails.
TEST_F(RuntimeBrowserTest, LoadStoppedAfterItCommittedEndsWithTheErrorCode) {
    struct StopCase {
        const char* name;
        std::function<void(CefRefPtr<CefBrowser>)> load;
        std::string held;
        std::vector<std::string> events;
    };
    const std::string aborted = std::to_string(ERR_ABORTED);
    const StopCase cases[] = {
        {"committed",
         [](CefRefPtr<CefBrowser> b) {
             b->GetMainFrame()->LoadString("<script src='http://held.test/stop_script.js'></script>",
                                           "http://page.test/");
         },
         "http://held.test/stop_script.js",
         {"loading:1", "start", "error:" + aborted, "end:" + aborted, "loading:0"}},
        {"not committed",
         [](CefRefPtr<CefBrowser> b) { b->GetMainFrame()->LoadURL("http://held.test/stop_document.js"); },
         "http://held.test/stop_document.js",
         {"loading:1", "error:" + aborted, "loading:0"}},
    };
    CefRefPtr<CefBrowser> browser = CreateBrowser("", true);
    ASSERT_TRUE(browser);
    client_->cancelPopups_ = true;
    for (const StopCase& c : cases) {
        g_log.Clear();
        c.load(browser);
        ASSERT_TRUE(g_log.WaitFor("held:" + c.held)) << c.name;
        browser->StopLoad();
        ASSERT_TRUE(g_log.WaitFor("loading:0")) << c.name;
        // What the stopped load still brings changes nothing.
        ASSERT_TRUE(HeldResourceHandler::Answer(c.held)) << c.name;
        ASSERT_TRUE(Flush(TID_IO));
        // The render process answers once it has done with the stopped document.
        browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("events"));
        ASSERT_TRUE(g_log.WaitFor("message:events-reply")) << c.name;
        EXPECT_EQ(c.events, LoadEvents()) << c.name;
    }
}

TEST_F(RuntimeBrowserTest, CloseBrowserEndsItsRenderProcess) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    DWORD pid = cef_testing_render_process_id(&browser);
    ASSERT_NE(0u, pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_TRUE(process);
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    g_log.Clear();
    browser->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(g_log.WaitFor("OnBeforeClose"));
    std::vector<std::string> expected = {"DoClose", "OnBeforeClose"};
    EXPECT_EQ(expected, g_log.All());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 20000)) << "the render process must end";
    CloseHandle(process);
    // The window went with its top-level window; a child of another thread is freed by its own thread once it has
    // had WM_DESTROY, so it may outlive OnBeforeClose by a moment.
    EXPECT_TRUE(WindowGoes(hwnd));
    EXPECT_FALSE(browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("late")));
    browser = NULL;
    CefShutdown();
    EXPECT_EQ(0, cef_testing_browsers_open_at_shutdown());
    EXPECT_EQ(0, cef_testing_threads_alive());
    EXPECT_EQ(0, cef_testing_render_processes_alive());
}

TEST_F(RuntimeBrowserTest, ShutdownReportsBrowsersLeftOpenAndLeavesNothingBehind) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    browser = NULL;
    CefShutdown();
    EXPECT_EQ(1, cef_testing_browsers_open_at_shutdown());
    EXPECT_EQ(0, cef_testing_threads_alive());
    EXPECT_EQ(0, cef_testing_render_processes_alive());
    EXPECT_FALSE(CefPostTask(TID_UI, base::Closure([]() {})));
    client_->Forget();  // the runtime is gone: nothing is left to close
}

// Pop-ups are decided on the IO thread (and created on the UI thread); menus and downloads come on the UI thread;
// a download continued with the dialog asks for the Save As dialog, offering the path.
TEST_F(RuntimeBrowserTest, PopupsOnTheIoThreadMenusAndDownloadsOnTheUiThread) {
    LoopbackServer server;
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);

    client_->cancelPopups_ = true;
    cef_testing_request_popup(&browser, "http://cancelled.test/", "");
    ASSERT_TRUE(g_log.WaitFor("OnBeforePopup:http://cancelled.test/"));
    client_->cancelPopups_ = false;
    g_log.Clear();
    cef_testing_request_popup(&browser, "http://popup.test/", "w");
    ASSERT_TRUE(g_log.WaitFor("OnAfterCreated:popup"));
    EXPECT_EQ("OnBeforePopup:http://popup.test/", g_log.All().front());

    cef_testing_show_context_menu(&browser, 12, 34);
    ASSERT_TRUE(g_log.WaitFor("menu:12,34:1"));

    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    client_->downloadPath_ = std::wstring(dir) + L"cef_download_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    browser->GetHost()->StartDownload(server.Url("/file.bin"));
    ASSERT_TRUE(g_log.WaitFor("download:file.bin:10"));
    ASSERT_TRUE(g_log.WaitFor("download:complete"));
    HANDLE f = CreateFileW(client_->downloadPath_.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    EXPECT_EQ(10u, GetFileSize(f, NULL));
    CloseHandle(f);
    DeleteFileW(client_->downloadPath_.c_str());
    const int dialogs = cef_testing_download_dialogs(NULL, 0);
    EXPECT_EQ(0, dialogs) << "no dialog was asked for";

    g_log.Clear();
    client_->downloadDialog_ = true;
    browser->GetHost()->StartDownload(server.Url("/file.bin"));
    ASSERT_TRUE(g_log.WaitFor("download:complete"));
    wchar_t offered[MAX_PATH] = {};
    EXPECT_EQ(dialogs + 1, cef_testing_download_dialogs(offered, MAX_PATH));
    EXPECT_EQ(client_->downloadPath_, std::wstring(offered));
    DeleteFileW(client_->downloadPath_.c_str());
    for (const auto& e : g_log.All()) EXPECT_EQ(std::string::npos, e.find("[not on")) << e;
}

// A top-level window holding a container that holds the browser: notes each WM_CLOSE it gets, then closes.
LRESULT CALLBACK RootWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) g_log.Add("root:WM_CLOSE");
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND NewRootWithContainer(HWND* container) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RootWindowProc;
    wc.lpszClassName = L"CefTestRoot";
    RegisterClassW(&wc);
    HWND root =
        CreateWindowExW(0, L"CefTestRoot", L"root", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, NULL, NULL, NULL, NULL);
    *container = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, root, NULL, NULL, NULL);
    return root;
}

// Closing a browser, as the runtime does it: the client's DoClose is asked on the UI thread while the browser's
// window exists (forced or not) and for a windowless browser; a windowed browser whose client lets it close goes
// with its top-level window (WM_CLOSE to it); OnBeforeClose is the last callback.
TEST_F(RuntimeBrowserTest, CloseBrowserAsksTheClientAndClosesTheTopLevelWindow) {
    struct CloseCase {
        const char* name;
        bool windowless;
        bool keep;  // DoClose answers true
        std::function<void(CefRefPtr<CefBrowser>, HWND root)> close;
        std::vector<std::string> events;
    };
    auto fromTestThread = [](bool force) {
        return [force](CefRefPtr<CefBrowser> b, HWND) { b->GetHost()->CloseBrowser(force); };
    };
    const CloseCase cases[] = {
        {"asked", false, false, fromTestThread(false), {"DoClose", "root:WM_CLOSE", "OnBeforeClose"}},
        {"forced", false, false, fromTestThread(true), {"DoClose", "root:WM_CLOSE", "OnBeforeClose"}},
        {"window destroyed with its top-level window",
         false,
         false,
         [](CefRefPtr<CefBrowser>, HWND root) { DestroyWindow(root); },
         {"OnBeforeClose"}},
        {"windowless, on the UI thread: at once",
         true,
         false,
         [](CefRefPtr<CefBrowser> b, HWND) {
             std::atomic<bool> ran(false);
             CefPostTask(TID_UI, base::Closure([b, &ran]() {
                             b->GetHost()->CloseBrowser(true);
                             g_log.Add("CloseBrowser returned");
                             ran = true;
                         }));
             for (int i = 0; i < 2000 && !ran; ++i) Sleep(5);
         },
         {"DoClose", "OnBeforeClose", "CloseBrowser returned"}},
        {"windowless, kept by the client", true, true, fromTestThread(true), {"DoClose"}},
    };
    for (const CloseCase& c : cases) {
        HWND container = NULL;
        HWND root = NewRootWithContainer(&container);
        client_->keepOnDoClose_ = c.keep;
        g_log.Clear();
        CefRefPtr<CefBrowser> browser = CreateBrowserIn(container, c.windowless);
        ASSERT_TRUE(browser) << c.name;
        g_log.Clear();
        c.close(browser, root);
        if (c.keep) {
            ASSERT_TRUE(g_log.WaitFor("DoClose")) << c.name;
            g_log.WaitFor("OnBeforeClose", 300);  // nothing follows: the client closes the browser its own way
            EXPECT_TRUE(IsWindow(root)) << c.name;
            EXPECT_TRUE(client_->Browser()) << c.name;
        } else {
            ASSERT_TRUE(g_log.WaitFor("OnBeforeClose")) << c.name;
        }
        std::vector<std::string> events;
        for (const auto& e : g_log.All())
            if (e.rfind("loading", 0) != 0 && e.rfind("start", 0) != 0 && e.rfind("end", 0) != 0) events.push_back(e);
        EXPECT_EQ(c.events, events) << c.name;
        if (!c.windowless) {
            EXPECT_FALSE(IsWindow(root)) << c.name << ": the top-level window goes with the browser";
        }
        client_->keepOnDoClose_ = false;
        if (IsWindow(root)) DestroyWindow(root);
        CloseAll();
    }
}

// The close events of a browser: the client's DoClose, the top-level window's WM_CLOSE, OnBeforeClose and what the
// page was told on its console.
std::vector<std::string> CloseEvents() {
    std::vector<std::string> out;
    for (const auto& e : g_log.All()) {
        if (e == "DoClose" || e == "root:WM_CLOSE" || e == "OnBeforeClose" || e.rfind("console:", 0) == 0)
            out.push_back(e);
    }
    return out;
}

// A page's window.close() in its main frame closes the browser, the client being asked as for any close, where
// script may close the window: it was opened by script, or its history holds one entry. Otherwise the page is told
// why not; a sub-frame's window.close() does nothing.
TEST_F(RuntimeBrowserTest, PageClosesItsWindowWhereScriptMay) {
    const std::wstring sub = WriteTempPage("close_sub.html", "<p>sub</p>");
    const std::string page = "<iframe name=sub src='" + FileUrl(sub) + "'></iframe>";
    struct PageCloseCase {
        const char* name;
        bool windowless;
        bool popup;  // the page is in a pop-up
        bool keep;   // DoClose answers true
        int entries;
        bool fromSubFrame;
        std::vector<std::string> events;
    };
    const std::string refused = "console:Scripts may close only the windows that were opened by it.";
    const PageCloseCase cases[] = {
        {"one entry", false, false, false, 1, false, {"DoClose", "root:WM_CLOSE", "OnBeforeClose"}},
        {"one entry, windowless", true, false, false, 1, false, {"DoClose", "OnBeforeClose"}},
        {"one entry, kept by the client", false, false, true, 1, false, {"DoClose"}},
        {"two entries", true, false, false, 2, false, {refused}},
        {"sub-frame", true, false, false, 1, true, {}},
        {"pop-up with two entries", true, true, false, 2, false, {"DoClose", "OnBeforeClose"}},
    };
    for (const PageCloseCase& c : cases) {
        HWND container = NULL;
        HWND root = NewRootWithContainer(&container);
        g_log.Clear();
        CefRefPtr<CefBrowser> browser = CreateBrowserIn(container, c.windowless);
        ASSERT_TRUE(browser) << c.name;
        if (c.popup) {
            g_log.Clear();
            cef_testing_request_popup(&browser, "", "");
            ASSERT_TRUE(g_log.WaitFor("OnAfterCreated:popup")) << c.name;
            ASSERT_TRUE(g_log.WaitFor("message:hello")) << c.name;
            browser = client_->Browser(1);
            ASSERT_TRUE(browser && browser->IsPopup()) << c.name;
        }
        for (int i = 0; i < c.entries; ++i) {
            g_log.Clear();
            browser->GetMainFrame()->LoadString(page, "http://page" + std::to_string(i) + ".test/");
            ASSERT_TRUE(g_log.WaitFor("loading:0")) << c.name;
        }
        client_->keepOnDoClose_ = c.keep;
        g_log.Clear();
        CefRefPtr<CefFrame> frame = c.fromSubFrame ? browser->GetFrame("sub") : browser->GetMainFrame();
        ASSERT_TRUE(frame) << c.name;
        frame->ExecuteJavaScript("window.close();", "", 0);
        if (Has(c.events, "OnBeforeClose")) {
            ASSERT_TRUE(g_log.WaitFor("OnBeforeClose")) << c.name;
        } else {
            // Two answers of the render process: the close it may have asked for came before the second.
            browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("frames"));
            ASSERT_TRUE(g_log.WaitFor("message:frames-reply")) << c.name;
            browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("events"));
            ASSERT_TRUE(g_log.WaitFor("message:events-reply")) << c.name;
            EXPECT_TRUE(client_->Browser()) << c.name;
        }
        ASSERT_TRUE(Flush(TID_UI));
        EXPECT_EQ(c.events, CloseEvents()) << c.name;
        if (!c.windowless && !c.keep) {
            EXPECT_FALSE(IsWindow(root)) << c.name << ": the top-level window goes";
        }
        client_->keepOnDoClose_ = false;
        if (IsWindow(root)) DestroyWindow(root);
        CloseAll();
    }
    DeleteFileW(sub.c_str());
}

// WM_CLOSE to a pop-up's own top-level window closes its browser the runtime's way: the client is asked (DoClose)
// first, and the window goes only when the client lets it.
TEST_F(RuntimeBrowserTest, PopupWindowAsksItsClientBeforeItCloses) {
    struct WindowCloseCase {
        const char* name;
        bool keep;  // DoClose answers true
        std::vector<std::string> events;
    };
    const WindowCloseCase cases[] = {
        {"let close", false, {"DoClose", "OnBeforeClose"}},
        {"kept by the client", true, {"DoClose"}},
    };
    CefRefPtr<CefBrowser> opener = CreateBrowser("", true);
    ASSERT_TRUE(opener);
    client_->windowedPopups_ = true;
    for (const WindowCloseCase& c : cases) {
        g_log.Clear();
        cef_testing_request_popup(&opener, "", "");
        ASSERT_TRUE(g_log.WaitFor("OnAfterCreated:popup")) << c.name;
        CefRefPtr<CefBrowser> popup = client_->Browser(1);
        ASSERT_TRUE(popup) << c.name;
        HWND window = popup->GetHost()->GetWindowHandle();
        ASSERT_TRUE(IsWindow(window)) << c.name;
        client_->keepOnDoClose_ = c.keep;
        g_log.Clear();
        PostMessageW(window, WM_CLOSE, 0, 0);
        if (c.keep) {
            ASSERT_TRUE(g_log.WaitFor("DoClose")) << c.name;
            ASSERT_TRUE(Flush(TID_UI));
            g_log.WaitFor("OnBeforeClose", 300);  // nothing follows: the client closes the browser its own way
            EXPECT_TRUE(IsWindow(window)) << c.name;
        } else {
            ASSERT_TRUE(g_log.WaitFor("OnBeforeClose")) << c.name;
            EXPECT_TRUE(WindowGoes(window)) << c.name;
        }
        EXPECT_EQ(c.events, CloseEvents()) << c.name;
        client_->keepOnDoClose_ = false;
        if (client_->Browser(1)) {
            g_log.Clear();
            popup->GetHost()->CloseBrowser(true);
            ASSERT_TRUE(g_log.WaitFor("OnBeforeClose")) << c.name;
        }
    }
}

// A pop-up is offered as a top-level window of its own, owned by no window, at the position and size the page's
// window features give (the default where they give none), for the frame that opened it. Allowed, it outlives the
// window of the browser that opened it.
TEST_F(RuntimeBrowserTest, PopupIsAnUnownedTopLevelWindowForTheFrameThatOpenedIt) {
    const std::wstring sub = WriteTempPage("opener_sub.html", "<p>sub</p>");
    const std::wstring main =
        WriteTempPage("opener_main.html", "<iframe name=sub src='" + FileUrl(sub) + "'></iframe>");
    CefRefPtr<CefBrowser> browser = CreateBrowser(FileUrl(main));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    char styleText[16];
    snprintf(styleText, sizeof(styleText), "%lx",
             static_cast<unsigned long>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE));
    const std::string unowned = std::string(":unowned:") + styleText + ":";
    const std::string tab = std::to_string(WOD_NEW_FOREGROUND_TAB), popup = std::to_string(WOD_NEW_POPUP);
    struct FeatureCase {
        const char* features;
        bool fromSubFrame;
        std::string offered;
    };
    const FeatureCase cases[] = {
        {"", false, "main:" + tab + unowned + "D,D,D,D"},
        {"left=10,top=20,width=300,height=200", false, "main:" + popup + unowned + "10,20,300,200"},
        {"WIDTH=300 Height = 200,toolbar,menubar,status=yes,scrollbars=1,location", false,
         "main:" + tab + unowned + "D,D,300,200"},
        {"screenX=5,screenY=-6,innerWidth=7,innerHeight=8", true, "sub:sub:" + popup + unowned + "5,-6,7,8"},
        {"width=30px,height=+40", false, "main:" + popup + unowned + "D,D,0,40"},
    };
    client_->cancelPopups_ = true;
    for (const FeatureCase& c : cases) {
        g_log.Clear();
        CefRefPtr<CefFrame> frame = c.fromSubFrame ? browser->GetFrame("sub") : browser->GetMainFrame();
        ASSERT_TRUE(frame) << c.features;
        frame->ExecuteJavaScript(std::string("window.open('http://popup.test/', 'w', '") + c.features + "');", "", 0);
        ASSERT_TRUE(g_log.WaitFor("OnBeforePopup:http://popup.test/")) << c.features;
        std::string offered;
        for (const auto& e : g_log.All()) {
            if (e.rfind("popup-window:", 0) == 0) offered = e.substr(13);
        }
        EXPECT_EQ(c.offered, offered) << c.features;
    }

    client_->cancelPopups_ = false;
    client_->windowedPopups_ = true;
    g_log.Clear();
    browser->GetMainFrame()->ExecuteJavaScript(
        "window.open('http://popup.test/', 'w', 'left=30,top=40,width=320,height=240');", "", 0);
    ASSERT_TRUE(g_log.WaitFor("OnAfterCreated:popup"));
    CefRefPtr<CefBrowser> opened = client_->Browser(1);
    ASSERT_TRUE(opened);
    HWND window = opened->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(NULL, GetParent(window));
    EXPECT_EQ(NULL, GetWindow(window, GW_OWNER));
    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_EQ(30, rect.left);
    EXPECT_EQ(40, rect.top);
    EXPECT_EQ(320, rect.right - rect.left);
    EXPECT_EQ(240, rect.bottom - rect.top);
    EXPECT_EQ(browser->GetHost()->GetWindowHandle(), opened->GetHost()->GetOpenerWindowHandle());

    // The opener's top-level window goes, and its browser with it; the pop-up stays.
    g_log.Clear();
    DestroyWindow(parent_);
    ASSERT_TRUE(g_log.WaitFor("OnBeforeClose"));
    ASSERT_TRUE(Flush(TID_UI));
    EXPECT_TRUE(IsWindow(window));
    ASSERT_TRUE(client_->Browser());
    EXPECT_TRUE(client_->Browser()->IsSame(opened));
    for (const std::wstring& f : {sub, main}) DeleteFileW(f.c_str());
}

// No callback of a browser reaches its client after its OnBeforeClose, whatever was queued when it closed: a
// sub-frame's request waiting for the IO thread, a download's answer waiting for the UI thread.
TEST_F(RuntimeBrowserTest, NothingOfAClosedBrowserFollowsOnBeforeClose) {
    LoopbackServer server;
    const std::wstring sub = WriteTempPage("late_sub.html", "<p>sub</p>");
    const std::wstring main = WriteTempPage("late_main.html", "<iframe name=sub src='" + FileUrl(sub) + "'></iframe>");
    {
        CefRefPtr<CefBrowser> browser = CreateBrowser(FileUrl(main), true);
        ASSERT_TRUE(browser);
        ASSERT_TRUE(g_log.WaitFor("frame-end:sub:sub:200"));
        ASSERT_TRUE(g_log.WaitFor("loading:0"));
        CefRefPtr<CefFrame> frame = browser->GetFrame("sub");
        ASSERT_TRUE(frame);
        ThreadHold io(TID_IO);
        ASSERT_TRUE(io.Held());
        frame->LoadURL("http://handled.test/late");
        ASSERT_TRUE(Flush(TID_UI));  // the frame's request now waits on the IO thread
        browser->GetHost()->CloseBrowser(true);
        ASSERT_TRUE(g_log.WaitFor("OnBeforeClose"));
        io.Release();
        ASSERT_TRUE(Flush(TID_IO));
        ASSERT_TRUE(Flush(TID_UI));
        EXPECT_EQ(std::vector<std::string>(), LateCallbacks()) << "sub-frame load";
    }
    {
        g_log.Clear();
        CefRefPtr<CefBrowser> browser = CreateBrowser("", true);
        ASSERT_TRUE(browser);
        ThreadHold ui(TID_UI);
        ASSERT_TRUE(ui.Held());
        browser->GetHost()->CloseBrowser(true);  // waits on the UI thread
        browser->GetHost()->StartDownload(server.Url("/file.bin"));
        ASSERT_TRUE(Flush(TID_IO));  // loaded; its answer waits on the UI thread behind the close
        ui.Release();
        ASSERT_TRUE(g_log.WaitFor("OnBeforeClose"));
        ASSERT_TRUE(Flush(TID_UI));
        EXPECT_EQ(std::vector<std::string>(), LateCallbacks()) << "download";
    }
    for (const std::wstring& f : {sub, main}) DeleteFileW(f.c_str());
}

// The runtime shuts down on the thread that initialized it only. Browsers still open are destroyed on the UI
// thread, each client hearing OnBeforeClose, while the calling thread waits without serving its messages.
TEST_F(RuntimeBrowserTest, ShutdownDestroysOpenBrowsersOnTheUiThreadWithoutServingTheCaller) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    std::thread([]() { CefShutdown(); }).join();
    EXPECT_TRUE(CefPostTask(TID_UI, base::Closure([]() {}))) << "shut down from another thread";
    EXPECT_TRUE(client_->Browser());

    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    client_->probeWindow_ = probe;
    browser = NULL;
    g_log.Clear();
    CefShutdown();
    client_->probeWindow_ = NULL;
    DestroyWindow(probe);
    std::vector<std::string> expected = {"OnBeforeClose", "probe:not served"};
    EXPECT_EQ(expected, g_log.All());
    EXPECT_EQ(1, cef_testing_browsers_open_at_shutdown());
    EXPECT_FALSE(client_->Browser());
    EXPECT_EQ(0, cef_testing_threads_alive());
    EXPECT_EQ(0, cef_testing_render_processes_alive());
    // Tasks to a thread that has ended are refused.
    EXPECT_FALSE(CefPostTask(TID_UI, base::Closure([]() {})));
    EXPECT_FALSE(CefPostTask(TID_IO, base::Closure([]() {})));
}

// The browsers still open at shutdown are collected on the UI thread: a creation already queued there is
// destroyed with the others, its client hearing OnBeforeClose.
TEST_F(RuntimeBrowserTest, ShutdownDestroysABrowserWhoseCreationWasQueued) {
    ASSERT_TRUE(CreateBrowser("", true));
    ThreadHold ui(TID_UI);
    ASSERT_TRUE(ui.Held());
    CefWindowInfo info;
    info.SetAsWindowless(parent_, false);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), "", CefBrowserSettings(), NULL));
    cef_testing_signal_shutdown_wait(ui.ReleaseEvent());  // the creation runs once the shutdown waits for it
    g_log.Clear();
    CefShutdown();
    std::vector<std::string> lifeSpan;
    for (const auto& e : g_log.All()) {
        if (e.rfind("OnAfterCreated", 0) == 0 || e.rfind("OnBeforeClose", 0) == 0) lifeSpan.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>({"OnAfterCreated", "OnBeforeClose", "OnBeforeClose"}), lifeSpan);
    EXPECT_EQ(2, cef_testing_browsers_open_at_shutdown());
    EXPECT_FALSE(client_->Browser());
    EXPECT_EQ(0, cef_testing_threads_alive());
    EXPECT_EQ(0, cef_testing_render_processes_alive());
    client_->Forget();
}

// Frames a client keeps outlive their browser: once it is gone, closed or destroyed at shutdown, they are no
// longer valid and name no browser.
TEST_F(RuntimeBrowserTest, KeptFramesAreInvalidOnceTheirBrowserIsGone) {
    const std::wstring sub = WriteTempPage("kept_sub.html", "<p>sub</p>");
    const std::wstring main = WriteTempPage("kept_main.html", "<iframe name=sub src='" + FileUrl(sub) + "'></iframe>");
    for (const BrowserEnd& c : BrowserEnds()) {
        g_log.Clear();
        CefRefPtr<CefBrowser> browser = CreateBrowser(FileUrl(main), true);
        ASSERT_TRUE(browser) << c.name;
        ASSERT_TRUE(g_log.WaitFor("frame-end:sub:sub:200")) << c.name;
        CefRefPtr<CefFrame> mainFrame = browser->GetMainFrame();
        CefRefPtr<CefFrame> subFrame = browser->GetFrame("sub");
        ASSERT_TRUE(subFrame) << c.name;
        ASSERT_TRUE(subFrame->IsValid()) << c.name;
        c.end(browser);
        browser = NULL;
        ASSERT_FALSE(mainFrame->IsValid()) << c.name;
        ASSERT_FALSE(subFrame->IsValid()) << c.name;
        EXPECT_FALSE(mainFrame->GetBrowser()) << c.name;
        EXPECT_FALSE(subFrame->GetBrowser()) << c.name;
        EXPECT_FALSE(subFrame->GetParent()) << c.name;
    }
    for (const std::wstring& f : {sub, main}) DeleteFileW(f.c_str());
}

// The zoom level is told on the UI thread only; elsewhere the runtime answers 0.
TEST_F(RuntimeBrowserTest, ZoomLevelIsToldOnTheUiThreadOnly) {
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    browser->GetHost()->SetZoomLevel(2.0);  // posted to the UI thread
    std::atomic<double> onUi(-1.0);
    CefPostTask(TID_UI, base::Closure([browser, &onUi]() { onUi = browser->GetHost()->GetZoomLevel(); }));
    for (int i = 0; i < 2000 && onUi < 0; ++i) Sleep(5);
    EXPECT_EQ(2.0, onUi.load());
    EXPECT_EQ(0.0, browser->GetHost()->GetZoomLevel());
}

class CookieCollector : public CefCookieVisitor {
public:
    bool Visit(const CefCookie& cookie, int count, int total, bool&) OVERRIDE {
        std::lock_guard<std::mutex> lock(mutex);
        cookies.push_back(CefString(&cookie.name).ToString() + "=" + CefString(&cookie.value).ToString() + "@" +
                          CefString(&cookie.domain).ToString());
        if (count + 1 == total) done = true;
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> cookies;
    std::atomic<bool> done{false};
    IMPLEMENT_REFCOUNTING(CookieCollector);
};

class SetResult : public CefSetCookieCallback {
public:
    void OnComplete(bool ok) OVERRIDE {
        success = ok;
        done = true;
    }
    std::atomic<bool> done{false}, success{false};
    IMPLEMENT_REFCOUNTING(SetResult);
};

TEST_F(RuntimeBrowserTest, CookiesFollowTheDomainRules) {
    struct CookieCase {
        const char* url;
        const char* domain;
        bool accepted;
    };
    const CookieCase cases[] = {
        {"http://www.example.com/", "", true},
        {"http://www.example.com/", ".example.com", true},
        {"http://www.example.com/", "example.com", true},
        {"http://www.example.com/", "other.com", false},
        {"http://www.example.com/", "com", false},
        {"http://example.com:8080/path", "example.com:8080/path", false},  // a domain is a host name only
        {"ftp://example.com/", "", false},                                 // not a cookie scheme
    };
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(NULL);
    int n = 0;
    for (const CookieCase& c : cases) {
        CefCookie cookie;
        std::string name = "c" + std::to_string(n++);
        CefString(&cookie.name) = name;
        CefString(&cookie.value) = "v";
        CefString(&cookie.domain) = c.domain;
        CefString(&cookie.path) = "/";
        CefRefPtr<SetResult> result = new SetResult();
        bool queued = manager->SetCookie(c.url, cookie, result.get());
        if (queued) {
            for (int i = 0; i < 500 && !result->done; ++i) Sleep(10);
            ASSERT_TRUE(result->done) << c.url << " " << c.domain;
        }
        EXPECT_EQ(c.accepted, queued && result->success) << c.url << " " << c.domain;
    }
    CefRefPtr<CookieCollector> collector = new CookieCollector();
    ASSERT_TRUE(manager->VisitUrlCookies("http://www.example.com/", true, collector.get()));
    for (int i = 0; i < 500 && !collector->done; ++i) Sleep(10);
    std::lock_guard<std::mutex> lock(collector->mutex);
    std::vector<std::string> expected = {"c0=v@www.example.com", "c1=v@.example.com", "c2=v@.example.com"};
    EXPECT_EQ(expected, collector->cookies);
}

// The URL with "{A}" and "{B}" replaced by the ports of two servers.
std::string WithPorts(std::string url, const LoopbackServer& a, const LoopbackServer& b) {
    for (const auto& port :
         {std::make_pair(std::string("{A}"), a.port()), std::make_pair(std::string("{B}"), b.port())}) {
        for (size_t at = url.find(port.first); at != std::string::npos; at = url.find(port.first))
            url.replace(at, port.first.size(), std::to_string(port.second));
    }
    return url;
}

// A URL loads from the host its authority names: the authority ends at the first '/', '\', '?' or '#', and its
// user information is what comes before the last '@' in it. The runtime's URL (OnBeforeBrowse, GetResourceHandler,
// the frame) and the page's own location are the URL's canonical form, naming that same host.
TEST_F(RuntimeBrowserTest, UrlsLoadFromTheHostTheirAuthorityNames) {
    LoopbackServer a, b;
    struct UrlCase {
        const char* url;        // {A} and {B} stand for the ports of servers A and B
        const char* canonical;  // "" when the URL is canonical as given
        const char* request;    // the request target and Host header that server A receives
    };
    const UrlCase cases[] = {
        {"http://127.0.0.1:{A}\\@127.0.0.1:{B}/x", "http://127.0.0.1:{A}/@127.0.0.1:{B}/x",
         "/@127.0.0.1:{B}/x 127.0.0.1:{A}"},
        {"http://127.0.0.1:{B}@127.0.0.1:{A}/x", "", "/x 127.0.0.1:{A}"},
        {"http://user:pw@127.0.0.1:{A}/x", "", "/x 127.0.0.1:{A}"},
        {"http://127.0.0.1:{A}/x?q=\\@127.0.0.1:{B}", "", "/x?q=\\@127.0.0.1:{B} 127.0.0.1:{A}"},
        {"http://127.0.0.1:{A}/x#\\@127.0.0.1:{B}", "", "/x 127.0.0.1:{A}"},
        {"http://127.0.0.1:{A}?@127.0.0.1:{B}/", "http://127.0.0.1:{A}/?@127.0.0.1:{B}/",
         "/?@127.0.0.1:{B}/ 127.0.0.1:{A}"},
        {"http://127.0.0.1:{A}#@127.0.0.1:{B}/", "http://127.0.0.1:{A}/#@127.0.0.1:{B}/", "/ 127.0.0.1:{A}"},
        {"HTTP://LocalHost:{A}/Dir/../X", "http://localhost:{A}/X", "/X localhost:{A}"},
        {"http:\\\\127.0.0.1:{A}\\dir\\x", "http://127.0.0.1:{A}/dir/x", "/dir/x 127.0.0.1:{A}"},
        {"http://127.0.0.1:000{A}/x", "http://127.0.0.1:{A}/x", "/x 127.0.0.1:{A}"},
    };
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    for (const UrlCase& c : cases) {
        const std::string url = WithPorts(c.url, a, b);
        const std::string canonical = WithPorts(*c.canonical ? c.canonical : c.url, a, b);
        const size_t before = a.Requests().size();
        g_log.Clear();
        browser->GetMainFrame()->LoadURL(url);
        ASSERT_TRUE(g_log.WaitFor("loading:0")) << url;
        const std::vector<std::string> events = g_log.All();
        EXPECT_EQ(std::vector<std::string>({"loading:1", "start", "end:404", "loading:0"}), LoadEvents()) << url;
        EXPECT_TRUE(Has(events, "url:browse " + canonical)) << url;
        EXPECT_TRUE(Has(events, "url:resource " + canonical)) << url;
        EXPECT_EQ(canonical, browser->GetMainFrame()->GetURL().ToString()) << url;
        const std::vector<std::string> requests = a.Requests();
        ASSERT_EQ(before + 1, requests.size()) << url;
        EXPECT_EQ(WithPorts(c.request, a, b), requests.back()) << url;
        // The render process's frame and the page's location.
        EXPECT_EQ(std::vector<std::string>({"main " + canonical + " " + canonical + "|missing"}),
                  AskRenderer(browser, *client_, "frames"))
            << url;
    }
    EXPECT_EQ(std::vector<std::string>(), b.Requests());

    // A resource handler is asked with the canonical URL too.
    g_log.Clear();
    browser->GetMainFrame()->LoadURL("http://Handled.TEST\\@other.test/x");
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    EXPECT_TRUE(Has(g_log.All(), "url:resource http://handled.test/@other.test/x"));
    EXPECT_TRUE(Has(g_log.All(), "end:203"));
    EXPECT_EQ("http://handled.test/@other.test/x", browser->GetMainFrame()->GetURL().ToString());
}

// A resource handler decides, on the IO thread, which of the URL's cookies go with the request (before
// ProcessRequest, in its Cookie header) and which cookies of its response are stored; a load that finishes
// hears no Cancel.
TEST_F(RuntimeBrowserTest, ResourceHandlerDecidesWhichCookiesGoAndWhichAreStored) {
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(NULL);
    const std::pair<const char*, const char*> stored[] = {
        {"http://cookies.test/", "sent"}, {"http://cookies.test/", "refused"}, {"http://other.test/", "elsewhere"}};
    for (const auto& entry : stored) {
        CefCookie cookie;
        CefString(&cookie.name) = entry.second;
        CefString(&cookie.value) = "1";
        CefString(&cookie.path) = "/";
        CefRefPtr<SetResult> result = new SetResult();
        ASSERT_TRUE(manager->SetCookie(entry.first, cookie, result.get()));
        for (int i = 0; i < 500 && !result->done; ++i) Sleep(10);
        ASSERT_TRUE(result->success) << entry.second;
    }
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    g_log.Clear();
    browser->GetMainFrame()->LoadURL("http://cookies.test/page");
    ASSERT_TRUE(g_log.WaitFor("loading:0"));
    ASSERT_TRUE(Flush(TID_IO));
    std::vector<std::string> calls;
    for (const auto& e : g_log.All()) {
        if (e.rfind("cookie:", 0) == 0) calls.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>({"cookie:get sent=1", "cookie:get refused=1", "cookie:request sent=1",
                                        "cookie:set kept@cookies.test/", "cookie:set dropped@cookies.test/"}),
              calls);
    EXPECT_TRUE(Has(g_log.All(), "end:200"));

    CefRefPtr<CookieCollector> collector = new CookieCollector();
    ASSERT_TRUE(manager->VisitAllCookies(collector.get()));
    for (int i = 0; i < 500 && !collector->done; ++i) Sleep(10);
    std::lock_guard<std::mutex> lock(collector->mutex);
    for (const char* kept : {"sent=1@cookies.test", "refused=1@cookies.test", "kept=3@cookies.test"})
        EXPECT_TRUE(Has(collector->cookies, kept)) << kept;
    for (const std::string& cookie : collector->cookies) {
        EXPECT_EQ(std::string::npos, cookie.find("dropped")) << cookie;
        EXPECT_EQ(std::string::npos, cookie.find("foreign")) << cookie;
    }
}

// A load dropped before it finished (its browser closes, its frame or document goes, the load is stopped) tells
// its resource handler Cancel on the IO thread, and the handler hears nothing after it, even when it goes on.
TEST_F(RuntimeBrowserTest, ResourceHandlerOfADroppedLoadHearsCancelAndNothingAfter) {
    const auto close = [](CefRefPtr<CefBrowser> browser) {
        browser->GetHost()->CloseBrowser(true);
        EXPECT_TRUE(g_log.WaitFor("OnBeforeClose"));
    };
    const auto navigate = [](CefRefPtr<CefBrowser> browser) {
        browser->GetMainFrame()->LoadString("<p>next</p>", "http://next.test/");
    };
    const auto stop = [](CefRefPtr<CefBrowser> browser) { browser->StopLoad(); };
    struct DropCase {
        const char* name;
        const char* page;  // a URL the main frame loads, or a document whose element loads one
        std::function<void(CefRefPtr<CefBrowser>)> drop;
    };
    const DropCase cases[] = {
        {"waiting for headers, the browser closes", "http://cancel.test/process", close},
        {"reading, the browser closes", "http://cancel.test/read", close},
        {"waiting for headers, the main frame navigates away", "http://cancel.test/process", navigate},
        {"waiting for headers, the load is stopped", "http://cancel.test/process", stop},
        {"reading, the load is stopped", "http://cancel.test/read", stop},
        {"a script being read, its document goes", "<script src='http://cancel.test/read.js'></script>", navigate},
        {"an iframe's document, its frame goes", "<iframe name=f src='http://cancel.test/process'></iframe>", navigate},
    };
    for (const DropCase& c : cases) {
        g_log.Clear();
        CefRefPtr<CefBrowser> browser = CreateBrowser("");
        ASSERT_TRUE(browser) << c.name;
        const std::string page = c.page;
        if (page.rfind("http", 0) == 0)
            browser->GetMainFrame()->LoadURL(page);
        else
            browser->GetMainFrame()->LoadString(page, "http://page.test/");
        ASSERT_TRUE(g_log.WaitFor("cancel-test:waits")) << c.name;
        c.drop(browser);
        EXPECT_TRUE(g_log.WaitFor("cancel-test:cancel")) << c.name;
        CancelResourceHandler::GoOn();  // the handler goes on as if its data came
        ASSERT_TRUE(Flush(TID_IO));
        ASSERT_TRUE(Flush(TID_IO));
        const std::vector<std::string> events = g_log.All();
        const size_t cancel = IndexOf(events, "cancel-test:cancel");
        for (size_t i = cancel + 1; i < events.size(); ++i)
            EXPECT_NE(0u, events[i].rfind("cancel-test:", 0)) << c.name << ": " << events[i];
        for (const auto& e : events) EXPECT_EQ(std::string::npos, e.find("[not on")) << c.name << ": " << e;
        CloseAll();
    }
}

TEST(RuntimeProcessTest, ProgramStartedByHandReturnsMinusOne) {
    std::wstring exe = ExeFolder() + L"cef_test_renderer.exe";
    std::vector<wchar_t> commandLine(exe.begin(), exe.end());
    commandLine.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(static_cast<DWORD>(-1), code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The browser process itself gets -1 too.
    EXPECT_EQ(-1, CefExecuteProcess(CefMainArgs(GetModuleHandleW(NULL)), NULL, NULL));
}

// A windowless browser: the render process loads the document into the page engine, runs its script
// (fetched through the browser process), and its frames reach OnPaint on the UI thread.
class OsrClient : public TestClient, public CefRenderHandler {
public:
    CefRefPtr<CefRenderHandler> GetRenderHandler() OVERRIDE { return this; }
    bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) OVERRIDE {
        rect = CefRect(0, 0, 100, 80);
        return true;
    }
    void OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& dirty, const void* buffer, int width,
                 int height) OVERRIDE {
        std::lock_guard<std::mutex> lock(mutex_);
        if (type != PET_VIEW || width != 100 || height != 80 || dirty.empty()) return;
        const unsigned char* p = static_cast<const unsigned char*>(buffer);
        auto pixel = [&](int x, int y) {
            const unsigned char* q = p + (y * width + x) * 4;
            return std::to_string(q[0]) + "," + std::to_string(q[1]) + "," + std::to_string(q[2]);
        };
        g_log.Add("paint:" + pixel(20, 30) + ":" + pixel(70, 70) + OnUi());
    }
    // TestClient and CefRenderHandler both derive from CefBase: one count for the object.
    void AddRef() const OVERRIDE { TestClient::AddRef(); }
    bool Release() const OVERRIDE { return TestClient::Release(); }
    bool HasOneRef() const OVERRIDE { return TestClient::HasOneRef(); }

private:
    std::mutex mutex_;
};

TEST_F(RuntimeBrowserTest, WindowlessPageRunsScriptsAndPaints) {
    CefRefPtr<OsrClient> osr = new OsrClient();
    client_ = osr.get();
    CefWindowInfo info;
    info.SetAsWindowless(parent_, false);
    const std::string html =
        "<html><body style=\"background-color:#ffffff\">"
        "<div onclick=\"window.open('http://clicked.test/')\" "
        "style=\"position:absolute;left:10px;top:20px;width:30px;height:40px;background-color:#ff0000\"></div>"
        "<script src=\"http://handled.test/s.js\"></script></body></html>";
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), "", CefBrowserSettings(), NULL));
    ASSERT_TRUE(g_log.WaitFor("message:hello"));
    CefRefPtr<CefBrowser> browser = client_->Browser();
    ASSERT_TRUE(browser);
    client_->cancelPopups_ = true;
    browser->GetMainFrame()->LoadString(html, "http://page.test/");
    ASSERT_TRUE(g_log.WaitFor("end:200")) << ::testing::PrintToString(g_log.All());
    EXPECT_TRUE(g_log.WaitFor("OnBeforePopup:http://from-script.test/")) << "the src script did not run";
    // Blue, green, red: red inside the box, white outside.
    EXPECT_TRUE(g_log.WaitFor("paint:0,0,255:255,255,255")) << "no frame with the red box";

    // Input travels to the render process: a click on the box runs its handler.
    CefMouseEvent click;
    click.x = 20;
    click.y = 30;
    browser->GetHost()->SendMouseClickEvent(click, MBT_LEFT, false, 1);
    browser->GetHost()->SendMouseClickEvent(click, MBT_LEFT, true, 1);
    EXPECT_TRUE(g_log.WaitFor("OnBeforePopup:http://clicked.test/")) << "the click did not reach the page";

    // The render process saw a context for the document; the next document releases it and gets a new one.
    g_log.Clear();
    browser->GetMainFrame()->LoadString("<p>next</p>", "http://page.test/");
    ASSERT_TRUE(g_log.WaitFor("end:200"));
    browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("events"));
    ASSERT_TRUE(g_log.WaitFor("message:events-reply"));
    CefRefPtr<CefListValue> events = client_->Message("events-reply")->GetArgumentList()->GetList(0);
    std::vector<std::string> contextEvents;
    for (size_t i = 0; i < events->GetSize(); ++i) {
        std::string e = events->GetString(i).ToString();
        if (e.find("Context") != std::string::npos) contextEvents.push_back(e);
    }
    std::vector<std::string> expected = {"OnContextCreated:http://page.test/", "OnContextReleased:http://page.test/",
                                         "OnContextCreated:http://page.test/"};
    EXPECT_EQ(expected, contextEvents);
}

// Loads a page that tells it reached its script (a pop-up request, which the client must cancel) and then
// loops for ever; returns its render process once the script runs.
HANDLE RunEndlessScript(CefRefPtr<CefBrowser> browser) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                                 cef_testing_render_process_id(&browser));
    if (!process) return NULL;
    browser->GetMainFrame()->LoadString("<script>window.open('http://looping.test/');for(;;){}</script>",
                                        "http://page.test/");
    if (!g_log.WaitFor("OnBeforePopup:http://looping.test/")) {
        CloseHandle(process);
        return NULL;
    }
    return process;
}

// Waits for a render process that must end by itself (exit code 0, not the shutdown's termination of a
// hung render process); ends it when it does not, so that no process outlives the test.
void ExpectEndsByItself(HANDLE process, const char* name) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000)) << name << ": the render process must end";
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(0u, code) << name;
    if (code == STILL_ACTIVE) TerminateProcess(process, 1);
    CloseHandle(process);
}

// A render process whose page script never returns still ends once its browser process lets go of it:
// the browser is closed, or the runtime shuts down with the browser still open.
TEST_F(RuntimeBrowserTest, RenderProcessRunningEndlessScriptEndsWithItsBrowser) {
    client_->cancelPopups_ = true;
    for (const BrowserEnd& c : BrowserEnds()) {
        g_log.Clear();
        CefRefPtr<CefBrowser> browser = CreateBrowser("");
        ASSERT_TRUE(browser) << c.name;
        HANDLE process = RunEndlessScript(browser);
        ASSERT_TRUE(process) << c.name;
        g_log.Clear();
        c.end(browser);
        browser = NULL;
        ExpectEndsByItself(process, c.name);
    }
}

// The browser process of the next test: holds a page that loops for ever until that test kills it.
// CEF_TEST_HOLDER_ID names the file that receives the render process id and the event set then.
TEST_F(RuntimeBrowserTest, DISABLED_HoldsEndlessScriptUntilKilled) {
    wchar_t id[32] = {};
    if (!GetEnvironmentVariableW(L"CEF_TEST_HOLDER_ID", id, 32)) GTEST_SKIP() << "started by the next test only";
    client_->cancelPopups_ = true;
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    HANDLE process = RunEndlessScript(browser);
    ASSERT_TRUE(process);
    CloseHandle(process);
    std::string pid = std::to_string(cef_testing_render_process_id(&browser));
    WriteTempPage(std::string("holder_") + CefString(id).ToString(), pid);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(L"cef_test_holder_") + id).c_str());
    ASSERT_TRUE(ready);
    SetEvent(ready);
    CloseHandle(ready);
    g_log.WaitFor("never", 60000);  // killed long before
}

TEST(RuntimeProcessTest, RenderProcessEndsWhenItsBrowserProcessIsKilled) {
    std::wstring id = std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateEventW(NULL, TRUE, FALSE, (L"cef_test_holder_" + id).c_str());
    ASSERT_TRUE(ready);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(NULL, exe, MAX_PATH);
    std::wstring commandLine = std::wstring(L"\"") + exe +
                               L"\" --gtest_filter=RuntimeBrowserTest.DISABLED_HoldsEndlessScriptUntilKilled"
                               L" --gtest_also_run_disabled_tests";
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    SetEnvironmentVariableW(L"CEF_TEST_HOLDER_ID", id.c_str());
    BOOL started = CreateProcessW(exe, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    SetEnvironmentVariableW(L"CEF_TEST_HOLDER_ID", NULL);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    HANDLE waits[2] = {ready, pi.hProcess};
    DWORD woken = WaitForMultipleObjects(2, waits, FALSE, 60000);
    CloseHandle(ready);
    // The holder wrote its render process id into its temporary file.
    HANDLE render = NULL;
    if (woken == WAIT_OBJECT_0) {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        std::wstring path = std::wstring(dir) + L"cef_test_" + std::to_wstring(pi.dwProcessId) + L"_holder_" + id;
        char text[32] = {};
        DWORD read = 0;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            ReadFile(file, text, sizeof(text) - 1, &read, NULL);
            CloseHandle(file);
        }
        DeleteFileW(path.c_str());
        render = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                             static_cast<DWORD>(strtoul(text, nullptr, 10)));
    }
    TerminateProcess(pi.hProcess, 1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    CloseHandle(pi.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, woken) << "the holder did not get its page running";
    ASSERT_TRUE(render);
    ExpectEndsByItself(render, "browser process killed");
}

}  // namespace
