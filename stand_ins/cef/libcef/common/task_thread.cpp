/*
 * Runs queued tasks and window messages on the runtime's threads and lets other code post to them
 * by thread id. A post looks up the TaskThread in g_threads, adds to its queue and sets its wake
 * event; Loop on that thread then takes the task that is due first. The registry has one mutex and
 * each queue its own, taken in that order when both are needed, and tasks run with neither held.
 * Quit only ends the loop, while Stop also joins the thread, drops what is left and unregisters
 * it.
 */
#include "libcef/common/task_thread.h"

#include <algorithm>

#include "include/wrapper/cef_closure_task.h"

namespace cef_stand_in {

namespace {
std::mutex g_registryMutex;
// One slot per thread id, null while no thread is registered under it. The pointers do not own the
// threads.
TaskThread* g_threads[TID_RENDERER + 1] = {};

void OutputException(const char* where) { OutputDebugStringA(where); }
}  // namespace

// The wake event is auto-reset: if it is set between the queue check and the wait, it stays set
// until that wait consumes it, so a post is not lost.
TaskThread::TaskThread(CefThreadId id) : id_(id), wakeEvent_(CreateEventW(NULL, FALSE, FALSE, NULL)) {}

TaskThread::~TaskThread() {
    Stop();
    if (wakeEvent_) CloseHandle(wakeEvent_);
}

bool TaskThread::Start() {
    std::mutex startMutex;
    std::condition_variable started;
    bool running = false;
    {
        // Resets what an earlier Stop left behind; otherwise Post would refuse tasks and Loop
        // would end at once.
        std::lock_guard<std::mutex> lock(mutex_);
        accepting_ = true;
        quit_ = false;
    }
    thread_ = std::thread([&]() {
        threadId_ = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);  // create the message queue
        // Registered before running is set, so posting by id and CefCurrentlyOn already work when
        // Start returns.
        RegisterThread(this);
        {
            std::lock_guard<std::mutex> lock(startMutex);
            running = true;
        }
        started.notify_all();
        Loop();
    });
    std::unique_lock<std::mutex> lock(startMutex);
    started.wait(lock, [&] { return running; });
    return true;
}

void TaskThread::RunHere() {
    threadId_ = GetCurrentThreadId();
    RegisterThread(this);
    Loop();
}

void TaskThread::Adopt() {
    threadId_ = GetCurrentThreadId();
    RegisterThread(this);
}

// Goes by seq alone and ignores due times. The lock is released before each task runs, so a task
// may post more, and those run in the same call.
void TaskThread::RunQueued() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_ || queue_.empty()) return;
            auto first = std::min_element(queue_.begin(), queue_.end(),
                                          [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
            task = std::move(first->task);
            queue_.erase(first);
        }
        task();
    }
}

void TaskThread::Quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the event is signalled, so the woken loop is sure to see it. A task on the
        // thread itself may call this too.
        quit_ = true;
    }
    SetEvent(wakeEvent_);
}

void TaskThread::Stop() {
    Quit();
    // A thread cannot join itself, so a Stop called from one of its own tasks skips the join.
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepting_ = false;
        // Swapped out because destroying a task can run code that calls Post, which would deadlock
        // on mutex_ if it were still held.
        dropped.swap(queue_);
    }
    // Dropped tasks release their references outside the lock.
    dropped.clear();
    // Does nothing if Loop has already unregistered the thread; needed for an adopted thread,
    // which never runs Loop.
    UnregisterThread(this);
}

bool TaskThread::Post(std::function<void()> task, int64 delayMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once Quit or Stop has been called the task is refused, and false tells the caller that
        // it will not run.
        if (!accepting_ || quit_) return false;
        queue_.push_back(
            Entry{GetTickCount64() + static_cast<ULONGLONG>(delayMs < 0 ? 0 : delayMs), ++seq_, std::move(task)});
    }
    SetEvent(wakeEvent_);
    return true;
}

void TaskThread::Loop() {
    for (;;) {
        std::function<void()> task;
        DWORD wait = INFINITE;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Checked before a task is picked, so tasks still queued when Quit is called do not
            // run.
            if (quit_) break;
            ULONGLONG now = GetTickCount64();
            auto best = queue_.end();
            for (auto it = queue_.begin(); it != queue_.end(); ++it) {
                // Earliest due time first, then posting order. At time 1000, with entries (due
                // 1000, seq 5), (1000, 4) and (1200, 1), seq 4 runs, then 5, and the loop then
                // sleeps up to 200 ms for seq 1.
                if (best == queue_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq))
                    best = it;
            }
            if (best != queue_.end()) {
                if (best->due <= now) {
                    task = std::move(best->task);
                    queue_.erase(best);
                } else {
                    wait = static_cast<DWORD>(best->due - now);
                }
            }
        }
        if (task) {
            try {
                task();
            } catch (...) {
                OutputException("libcef: a task threw an exception\n");
            }
            // Releases what the task captured now; otherwise it would stay alive while the
            // messages below are handled.
            task = nullptr;
            // Skips the sleep after a task, since more may be due. Messages are still pumped
            // between tasks, so a full queue does not starve the windows.
            wait = 0;
        }
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Wakes for a post or Quit through the event, for new window messages, or when the next
        // task falls due.
        if (wait != 0) MsgWaitForMultipleObjects(1, &wakeEvent_, FALSE, wait, QS_ALLINPUT);
    }
    UnregisterThread(this);
}

void RegisterThread(TaskThread* thread) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_threads[thread->id()] = thread;
}

void UnregisterThread(TaskThread* thread) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // Clears the slot only if it still holds this thread, so a late call cannot remove another one
    // registered under the same id.
    if (g_threads[thread->id()] == thread) g_threads[thread->id()] = nullptr;
}

bool PostToThread(CefThreadId id, std::function<void()> task, int64 delayMs) {
    if (id < 0 || id > TID_RENDERER) return false;
    // Held during Post so that the thread cannot unregister, and then be destroyed, while its
    // pointer is in use.
    std::lock_guard<std::mutex> lock(g_registryMutex);
    TaskThread* thread = g_threads[id];
    return thread ? thread->Post(std::move(task), delayMs) : false;
}

namespace {

// Keeps only the id, not the thread, so a runner may outlive its thread; posting through it then
// returns false.
class TaskRunnerImpl : public CefTaskRunner {
public:
    explicit TaskRunnerImpl(CefThreadId id) : id_(id) {}
    bool IsSame(CefRefPtr<CefTaskRunner> that) OVERRIDE {
        // The cast relies on every runner passed in being a TaskRunnerImpl.
        TaskRunnerImpl* other = static_cast<TaskRunnerImpl*>(that.get());
        return other && other->id_ == id_;
    }
    bool BelongsToCurrentThread() OVERRIDE { return CefCurrentlyOn(id_); }
    bool BelongsToThread(CefThreadId threadId) OVERRIDE { return threadId == id_; }
    bool PostTask(CefRefPtr<CefTask> task) OVERRIDE { return CefPostTask(id_, task); }
    bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) OVERRIDE {
        return CefPostDelayedTask(id_, task, delay_ms);
    }

private:
    CefThreadId id_;
    IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

class ClosureTask : public CefTask {
public:
    explicit ClosureTask(const base::Closure& closure) : closure_(closure) {}
    void Execute() OVERRIDE {
        if (closure_) closure_();
    }

private:
    base::Closure closure_;
    IMPLEMENT_REFCOUNTING(ClosureTask);
};

}  // namespace

}  // namespace cef_stand_in

bool CefCurrentlyOn(CefThreadId threadId) {
    if (threadId < 0 || threadId > TID_RENDERER) return false;
    std::lock_guard<std::mutex> lock(cef_stand_in::g_registryMutex);
    cef_stand_in::TaskThread* thread = cef_stand_in::g_threads[threadId];
    return thread && thread->IsCurrent();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) { return CefPostDelayedTask(threadId, task, 0); }

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms) {
    if (!task) return false;
    // The lambda holds its own reference, which keeps the task alive until it has run or been
    // dropped.
    return cef_stand_in::PostToThread(
        threadId, [task]() { task->Execute(); }, delay_ms);
}

// Tries each id in turn and returns NULL on a thread that is not registered.
CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
    for (int id = TID_UI; id <= TID_RENDERER; ++id) {
        if (CefCurrentlyOn(static_cast<CefThreadId>(id)))
            return new cef_stand_in::TaskRunnerImpl(static_cast<CefThreadId>(id));
    }
    return NULL;
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) {
    if (threadId < 0 || threadId > TID_RENDERER) return NULL;
    std::lock_guard<std::mutex> lock(cef_stand_in::g_registryMutex);
    if (!cef_stand_in::g_threads[threadId]) return NULL;
    return new cef_stand_in::TaskRunnerImpl(threadId);
}

CefRefPtr<CefTask> CefCreateClosureTask(const base::Closure& closure) { return new cef_stand_in::ClosureTask(closure); }

bool CefPostTask(CefThreadId threadId, const base::Closure& closure) {
    return cef_stand_in::PostToThread(threadId, closure, 0);
}

bool CefPostDelayedTask(CefThreadId threadId, const base::Closure& closure, int64 delay_ms) {
    return cef_stand_in::PostToThread(threadId, closure, delay_ms);
}
