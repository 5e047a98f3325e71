// TaskThread: one named runtime thread (UI, IO or renderer) with a queue of tasks and a Win32 message
// pump. Created and stopped by the runtime's start-up/shutdown code; tasks may be posted from any thread.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "include/cef_task.h"

namespace cef_stand_in {

class TaskThread {
public:
    explicit TaskThread(CefThreadId id);
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Starts a new thread that runs the loop; returns once it runs and is registered.
    bool Start();
    // Runs the loop on the calling thread until Quit (the render process's main thread). Tasks posted
    // between construction and RunHere wait for the loop; a Quit posted as a task among them still ends it.
    void RunHere();
    // Stops accepting tasks, lets the loop end and joins the thread (when it was started by Start).
    // Tasks still queued are dropped.
    void Stop();
    void Quit();

    bool Post(std::function<void()> task, int64 delayMs = 0);

    // Test hooks: the calling thread becomes this thread (registered under its id) without a loop of its own,
    // and runs the queued tasks (with those they queue, in order, whatever their delay) only in RunQueued.
    // Stop then drops what is left and unregisters it.
    void Adopt();
    void RunQueued();
    bool IsCurrent() const { return GetCurrentThreadId() == threadId_; }
    CefThreadId id() const { return id_; }
    DWORD native_id() const { return threadId_; }

private:
    struct Entry {
        ULONGLONG due;
        unsigned long long seq;
        std::function<void()> task;
    };
    void Loop();

    CefThreadId id_;
    HANDLE wakeEvent_;
    std::thread thread_;
    DWORD threadId_ = 0;
    std::mutex mutex_;
    std::vector<Entry> queue_;
    unsigned long long seq_ = 0;
    bool accepting_ = true;  // from construction until Stop
    bool quit_ = false;
};

// The process's registered runtime threads.
void RegisterThread(TaskThread* thread);
void UnregisterThread(TaskThread* thread);
bool PostToThread(CefThreadId id, std::function<void()> task, int64 delayMs = 0);

}  // namespace cef_stand_in
