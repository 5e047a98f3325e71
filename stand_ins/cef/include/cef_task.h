// Tasks and the runtime's named threads.
#ifndef CEF_INCLUDE_CEF_TASK_H_
#define CEF_INCLUDE_CEF_TASK_H_

#include "include/cef_base.h"

typedef cef_thread_id_t CefThreadId;

// A unit of work posted to a runtime thread. Implemented by the client; runs on the target thread.
class CefTask : public virtual CefBase {
public:
    virtual void Execute() = 0;
};

// The task queue of one runtime thread. Implemented by the runtime; usable from any thread.
class CefTaskRunner : public virtual CefBase {
public:
    // The runner of the calling thread, or null when it is no runtime thread.
    static CefRefPtr<CefTaskRunner> GetForCurrentThread();
    // The runner of a named thread, or null when that thread does not exist in this process.
    static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId threadId);

    virtual bool IsSame(CefRefPtr<CefTaskRunner> that) = 0;
    virtual bool BelongsToCurrentThread() = 0;
    virtual bool BelongsToThread(CefThreadId threadId) = 0;
    virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
    virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) = 0;
};

// True when called on the given thread.
bool CefCurrentlyOn(CefThreadId threadId);
// Queues a task on the given thread; false when that thread does not run (yet or any more).
bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms);

#endif  // CEF_INCLUDE_CEF_TASK_H_
