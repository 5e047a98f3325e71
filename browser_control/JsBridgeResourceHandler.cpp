/*
 * Answers a browser request with the contents of a script file read from disk. The runtime drives
 * a handler through ProcessRequest, GetResponseHeaders and then repeated ReadResponse calls. The
 * handle in m_file is the state they share: it is opened while the headers are made, and each read
 * goes on from where the last one stopped. It is closed by the destructor, or earlier when headers
 * are asked for again or the file cannot be sized.
 */
#include "JsBridgeResourceHandler.h"

#include "runtime_support/ModuleFolder.h"
#include "include/cef_response.h"
#include "include/wrapper/cef_helpers.h"

bool IsJsBridgeScriptUrl(const std::string& utf8Url) {
    std::string lower(utf8Url);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A substring test, so a query does not matter: "a/JSBridge.js?v=2" is lowered and matches.
    return lower.find("jsbridge.js") != std::string::npos;
}

JsBridgeResourceHandler::JsBridgeResourceHandler(const std::wstring& scriptPath)
    : m_path(scriptPath.empty() ? DefaultScriptPath() : scriptPath) {}

JsBridgeResourceHandler::~JsBridgeResourceHandler() { CloseFile(); }

std::wstring JsBridgeResourceHandler::DefaultScriptPath() {
    const std::wstring folder = FolderOfModule(nullptr);
    // An unknown folder gives an empty path, not a relative one; GetResponseHeaders turns that
    // into a 404.
    return folder.empty() ? std::wstring() : folder + L"cefres\\NativeInterface.js";
}

void JsBridgeResourceHandler::CloseFile() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    // The reset makes a second call harmless, as when the destructor follows a failed
    // GetResponseHeaders.
    m_file = INVALID_HANDLE_VALUE;
}

bool JsBridgeResourceHandler::ProcessRequest(CefRefPtr<CefRequest> /*request*/, CefRefPtr<CefCallback> callback) {
    CEF_REQUIRE_IO_THREAD();
    // Nothing has to be waited for, so the runtime may ask for the headers at once.
    callback->Continue();
    return true;
}

void JsBridgeResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                                 CefString& /*redirectUrl*/) {
    CEF_REQUIRE_IO_THREAD();
    response_length = 0;
    CloseFile();
    LARGE_INTEGER size = {};
    if (!m_path.empty()) {
        // The sharing mode lets the open succeed while another program has the file open for
        // writing.
        m_file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size)) {
        // No script to serve: an explicit error instead of an empty success.
        CloseFile();
        response->SetStatus(404);
        response->SetStatusText("Not Found");
        response->SetMimeType("text/plain");
        return;
    }
    response_length = size.QuadPart;
    response->SetMimeType("text/javascript");
    response->SetStatus(200);
}

bool JsBridgeResourceHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                           CefRefPtr<CefCallback> /*callback*/) {
    CEF_REQUIRE_IO_THREAD();
    bytes_read = 0;
    if (m_file == INVALID_HANDLE_VALUE || bytes_to_read <= 0) return false;
    DWORD read = 0;
    // A failed read counts as zero bytes and ends the body like the end of the file. Ten bytes
    // read through a buffer of four arrive as 4, 4 and 2.
    if (!ReadFile(m_file, data_out, static_cast<DWORD>(bytes_to_read), &read, nullptr)) read = 0;
    bytes_read = static_cast<int>(read);
    return read > 0;
}

bool JsBridgeResourceHandler::CanGetCookie(const CefCookie& /*cookie*/) {
    CEF_REQUIRE_IO_THREAD();
    return true;
}

bool JsBridgeResourceHandler::CanSetCookie(const CefCookie& /*cookie*/) {
    CEF_REQUIRE_IO_THREAD();
    return true;
}

void JsBridgeResourceHandler::Cancel() { CEF_REQUIRE_IO_THREAD(); }
