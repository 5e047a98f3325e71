/*
 * Checks the library's timer source against the real clock: tick schedule, thread, one-shot mode,
 * stopping and destruction. A member function is wrapped in a timer object and added to a source;
 * the source clones it and calls the clone on the thread that started it, which must run messages
 * for ticks to arrive. The handlers only record times and thread ids, and the tests judge those
 * records. Lower time bounds sit a little under the nominal interval.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Orvane.h"
#include "TestSupport.h"

using namespace orvane_test;

namespace {

// Binds a tick to a member function, the way timer users of the library do.
template <class T>
class MemberTimer : public CUITimerBase {
public:
    typedef void (T::*Handler)(CUITimerBase*);
    MemberTimer(T* object, Handler handler) : CUITimerBase(object, &handler), m_handler(handler) {}
    // Copies the full derived type, handler included, so the source can go on ticking after the
    // caller's timer object is gone.
    CUITimerBase* Clone() const override { return new MemberTimer(*this); }
    // m_pObject has lost its type; the cast is right only because the constructor accepts nothing
    // but a T*. The handler receives the copy being invoked, not the object the caller built.
    void Invoke() override { (static_cast<T*>(m_pObject)->*m_handler)(this); }

private:
    Handler m_handler;
};

// Counts its ticks and where they ran; may destroy the source it belongs to at a given tick.
struct TickCounter {
    void OnTick(CUITimerBase* timer) {
        ticks.push_back(GetTickCount64());
        threads.push_back(GetCurrentThreadId());
        // Good only for a comparison with null later on, since the timer may die with its source.
        lastTimer = timer;
        // Comes last because it destroys the source, and possibly the timer, while their call is
        // still on the stack. A destroyAt of 0 turns it off.
        if (destroyAt && static_cast<int>(ticks.size()) == destroyAt) owner.reset();
    }
    std::vector<ULONGLONG> ticks;
    std::vector<DWORD> threads;
    CUITimerBase* lastTimer = nullptr;
    int destroyAt = 0;
    std::unique_ptr<CTimerSource> owner;
};

TEST(TimerSource, FiresEveryIntervalOnTheStartingThreadFromItsOwnCopy) {
    TickCounter counter;
    CTimerSource source;
    {
        MemberTimer<TickCounter> local(&counter, &TickCounter::OnTick);
        source += local;
    }  // the source keeps its own copy
    source.SetTimerParam(500, 0, false);
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(source.Start());
    EXPECT_TRUE(source.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return counter.ticks.size() >= 2; }, 5000));
    // Both bounds count from the start: 500 and 1000 ms, less 50 ms of tolerance.
    EXPECT_GE(counter.ticks[0] - started, 450u);
    // Ticks keep their schedule: a tick handled late does not move the next one.
    EXPECT_GE(counter.ticks[1] - started, 950u);
    for (DWORD thread : counter.threads) EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_NE(counter.lastTimer, nullptr);

    source.Stop();
    EXPECT_FALSE(source.IsRunning());
    const size_t stoppedAt = counter.ticks.size();
    // The condition never holds, so this pumps for the full 700 ms, longer than one interval; a
    // tick that survived Stop would show up.
    PumpUntil([] { return false; }, 700);
    EXPECT_EQ(counter.ticks.size(), stoppedAt);
}

// A UI thread of its own: it starts a 500 ms watch and runs the engine's message loop, which the
// watch ends at its second tick, as a game-process watch ends the shop.
struct WatchThread {
    void OnTick(CUITimerBase*) {
        ticks.push_back(GetTickCount64());
        threads.push_back(GetCurrentThreadId());
        // Posts to the thread the tick runs on, so it ends this thread's own loop, and -1 becomes
        // the result of RunMessageLoop.
        if (ticks.size() == 2) PostQuitMessage(-1);
    }
    static DWORD WINAPI Run(void* param) {
        WatchThread* self = static_cast<WatchThread*>(param);
        self->threadId = GetCurrentThreadId();
        CTimerSource watch;
        watch += MemberTimer<WatchThread>(self, &WatchThread::OnTick);
        watch.SetTimerParam(500, 0, false);
        self->started = GetTickCount64();
        if (!watch.Start()) return 1;
        self->loopResult = GetUIEngine()->RunMessageLoop();
        return 0;
    }
    std::vector<ULONGLONG> ticks;
    std::vector<DWORD> threads;
    DWORD threadId = 0;
    ULONGLONG started = 0;
    int loopResult = 0;
};

TEST(TimerSource, WatchOnItsOwnUiThreadTicksThereAndEndsTheLoop) {
    WatchThread watch;
    HANDLE thread = CreateThread(NULL, 0, &WatchThread::Run, &watch, 0, NULL);
    ASSERT_NE(thread, nullptr);
    const DWORD waited = WaitForSingleObject(thread, 10000);
    // The thread writes into watch on this stack, so a hung loop is told to quit and given time to
    // leave before the test returns.
    if (waited != WAIT_OBJECT_0) {
        PostThreadMessageW(GetThreadId(thread), WM_QUIT, 0, 0);
        WaitForSingleObject(thread, 5000);
    }
    CloseHandle(thread);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(watch.loopResult, -1);
    ASSERT_EQ(watch.ticks.size(), 2u);
    EXPECT_GE(watch.ticks[0] - watch.started, 450u);
    // Looser than the first bound because a late first tick shortens the gap: ticks at 580 and
    // 1000 ms are only 420 ms apart.
    EXPECT_GE(watch.ticks[1] - watch.ticks[0], 400u);
    EXPECT_EQ(watch.threads[0], watch.threadId);
    EXPECT_EQ(watch.threads[1], watch.threadId);
    EXPECT_NE(watch.threadId, GetCurrentThreadId());
}

TEST(TimerSource, OneShotFiresOnceAndEveryCallbackRuns) {
    TickCounter a, b;
    CTimerSource source;
    source += MemberTimer<TickCounter>(&a, &TickCounter::OnTick);
    source += MemberTimer<TickCounter>(&b, &TickCounter::OnTick);
    source.SetTimerParam(30, 0, true);
    ASSERT_TRUE(source.Start());
    ASSERT_TRUE(PumpUntil([&] { return b.ticks.size() == 1; }, 3000));
    // More than six further intervals of 30 ms, enough for a repeated shot to appear.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(a.ticks.size(), 1u);
    EXPECT_EQ(b.ticks.size(), 1u);
    EXPECT_FALSE(source.IsRunning());
}

TEST(TimerSource, DestroyingTheSourceInsideItsOwnTickIsSafe) {
    TickCounter counter;
    TickCounter after;
    counter.destroyAt = 2;
    counter.owner.reset(new CTimerSource());
    *counter.owner += MemberTimer<TickCounter>(&counter, &TickCounter::OnTick);
    *counter.owner += MemberTimer<TickCounter>(&after, &TickCounter::OnTick);  // not run after the end
    // At tick 1 both callbacks run; at tick 2 the first one destroys the source and the second
    // must be skipped. Hence the final counts of 2 and 1.
    counter.owner->SetTimerParam(20, 0, false);
    ASSERT_TRUE(counter.owner->Start());
    ASSERT_TRUE(PumpUntil([&] { return counter.owner == nullptr; }, 3000));
    PumpUntil([] { return false; }, 150);
    EXPECT_EQ(counter.ticks.size(), 2u);
    EXPECT_EQ(after.ticks.size(), 1u);
}

TEST(TimerSource, DestructionStopsTheTicks) {
    TickCounter counter;
    {
        CTimerSource source;
        source += MemberTimer<TickCounter>(&counter, &TickCounter::OnTick);
        source.SetTimerParam(20, 0, false);
        ASSERT_TRUE(source.Start());
    }
    // Nothing was pumped while the source lived, so a tick left in the queue would be delivered
    // here.
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(counter.ticks.empty());
}

}  // namespace
