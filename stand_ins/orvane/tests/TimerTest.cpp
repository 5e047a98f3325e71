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
  CUITimerBase* Clone() const override { return new MemberTimer(*this); }
  void Invoke() override { (static_cast<T*>(m_pObject)->*m_handler)(this); }

 private:
  Handler m_handler;
};

// Counts its ticks and where they ran; may destroy the source it belongs to at a given tick.
struct TickCounter {
  void OnTick(CUITimerBase* timer) {
    ticks.push_back(GetTickCount64());
    threads.push_back(GetCurrentThreadId());
    lastTimer = timer;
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
  EXPECT_GE(counter.ticks[0] - started, 450u);
  EXPECT_GE(counter.ticks[1] - counter.ticks[0], 400u);
  for (DWORD thread : counter.threads) EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_NE(counter.lastTimer, nullptr);

  source.Stop();
  EXPECT_FALSE(source.IsRunning());
  const size_t stoppedAt = counter.ticks.size();
  PumpUntil([] { return false; }, 700);
  EXPECT_EQ(counter.ticks.size(), stoppedAt);
}

TEST(TimerSource, OneShotFiresOnceAndEveryCallbackRuns) {
  TickCounter a, b;
  CTimerSource source;
  source += MemberTimer<TickCounter>(&a, &TickCounter::OnTick);
  source += MemberTimer<TickCounter>(&b, &TickCounter::OnTick);
  source.SetTimerParam(30, 0, true);
  ASSERT_TRUE(source.Start());
  ASSERT_TRUE(PumpUntil([&] { return b.ticks.size() == 1; }, 3000));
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
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(counter.ticks.empty());
}

}  // namespace
