#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "BrovixExport.h"
#include "Orvane.h"

class IJsMethodContext;

// Base of host objects that pages call through the bridge. Owned by the host, which keeps it alive while it
// is registered with a browser control. The method table is filled in OnCreateJsNativeObj (on the IPC thread
// at every require of the page) and read on the bridge window's thread and the IPC thread; it is guarded, and
// a method being invoked keeps its delegate alive while the table is refilled.
class BROVIX_API JsNativeObj {
public:
    JsNativeObj();
    virtual ~JsNativeObj();
    JsNativeObj(const JsNativeObj&) = delete;
    JsNativeObj& operator=(const JsNativeObj&) = delete;

    // The host registers its methods here.
    virtual void OnCreateJsNativeObj() = 0;

    // Enters (or replaces) the method: flag as the page script reads it, a copy of the delegate.
    void AddJsMethod(const char* name, const CDelegateBase& delegate, bool flag);
    // Invokes the named method with the context. False when there is no such method or it could not be
    // looked up (the method did not run); an exception thrown out of here comes from the method itself.
    bool CallMethod(const char* method, IJsMethodContext* context);
    // "name:1;" for each method whose flag is false, "name:0;" when true, in byte order of the names.
    std::string GetMethodList();

private:
    struct Entry {
        bool flag;
        std::shared_ptr<CDelegateBase> delegate;
    };
    std::mutex m_lock;
    std::map<std::string, Entry> m_methods;
};
