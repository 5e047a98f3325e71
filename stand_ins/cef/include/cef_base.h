// CefBase: the reference-counted base of every runtime object, and IMPLEMENT_REFCOUNTING.
#ifndef CEF_INCLUDE_CEF_BASE_H_
#define CEF_INCLUDE_CEF_BASE_H_

#include <atomic>

#include "include/base/cef_basictypes.h"
#include "include/base/cef_build.h"
#include "include/base/cef_logging.h"
#include "include/base/cef_macros.h"
#include "include/internal/cef_ptr.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types_wrappers.h"
#if defined(OS_WIN)
#include "include/internal/cef_win.h"
#endif

// Every runtime interface derives virtually from this class.
class CefBase {
public:
    // Adds a reference.
    virtual void AddRef() const = 0;
    // Drops a reference; returns true when the object deleted itself.
    virtual bool Release() const = 0;
    // True when exactly one reference exists.
    virtual bool HasOneRef() const = 0;

protected:
    virtual ~CefBase() {}
};

// The atomic reference count used by IMPLEMENT_REFCOUNTING.
class CefRefCount {
public:
    CefRefCount() : ref_count_(0) {}
    void AddRef() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }
    // True when the count reached zero.
    bool Release() const { return ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return ref_count_.load(std::memory_order_acquire) == 1; }

private:
    mutable std::atomic<int> ref_count_;
    DISALLOW_COPY_AND_ASSIGN(CefRefCount);
};

#define IMPLEMENT_REFCOUNTING(ClassName)                               \
public:                                                                \
    void AddRef() const OVERRIDE { ref_count_.AddRef(); }              \
    bool Release() const OVERRIDE {                                    \
        if (ref_count_.Release()) {                                    \
            delete static_cast<const ClassName*>(this);                \
            return true;                                               \
        }                                                              \
        return false;                                                  \
    }                                                                  \
    bool HasOneRef() const OVERRIDE { return ref_count_.HasOneRef(); } \
                                                                       \
private:                                                               \
    CefRefCount ref_count_;

// The runtime's own objects are thread-safe; this macro remains for code written against older APIs.
#define IMPLEMENT_LOCKING(ClassName)

#endif  // CEF_INCLUDE_CEF_BASE_H_
