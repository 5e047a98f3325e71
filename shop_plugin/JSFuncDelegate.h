#pragma once
// Binds an entry of a page object's method table to a member function of the page object. The table
// keeps its own copy; invoked on whichever thread the bridge delivers the call on (the member function
// decides where the work runs).
#include "Orvane.h"

class IJsMethodContext;

template <class T>
class CJSFuncDelegate : public CDelegateBase {
public:
    typedef void (T::*Handler)(IJsMethodContext* context);

    CJSFuncDelegate(T* object, Handler handler) : CDelegateBase(object, &m_handler), m_handler(handler) {}
    CJSFuncDelegate(const CJSFuncDelegate& other) : CDelegateBase(other), m_handler(other.m_handler) {}

    bool Invoke(void* parameter) override {
        (static_cast<T*>(m_pObject)->*m_handler)(static_cast<IJsMethodContext*>(parameter));
        return true;
    }
    CDelegateBase* Copy() const override { return new CJSFuncDelegate(*this); }

private:
    CJSFuncDelegate& operator=(const CJSFuncDelegate&) = delete;

    Handler m_handler;
};
