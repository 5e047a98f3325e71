// Thread checks and small helpers for code that uses the runtime.
#ifndef CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
#define CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_

#include <cstring>
#include <string>
#include <vector>

#include "include/base/cef_logging.h"
#include "include/cef_task.h"

#define CEF_REQUIRE_UI_THREAD() DCHECK(CefCurrentlyOn(TID_UI))
#define CEF_REQUIRE_IO_THREAD() DCHECK(CefCurrentlyOn(TID_IO))
#define CEF_REQUIRE_FILE_THREAD() DCHECK(CefCurrentlyOn(TID_FILE))
#define CEF_REQUIRE_RENDERER_THREAD() DCHECK(CefCurrentlyOn(TID_RENDERER))

// Deletes an object on a named thread (use as the deleter of reference counting).
template <CefThreadId thread>
struct CefDeleteOnThread {
    template <typename T>
    static void Destruct(const T* x) {
        if (CefCurrentlyOn(thread)) {
            delete x;
        } else {
            class DeleteTask : public CefTask {
            public:
                explicit DeleteTask(const T* object) : object_(object) {}
                void Execute() OVERRIDE { delete object_; }

            private:
                const T* object_;
                IMPLEMENT_REFCOUNTING(DeleteTask);
            };
            CefPostTask(thread, new DeleteTask(x));
        }
    }
};

#endif  // CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
