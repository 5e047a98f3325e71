#pragma once
// Binds a tick of an Orvane timer source to a member function of a window. The timer source keeps its
// own clone; ticks run on the thread that started the source (the window's thread).
#include "Orvane.h"

template <class T>
class CUITimer : public CUITimerBase {
public:
    typedef void (T::*Handler)(CUITimerBase* timer);

    CUITimer(T* object, Handler handler) : CUITimerBase(object, &m_handler), m_handler(handler) {}
    CUITimer(const CUITimer& other) : CUITimerBase(other), m_handler(other.m_handler) {}

    CUITimerBase* Clone() const override { return new CUITimer(*this); }
    void Invoke() override { (static_cast<T*>(m_pObject)->*m_handler)(this); }

private:
    CUITimer& operator=(const CUITimer&) = delete;

    Handler m_handler;
};
