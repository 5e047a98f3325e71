/*
 * Holds an untyped object pointer and function pointer; copies duplicate just these two pointers,
 * and the destructor frees neither.
 */
#include "orvane/DelegateBase.h"

CDelegateBase::CDelegateBase(void* object, void* fn) : m_pObject(object), m_pFn(fn) {}

CDelegateBase::CDelegateBase(const CDelegateBase& other) : m_pObject(other.m_pObject), m_pFn(other.m_pFn) {}

CDelegateBase& CDelegateBase::operator=(const CDelegateBase& other) {
    m_pObject = other.m_pObject;
    m_pFn = other.m_pFn;
    return *this;
}

CDelegateBase::~CDelegateBase() {}
