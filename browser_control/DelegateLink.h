#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "WaitServingSentMessages.h"

// The path from a client handler to the object that receives its callbacks. Shared (reference counted) by
// the handler and by every callback in flight; the receiver detaches from it on its own thread before it
// goes away, and Detach returns only when no other thread is still inside a call to it.
template <class T>
class DelegateLink {
public:
    // Called on the thread that let go of the link's lock, each time, as part of letting it go: nothing of the
    // link runs between the two (Detach's wait lets go of it before it waits).
    using UnlockObserver = std::function<void()>;

    explicit DelegateLink(T* target, UnlockObserver afterUnlock = UnlockObserver())
        : m_lock(std::move(afterUnlock)), m_target(target) {}
    ~DelegateLink() { CloseHandle(m_idle); }
    DelegateLink(const DelegateLink&) = delete;
    DelegateLink& operator=(const DelegateLink&) = delete;

    // One call to the target: keeps it from detaching until the Use ends. Empty when detached.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept : m_link(other.m_link), m_target(other.m_target) {
            other.m_link = nullptr;
            other.m_target = nullptr;
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Use& operator=(Use&&) = delete;
        ~Use() {
            if (m_link) m_link->EndUse();
        }
        T* get() const { return m_target; }
        T* operator->() const { return m_target; }
        explicit operator bool() const { return m_target != nullptr; }

    private:
        friend class DelegateLink;
        Use(DelegateLink* link, T* target) : m_link(link), m_target(target) {}
        DelegateLink* m_link = nullptr;
        T* m_target = nullptr;
    };

    // Starts a call; the link itself must stay alive (the caller holds a shared_ptr) while the Use lives.
    Use Acquire() {
        std::lock_guard<ObservedMutex> guard(m_lock);
        if (!m_target) return Use();
        ++m_users[GetCurrentThreadId()];
        return Use(this, m_target);
    }

    // Drops the target without waiting (the handler's own clean-up when its browser closes).
    void Clear() {
        std::lock_guard<ObservedMutex> guard(m_lock);
        m_target = nullptr;
    }

    // Drops the target and waits until calls running on other threads have returned. Meanwhile the thread
    // serves only the messages other threads send to it: a call in flight may be sending to this thread's
    // windows (a notification, a frame, a page call carried to the window), and it completes. Posted messages
    // stay queued for the thread's own loop: Detach runs inside window destruction (the control's OnDestroy in
    // WM_NCDESTROY), where a queued WM_CLOSE or bridge call would run on a window and controls half gone. No
    // call of another thread waits for a posted message of this thread.
    void Detach() {
        DWORD self = GetCurrentThreadId();
        std::unique_lock<ObservedMutex> guard(m_lock);
        m_target = nullptr;
        while (BusyElsewhere(self)) {
            // Reset and announced under the lock: a use that ends after this signals, so none is missed.
            ResetEvent(m_idle);
            ++m_detaching;
            guard.unlock();
            WaitServingSentMessages(1, &m_idle, INFINITE);
            guard.lock();
            --m_detaching;
        }
    }

private:
    // A mutex that runs the observer right after it is let go.
    class ObservedMutex {
    public:
        explicit ObservedMutex(UnlockObserver afterUnlock) : m_afterUnlock(std::move(afterUnlock)) {}
        void lock() { m_mutex.lock(); }
        void unlock() {
            m_mutex.unlock();
            if (m_afterUnlock) m_afterUnlock();
        }

    private:
        std::mutex m_mutex;
        const UnlockObserver m_afterUnlock;
    };

    bool BusyElsewhere(DWORD self) const {
        for (const auto& user : m_users)
            if (user.first != self && user.second > 0) return true;
        return false;
    }

    void EndUse() {
        std::lock_guard<ObservedMutex> guard(m_lock);
        auto it = m_users.find(GetCurrentThreadId());
        if (it != m_users.end() && --it->second == 0) m_users.erase(it);
        if (m_detaching > 0) SetEvent(m_idle);  // the event costs a kernel call: only while a Detach waits
    }

    ObservedMutex m_lock;
    T* m_target;
    std::map<DWORD, int> m_users;  // thread id -> calls in progress on that thread
    int m_detaching = 0;           // Detach calls waiting for m_idle
    HANDLE m_idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};
