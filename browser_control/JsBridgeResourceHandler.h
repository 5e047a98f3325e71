#pragma once

#include <windows.h>

#include <string>

#include "include/cef_resource_handler.h"

// Serves the page-side bridge script file to one request. Created by ClientHandler::GetResourceHandler and
// called by the runtime on its IO thread; the runtime owns it.
class JsBridgeResourceHandler : public CefResourceHandler {
public:
    // scriptPath: the file to serve; empty means the host program's "cefres\NativeInterface.js".
    explicit JsBridgeResourceHandler(const std::wstring& scriptPath = std::wstring());
    ~JsBridgeResourceHandler() override;

    // The script beside the host program's executable.
    static std::wstring DefaultScriptPath();

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length, CefString& redirectUrl) override;
    bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override;
    bool CanGetCookie(const CefCookie& cookie) override;
    bool CanSetCookie(const CefCookie& cookie) override;
    void Cancel() override;

private:
    void CloseFile();

    std::wstring m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;

    IMPLEMENT_REFCOUNTING(JsBridgeResourceHandler);
};

// True when the URL asks for the bridge script: "jsbridge.js" anywhere in it, ASCII letters compared
// without regard to case.
bool IsJsBridgeScriptUrl(const std::string& utf8Url);
