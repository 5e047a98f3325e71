// Timers that fire on the thread that started them (the UI thread, which must run a message loop).
#pragma once

#include <memory>
#include <vector>

#include "orvane/OrvaneDefs.h"

// One timer callback; derived templates bind an object and a member function. A CTimerSource keeps
// its own clone of each callback added to it.
class ORVANE_API CUITimerBase {
public:
    virtual ~CUITimerBase();
    // A new heap copy; the caller owns it.
    virtual CUITimerBase* Clone() const = 0;
    // One tick.
    virtual void Invoke() = 0;

    void* GetObjectW() const { return m_pObject; }
    void* GetFn() const { return m_pFn; }

protected:
    // object: the target; fn: the address of the derived class's member-function pointer.
    CUITimerBase(void* object, void* fn);
    CUITimerBase(const CUITimerBase& other);
    CUITimerBase& operator=(const CUITimerBase& other);

    void* m_pObject;
    void* m_pFn;
};

// A periodic (or one-shot) timer on the UI thread. Start, Stop and destruction happen on the thread
// that runs the message loop; the callbacks run there too, each interval, until Stop or destruction.
// Owned by its holder (typically a window member).
class ORVANE_API CTimerSource {
public:
    CTimerSource();
    ~CTimerSource();
    CTimerSource(const CTimerSource&) = delete;
    CTimerSource& operator=(const CTimerSource&) = delete;

    // Adds a clone of timer; every tick invokes all added callbacks in the order they were added.
    CTimerSource& operator+=(const CUITimerBase& timer);
    // interval: milliseconds between ticks (0 counts as 1); delay: milliseconds before the first tick
    // (0: one interval); once: stop after the first tick. Takes effect at the next Start.
    void SetTimerParam(UINT intervalMs, UINT delayMs, bool once);
    // Starts (or restarts) the timer on the calling thread; false when the system refused a timer.
    bool Start();
    void Stop();
    bool IsRunning() const { return m_timerId != 0; }

    // Internal: one tick from the system timer.
    void Tick();

private:
    void Arm(UINT ms);

    std::vector<CUITimerBase*> m_callbacks;
    UINT m_interval;
    UINT m_delay;
    bool m_once;
    bool m_firstTick;
    UINT_PTR m_timerId;
    std::shared_ptr<bool> m_alive;
};
