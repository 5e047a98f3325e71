#pragma once

#include <atomic>
#include <string>

#include "BrovixExport.h"

// One call of a host method from a page. Given to the method by the bridge; an asynchronous context belongs
// to the method, which releases it with ReleaseJsMethodContext after its last reply. The reply operations
// may be called from any thread.
class IJsMethodContext {
public:
    virtual const char* GetParams() = 0;
    virtual void SetResult(const char* text) = 0;
    virtual void CallbackSuccess(const char* data) = 0;
    virtual void CallbackFail(const char* data) = 0;
    virtual void CallbackListen(const char* data) = 0;
    virtual bool IsAsync() = 0;

protected:
    ~IJsMethodContext() = default;
};

// The bridge's context. Created by the bridge on the runtime's UI thread (asynchronous calls) or the IPC
// thread (synchronous calls); deleted only by Brovix.
// An asynchronous call that goes without a success or failure reply (its method released it unanswered, or
// the bridge dropped it) is ended for the render process with the end message when the context is released
// or deleted: the render process forgets the call instead of keeping its record for the life of the page,
// and the page can tell "no answer" from an empty answer.
class CJsMethodContext : public IJsMethodContext {
public:
    // Asynchronous call from a bridge process message of the render process named renderToken (UTF-8), which
    // every reply echoes so that no other render process of the browser takes it for its own call.
    CJsMethodContext(int callId, const std::string& params, const std::string& method, const std::string& object,
                     int browserId, const std::string& renderToken);
    // Synchronous call: parameters only; its replies go nowhere.
    explicit CJsMethodContext(const std::string& params);
    virtual ~CJsMethodContext();
    CJsMethodContext(const CJsMethodContext&) = delete;
    CJsMethodContext& operator=(const CJsMethodContext&) = delete;

    // Released by its method: the call is ended for the render process if it went unanswered, then the
    // context drops its data and answers nothing any more, as a synchronous one.
    void Retire();

    const char* GetParams() override { return m_params.c_str(); }
    void SetResult(const char* text) override { m_result = text ? text : ""; }
    void CallbackSuccess(const char* data) override;
    void CallbackFail(const char* data) override;
    void CallbackListen(const char* data) override;
    bool IsAsync() override { return m_async; }

    // The result up to its first NUL.
    std::string GetResult() const { return std::string(m_result.c_str()); }
    const std::string& GetMethodName() const { return m_method; }
    const std::string& GetObjectName() const { return m_object; }
    int GetBrowserId() const { return m_browserId; }

private:
    // Sends [call id, data (empty when null), the render process's token] to the render process.
    void Reply(const char* messageName, const char* data);
    // Ends an asynchronous call that had no success or failure reply with the end message.
    void EndUnanswered();

    std::string m_result;
    std::string m_params;
    std::string m_method;
    std::string m_object;
    int m_callId = 0;
    int m_browserId = 0;
    std::string m_renderToken;
    bool m_async = false;
    std::atomic<bool> m_ended{false};  // a success or failure reply was made: the page's call is over
};

// Frees an asynchronous context once its method has sent its last reply; NULL and synchronous contexts are
// left alone.
BROVIX_API void __cdecl ReleaseJsMethodContext(IJsMethodContext* context);
