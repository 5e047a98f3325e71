// A runtime task that runs one function object; posted by the bridge delegate to the renderer thread
// and owned by the runtime's task queue.
#pragma once

#include <functional>
#include <utility>

#include "include/cef_task.h"

class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(std::function<void()> work) : work_(std::move(work)) {}
  void Execute() override {
    if (work_) work_();
  }

 private:
  std::function<void()> work_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};
