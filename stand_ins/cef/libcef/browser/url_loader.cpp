/*
 * Turns one request into one LoadResult. StartUrlLoad first offers the request to the client; if
 * the client returns a resource handler, a ResourceJob drives it step by step across callbacks,
 * otherwise the URL's scheme picks a built-in loader that runs to its end inside the call. Both
 * routes report through the same done callback. Running jobs sit in one shared list, which is what
 * CancelUrlLoads searches, so it reaches handler loads but not built-in ones. The list and the job
 * states have no lock, so they must be touched on the IO thread alone.
 */
#include "libcef/browser/url_loader.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "include/cef_request_handler.h"
#include "libcef/browser/browser_host_impl.h"
#include "libcef/browser/cookie_store.h"
#include "libcef/common/task_thread.h"
#include "PageUrl.h"

namespace cef_stand_in {

namespace {

std::string LowerAscii(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char holds for bytes above 127.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign counts as an escape only when two hex digits follow; otherwise it is
        // copied as it stands. "a%20b" gives "a b", while "50%" and "%zz" come out unchanged. The
        // isxdigit tests also keep std::stoi from throwing.
        if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own increment then steps past the percent sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string GuessMime(const std::string& path) {
    std::string lower = LowerAscii(path);
    // Compares the tail of the lower-cased path, so "PAGE.HTML" matches ".html". The length test
    // comes first because compare throws when its start position lies past the end.
    auto ends = [&](const char* ext) {
        size_t n = strlen(ext);
        return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    if (ends(".html") || ends(".htm")) return "text/html";
    if (ends(".js")) return "application/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".png")) return "image/png";
    if (ends(".txt")) return "text/plain";
    return "application/octet-stream";
}

LoadResult LoadFile(const std::string& url) {
    LoadResult result;
    // file:///C:/dir/name.html or file://C:/dir/name.html
    std::string rest = url.substr(7);
    if (!rest.empty() && rest[0] == '/') rest = rest.substr(1);
    // The query and fragment are cut before decoding, so an escaped "%23" stays part of the file
    // name instead of ending it as a "#" would.
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest = rest.substr(0, cut);
    std::wstring path = CefString(PercentDecode(rest)).ToWString();
    std::replace(path.begin(), path.end(), L'/', L'\\');
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        // GetLastError must be read straight after CreateFileW, before another call can overwrite
        // it. Failures other than denied access are all reported as not found.
        result.error = GetLastError() == ERROR_ACCESS_DENIED ? ERR_ACCESS_DENIED : ERR_FILE_NOT_FOUND;
        return result;
    }
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0) result.body.append(buffer, got);
    CloseHandle(file);
    // A file has no HTTP status, so an opened file reports 200, as a successful http load would.
    // An empty file also succeeds, with an empty body.
    result.status = 200;
    result.mimeType = GuessMime(rest);
    return result;
}

void EnsureWinsock() {
    // call_once makes the first caller start Winsock and holds back concurrent callers until that
    // is done. There is no matching WSACleanup, so Winsock stays up for the life of the process.
    static std::once_flag once;
    std::call_once(once, []() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Makes one blocking GET and returns when the server closes the connection or a step fails. A
// status such as 301 or 404 is still a completed load: error stays 0 and the caller must look at
// status. Redirects are not followed here.
LoadResult LoadHttp(const std::string& url) {
    LoadResult result;
    cef_engine::UrlParts parts;
    if (!cef_engine::ParseStandardUrl(url, parts)) {
        result.error = ERR_INVALID_URL;
        return result;
    }
    const std::string& host = parts.host;
    const int port = parts.port;
    EnsureWinsock();
    addrinfo hints = {};
    // Only IPv4 addresses are asked for, and the connection below tries just the first one
    // returned.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    // An IPv6 literal is looked up without its brackets.
    const std::string hostOnly = host[0] == '[' ? host.substr(1, host.size() - 2) : host;
    if (getaddrinfo(hostOnly.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0 || !addresses) {
        result.error = ERR_NAME_NOT_RESOLVED;
        return result;
    }
    SOCKET s = socket(addresses->ai_family, addresses->ai_socktype, addresses->ai_protocol);
    if (s == INVALID_SOCKET) {
        freeaddrinfo(addresses);
        result.error = ERR_FAILED;
        return result;
    }
    // The timeout is in milliseconds and applies to each single send or recv, not to the load as a
    // whole, so a server that keeps trickling data can hold the call longer than 15 seconds.
    DWORD timeout = 15000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    int rc = connect(s, addresses->ai_addr, static_cast<int>(addresses->ai_addrlen));
    freeaddrinfo(addresses);
    if (rc != 0) {
        // The error code is saved before closesocket, which may replace it.
        int err = WSAGetLastError();
        closesocket(s);
        result.error = err == WSAETIMEDOUT ? ERR_CONNECTION_FAILED : ERR_CONNECTION_REFUSED;
        return result;
    }
    // HTTP/1.0 together with "Connection: close" lets the end of the connection mark the end of
    // the body, so the code below needs no Content-Length or chunk handling. The port goes into
    // Host only when it is not the default: "example.com" for port 80, "example.com:8080" for port
    // 8080.
    std::string request = "GET " + parts.path + parts.query + " HTTP/1.0\r\nHost: " + host +
                          (parts.defaultPort ? "" : ":" + std::to_string(port)) +
                          "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1) Chrome/49.0.2623.110\r\n";
    std::string cookies = CookieStore::Get().HeaderFor(url);
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    request += "Connection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string response;
    char buffer[16384];
    for (;;) {
        int n = recv(s, buffer, sizeof(buffer), 0);
        // Zero means the peer closed the connection, and a negative value means an error or
        // timeout. Both end the reading, and what has arrived so far is then parsed.
        if (n <= 0) break;
        response.append(buffer, n);
    }
    closesocket(s);
    size_t headerEnd = response.find("\r\n\r\n");
    // The response must begin with "HTTP/" and contain the blank line that ends the headers.
    // Having no bytes at all is reported separately from having unusable ones.
    if (response.compare(0, 5, "HTTP/") != 0 || headerEnd == std::string::npos) {
        result.error = response.empty() ? ERR_EMPTY_RESPONSE : ERR_INVALID_RESPONSE;
        return result;
    }
    size_t sp = response.find(' ');
    // For "HTTP/1.1 200 OK" the first space is at index 8, so atoi starts at "200 OK" and stops
    // after 200.
    result.status = atoi(response.c_str() + sp + 1);
    std::string headers = response.substr(0, headerEnd);
    size_t pos = headers.find("\r\n");
    // On each pass pos is at the line break before a header line, so the status line is skipped.
    // The last line has no break after it, because headers was cut at the blank line; next is then
    // npos, which takes the rest of the text and ends the loop.
    while (pos != std::string::npos && pos < headers.size()) {
        size_t next = headers.find("\r\n", pos + 2);
        std::string line = headers.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = LowerAscii(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            // Drops parameters: "text/html; charset=utf-8" becomes "text/html". Without a
            // semicolon, find gives npos and the whole value is kept.
            if (name == "content-type") result.mimeType = value.substr(0, value.find(';'));
            if (name == "content-disposition") result.contentDisposition = value;
            // Cookies are handled line by line, so several Set-Cookie headers are each passed to
            // the store, whereas a repeated Content-Type overwrites the earlier one.
            if (name == "set-cookie") CookieStore::Get().SetFromHeader(url, value);
        }
        pos = next;
    }
    // The 4 skips the two line breaks that form the blank line.
    result.body = response.substr(headerEnd + 4);
    return result;
}

// The resource-handler loads that have not finished, IO thread only. Never freed: a load still running when
// the process ends is not released.
class ResourceJob;
std::vector<CefRefPtr<ResourceJob>>& RunningJobs() {
    static auto* jobs = new std::vector<CefRefPtr<ResourceJob>>();
    return *jobs;
}

// The result is a single UrlLoadKind bit, which Matches tests against a mask of kinds.
int KindOf(CefRequest::ResourceType type) {
    if (type == RT_MAIN_FRAME || type == RT_SUB_FRAME) return kNavigationLoad;
    return type == RT_SUB_RESOURCE ? kDownloadLoad : kSubresourceLoad;
}

// Drives a client's CefResourceHandler the way the runtime does: asks CanGetCookie for each cookie of the
// request's URL (those allowed go in its "Cookie" header), ProcessRequest, waits for Continue,
// GetResponseHeaders, asks CanSetCookie for each cookie its Set-Cookie headers set (those allowed are
// stored), then ReadResponse until it reports the end. A load dropped before then tells the handler Cancel,
// after which the handler hears nothing more. Lives on the IO thread, kept by RunningJobs until it finishes;
// its callback side may be called from any thread.
class ResourceJob : public CefCallback {
public:
    ResourceJob(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequestImpl> request, int browserId, int64 frameId,
                std::function<void(const LoadResult&)> done)
        : handler_(handler),
          request_(request),
          browser_id_(browserId),
          frame_id_(frameId),
          kind_(KindOf(request->resource_type_)),
          done_(std::move(done)) {}

    void Start() {
        // Keeps the job alive to the end of this method: when ProcessRequest returns false, Finish
        // takes the job off the running list, which may hold the last other reference.
        CefRefPtr<ResourceJob> self(this);
        RunningJobs().push_back(this);
        // Set before ProcessRequest because the handler may call Continue from inside it, and
        // OnContinue acts on a job only in a waiting or reading state.
        state_ = kWaitHeaders;
        const std::string url = request_->url_.ToString();
        std::string cookies;
        for (const StoredCookie& cookie : CookieStore::Get().ForUrl(url, true)) {
            if (!handler_->CanGetCookie(ToCefCookie(cookie))) continue;
            if (!cookies.empty()) cookies += "; ";
            cookies += cookie.name + "=" + cookie.value;
        }
        // Written straight into the request's field. It has to happen before ProcessRequest, which
        // is where the handler gets to see the request's headers.
        if (!cookies.empty()) request_->headers_.insert(std::make_pair(CefString("Cookie"), CefString(cookies)));
        if (!handler_->ProcessRequest(request_.get(), this)) Finish(ERR_ABORTED);
    }
    void Continue() OVERRIDE {
        CefRefPtr<ResourceJob> self(this);
        // The handler may call from any thread, so the work is posted to the IO thread, where the
        // state lives. The captured reference keeps the job alive until the task has run.
        PostToThread(TID_IO, [self]() { self->OnContinue(); });
    }
    void Cancel() OVERRIDE {
        CefRefPtr<ResourceJob> self(this);
        PostToThread(TID_IO, [self]() { self->Drop(); });
    }
    // A frameId of 0 matches every frame of the browser. kinds is a bit mask: 3 matches navigation
    // (1) and sub-resource (2) loads but not downloads (4).
    bool Matches(int browserId, int64 frameId, int kinds) const {
        return browser_id_ == browserId && (frameId == 0 || frame_id_ == frameId) && (kind_ & kinds) != 0;
    }
    // Ends the load unfinished: the handler hears Cancel, and nothing after it. IO thread.
    void Drop() {
        if (state_ == kDone) return;
        // Cancel must come before Finish, which lets go of the handler. The state test above keeps
        // a finished job, whose handler is already null, from getting here.
        handler_->Cancel();
        Finish(ERR_ABORTED);
    }

private:
    enum State { kIdle, kWaitHeaders, kReading, kDone };

    // The first Continue fetches the headers and starts reading; later ones resume reading. In the
    // done state neither branch applies, so a Continue that arrives late does nothing.
    void OnContinue() {
        if (state_ == kWaitHeaders) {
            CefRefPtr<CefResponseImpl> response = new CefResponseImpl();
            response->status_ = 200;
            // Starts as -1, so a handler that leaves the length alone has its body read until it
            // reports the end. Only 0 is treated specially: the load then finishes without a
            // ReadResponse call.
            int64 length = -1;
            CefString redirect;
            handler_->GetResponseHeaders(response.get(), length, redirect);
            result_.status = response->status_;
            result_.mimeType = response->mime_type_.ToString();
            StoreCookies(response->headers_);
            state_ = kReading;
            if (length == 0) {
                Finish(0);
                return;
            }
            Read();
        } else if (state_ == kReading) {
            Read();
        }
    }
    void StoreCookies(const CefResponse::HeaderMap& headers) {
        const std::string url = request_->url_.ToString();
        for (const auto& header : headers) {
            // Header names are compared in lower case, so "Set-Cookie" and "set-cookie" both
            // count.
            if (LowerAscii(header.first.ToString()) != "set-cookie") continue;
            StoredCookie cookie;
            if (!CookieStore::Get().FromHeader(url, header.second.ToString(), cookie)) continue;
            if (handler_->CanSetCookie(ToCefCookie(cookie))) CookieStore::Get().Put(cookie);
        }
    }
    void Read() {
        while (state_ == kReading) {
            char buffer[32768];
            int got = 0;
            // A false return ends the load successfully, and bytes counted in got by that same
            // call are not added to the body.
            bool more = handler_->ReadResponse(buffer, sizeof(buffer), got, this);
            if (!more) {
                Finish(0);
                return;
            }
            // The state stays kReading, so the next Continue enters Read again and appends to the
            // body gathered so far.
            if (got <= 0) return;  // the handler calls Continue when data is ready
            // Limits the count to the buffer's size: if a handler reports 40000, 32768 bytes are
            // appended, so nothing past the buffer is read.
            result_.body.append(buffer, static_cast<size_t>(std::min<int>(got, sizeof(buffer))));
        }
    }
    // The single exit of a job, for success and failure alike. The state test makes it take effect
    // once, so done is called at most once even if a drop and a normal end both arrive.
    void Finish(int error) {
        if (state_ == kDone) return;
        state_ = kDone;
        result_.error = error;
        // Moved to a local so that the callback and whatever it captured are released when this
        // method returns, not when the last reference to the job goes.
        auto done = std::move(done_);
        // The handler may hold this job as its callback while the job holds the handler; letting
        // go here breaks that cycle.
        handler_ = NULL;
        // Taken before the erase, which may drop the last other reference; result_ is still needed
        // for the call to done below.
        CefRefPtr<ResourceJob> self(this);
        auto& jobs = RunningJobs();
        jobs.erase(std::remove(jobs.begin(), jobs.end(), self), jobs.end());
        // Called last, when the job is already marked done and off the list, so a callback that
        // starts or cancels loads does not meet this one again.
        if (done) done(result_);
    }

    CefRefPtr<CefResourceHandler> handler_;
    CefRefPtr<CefRequestImpl> request_;
    const int browser_id_;
    const int64 frame_id_;
    const int kind_;
    std::function<void(const LoadResult&)> done_;
    LoadResult result_;
    State state_ = kIdle;
    IMPLEMENT_REFCOUNTING(ResourceJob);
};

}  // namespace

void StartUrlLoad(CefRefPtr<CefBrowserHostImpl> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                  CefRefPtr<CefRequestImpl> request, std::function<void(const LoadResult&)> done) {
    if (browser->IsClosed()) return;  // nothing of a closed browser reaches its client
    // A frame that went before its load started has nobody to load for. Its id is read once: a frame detached
    // after this has its loads dropped by a CancelUrlLoads that comes after this task.
    const int64 frameId = frame ? frame->GetIdentifier() : 0;
    if (frame && frameId == 0) return;
    // Done before the client is asked, so the handler, the cookie lookups and the built-in loaders
    // all work from the same form of the URL.
    request->url_ = cef_engine::CanonicalUrl(request->url_.ToString());
    request->read_only_ = true;
    CefRefPtr<CefResourceHandler> handler;
    if (client) {
        CefRefPtr<CefRequestHandler> requestHandler = client->GetRequestHandler();
        if (requestHandler) handler = requestHandler->GetResourceHandler(browser, frame, request.get());
    }
    if (handler) {
        CefRefPtr<ResourceJob> job =
            new ResourceJob(handler, request, browser->GetIdentifier(), frameId, std::move(done));
        // The job may finish inside Start, when the handler refuses the request, or much later;
        // done can therefore run before or after this function returns.
        job->Start();
        return;
    }
    std::string url = request->url_.ToString();
    std::string lower = LowerAscii(url);
    LoadResult result;
    // compare on the first seven characters also copes with shorter strings, which simply do not
    // match. The lower-cased copy is only for choosing the scheme; the loaders get the URL with
    // its case kept.
    if (lower.compare(0, 7, "file://") == 0) {
        result = LoadFile(url);
    } else if (lower.compare(0, 7, "http://") == 0) {
        result = LoadHttp(url);
    } else if (lower == "about:blank") {
        result.status = 200;
        result.mimeType = "text/html";
    } else {
        result.error = ERR_UNKNOWN_URL_SCHEME;
    }
    done(result);
}

void CancelUrlLoads(int browserId, int64 frameId, int kinds) {
    auto cancel = [browserId, frameId, kinds]() {
        // Matches are collected first because Drop removes the job from the running list, which
        // would invalidate a loop over that list. The copied references also keep each job alive
        // until its turn.
        std::vector<CefRefPtr<ResourceJob>> dropped;
        for (const auto& job : RunningJobs()) {
            if (job->Matches(browserId, frameId, kinds)) dropped.push_back(job);
        }
        for (const auto& job : dropped) job->Drop();
    };
    // On the IO thread the loads are dropped before this call returns; from another thread they
    // are dropped later, when the posted task runs.
    if (CefCurrentlyOn(TID_IO))
        cancel();
    else
        PostToThread(TID_IO, cancel);
}

}  // namespace cef_stand_in
