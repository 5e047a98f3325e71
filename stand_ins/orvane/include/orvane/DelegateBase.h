// Base of bound callbacks (object + member function). Owned by whoever holds the pointer; used on
// whichever thread the holder calls it.
#pragma once

#include "orvane/OrvaneDefs.h"

class ORVANE_API CDelegateBase {
public:
    virtual ~CDelegateBase();
    // Calls the bound function with the parameter; returns its verdict.
    virtual bool Invoke(void* parameter) = 0;
    // A new heap copy of this delegate; the caller owns it.
    virtual CDelegateBase* Copy() const = 0;

    // The bound object (the windows headers map GetObject to this name as well).
    void* GetObjectW() const { return m_pObject; }
    // Identity of the bound function as given to the constructor (not callable).
    void* GetFn() const { return m_pFn; }
    bool Equals(const CDelegateBase& other) const { return m_pObject == other.m_pObject && m_pFn == other.m_pFn; }

protected:
    // object: the target; fn: the address of the derived class's member-function pointer.
    CDelegateBase(void* object, void* fn);
    CDelegateBase(const CDelegateBase& other);
    CDelegateBase& operator=(const CDelegateBase& other);

    void* m_pObject;
    void* m_pFn;
};
