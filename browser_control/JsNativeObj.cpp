/*
 * Keeps a table of named delegates that bridge calls look up. AddJsMethod stores a copy of the
 * delegate it is given, CallMethod runs one by name and GetMethodList writes the table out as
 * text. m_lock guards the table in all three, but is not held while a delegate runs.
 */
#include "JsNativeObj.h"

#include "JsMethodContext.h"

namespace {
struct DelegateDeleter {
    void operator()(CDelegateBase* delegate) const { delete delegate; }
};
}  // namespace

JsNativeObj::JsNativeObj() = default;
JsNativeObj::~JsNativeObj() = default;

void JsNativeObj::AddJsMethod(const char* name, const CDelegateBase& delegate, bool flag) {
    if (!name) return;
    std::shared_ptr<CDelegateBase> copy(delegate.Copy(), DelegateDeleter());
    if (!copy) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_methods[name] = Entry{flag, std::move(copy)};
}

bool JsNativeObj::CallMethod(const char* method, IJsMethodContext* context) {
    if (!method) return false;
    std::shared_ptr<CDelegateBase> delegate;
    try {
        // Released at the end of the try block, so the method may itself call AddJsMethod without
        // deadlocking.
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_methods.find(method);
        if (it == m_methods.end()) return false;
        delegate = it->second.delegate;
    } catch (...) {
        return false;  // the method did not run, so it never had the context
    }
    // An exception from here on is the method's: it had the context.
    delegate->Invoke(context);
    return true;
}

std::string JsNativeObj::GetMethodList() {
    std::string list;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& method : m_methods) {
        list += method.first;
        // Methods b (flag false) and a (flag true) give "a:0;b:1;".
        list += method.second.flag ? ":0;" : ":1;";
    }
    return list;
}
