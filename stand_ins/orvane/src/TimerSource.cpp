#include "orvane/TimerSource.h"

#include <map>
#include <mutex>

namespace {

// System timer id -> source. Thread timers carry no pointer of their own, so the callback looks the
// source up here; a stopped source is gone from the map before its timer could fire again.
std::mutex g_timersLock;
std::map<UINT_PTR, CTimerSource*>& Timers() {
    static std::map<UINT_PTR, CTimerSource*> timers;
    return timers;
}

void CALLBACK OnSystemTimer(HWND, UINT, UINT_PTR id, DWORD) {
    CTimerSource* source = NULL;
    {
        std::lock_guard<std::mutex> guard(g_timersLock);
        auto it = Timers().find(id);
        if (it != Timers().end()) source = it->second;
    }
    if (source == NULL) {
        KillTimer(NULL, id);
        return;
    }
    try {
        source->Tick();
    } catch (...) {
        // A callback's exception must not cross the message dispatch.
    }
}

}  // namespace

CUITimerBase::CUITimerBase(void* object, void* fn) : m_pObject(object), m_pFn(fn) {}

CUITimerBase::CUITimerBase(const CUITimerBase& other) : m_pObject(other.m_pObject), m_pFn(other.m_pFn) {}

CUITimerBase& CUITimerBase::operator=(const CUITimerBase& other) {
    m_pObject = other.m_pObject;
    m_pFn = other.m_pFn;
    return *this;
}

CUITimerBase::~CUITimerBase() {}

CTimerSource::CTimerSource()
    : m_interval(1000),
      m_delay(0),
      m_once(false),
      m_firstTick(true),
      m_timerId(0),
      m_alive(std::make_shared<bool>(true)) {}

CTimerSource::~CTimerSource() {
    *m_alive = false;
    Stop();
    for (CUITimerBase* callback : m_callbacks) delete callback;
}

CTimerSource& CTimerSource::operator+=(const CUITimerBase& timer) {
    CUITimerBase* copy = timer.Clone();
    if (copy) m_callbacks.push_back(copy);
    return *this;
}

void CTimerSource::SetTimerParam(UINT intervalMs, UINT delayMs, bool once) {
    m_interval = intervalMs ? intervalMs : 1;
    m_delay = delayMs;
    m_once = once;
}

void CTimerSource::Arm(UINT ms) {
    UINT_PTR id = SetTimer(NULL, 0, ms, OnSystemTimer);
    if (id == 0) return;
    std::lock_guard<std::mutex> guard(g_timersLock);
    m_timerId = id;
    Timers()[id] = this;
}

bool CTimerSource::Start() {
    Stop();
    m_firstTick = true;
    Arm(m_delay ? m_delay : m_interval);
    return m_timerId != 0;
}

void CTimerSource::Stop() {
    UINT_PTR id = 0;
    {
        std::lock_guard<std::mutex> guard(g_timersLock);
        id = m_timerId;
        if (id) Timers().erase(id);
        m_timerId = 0;
    }
    if (id) KillTimer(NULL, id);
}

void CTimerSource::Tick() {
    std::shared_ptr<bool> alive = m_alive;
    if (m_once) {
        Stop();
    } else if (m_firstTick && m_delay && m_delay != m_interval) {
        Stop();
        Arm(m_interval);
    }
    m_firstTick = false;
    // A callback may stop or destroy this source (closing its window): check after each one.
    for (size_t i = 0; i < m_callbacks.size(); ++i) {
        m_callbacks[i]->Invoke();
        if (!*alive) return;
    }
}
