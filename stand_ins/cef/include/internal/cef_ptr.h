// CefRefPtr: smart pointer holding one reference to a reference-counted runtime object.
#ifndef CEF_INCLUDE_INTERNAL_CEF_PTR_H_
#define CEF_INCLUDE_INTERNAL_CEF_PTR_H_

#include <cstddef>

// Holds one counted reference for as long as it points at an object: each constructor given a
// non-null pointer calls AddRef, and the destructor calls Release. Every assignment ends in the
// raw-pointer operator, which does the counting, while swap exchanges pointers without touching
// any count. T must provide AddRef and Release.
template <class T>
class CefRefPtr {
public:
    typedef T element_type;

    CefRefPtr() : ptr_(NULL) {}
    CefRefPtr(T* p) : ptr_(p) {
        if (ptr_) ptr_->AddRef();
    }
    CefRefPtr(const CefRefPtr<T>& r) : ptr_(r.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    template <typename U>
    CefRefPtr(const CefRefPtr<U>& r) : ptr_(r.get()) {
        if (ptr_) ptr_->AddRef();
    }
    ~CefRefPtr() {
        if (ptr_) ptr_->Release();
    }

    T* get() const { return ptr_; }
    operator T*() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }

    CefRefPtr<T>& operator=(T* p) {
        // AddRef first so that self assignment works.
        if (p) p->AddRef();
        // The member is updated before Release, so code run by the old object's destruction
        // already sees the new pointer.
        T* old = ptr_;
        ptr_ = p;
        if (old) old->Release();
        return *this;
    }
    CefRefPtr<T>& operator=(const CefRefPtr<T>& r) { return *this = r.ptr_; }
    template <typename U>
    CefRefPtr<T>& operator=(const CefRefPtr<U>& r) {
        return *this = r.get();
    }

    void swap(T** pp) {
        T* p = ptr_;
        ptr_ = *pp;
        *pp = p;
    }
    void swap(CefRefPtr<T>& r) { swap(&r.ptr_); }

private:
    T* ptr_;
};

#endif  // CEF_INCLUDE_INTERNAL_CEF_PTR_H_
