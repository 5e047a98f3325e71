// A runtime task that runs one function object once: the browser side (Brovix) and the render side
// (external) post it with CefPostTask to the runtime thread the work belongs on. Created on the posting
// thread, owned by the runtime's task queue (reference counted); Execute runs on the target thread.
// Uses only the runtime's public API.
#pragma once

#include <functional>
#include <utility>

#include "include/cef_task.h"

class ClosureTask : public CefTask {
public:
    explicit ClosureTask(std::function<void()> work) : m_work(std::move(work)) {}
    void Execute() override {
        if (m_work) m_work();
    }

private:
    std::function<void()> m_work;
    IMPLEMENT_REFCOUNTING(ClosureTask);
};
