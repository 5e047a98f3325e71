// A web request and its upload data.
#ifndef CEF_INCLUDE_CEF_REQUEST_H_
#define CEF_INCLUDE_CEF_REQUEST_H_

#include <map>
#include <vector>

#include "include/cef_base.h"

// Describes a web request as a URL, method, headers, flags and optional upload data, behind
// abstract interfaces held by reference-counted pointers. A request refers to one post data
// object, which holds a list of elements, and an element is empty, names a file or carries bytes.
// To build an upload, create and fill the elements, add them to the post data, then attach it with
// SetPostData or Set.
class CefPostData;
class CefPostDataElement;

// Implemented by the runtime. Requests handed to client callbacks may be read-only.
class CefRequest : public virtual CefBase {
public:
    // A multimap keeps repeated header names as separate entries, so inserting a name that is
    // already there adds a second entry and does not replace the first.
    typedef std::multimap<CefString, CefString> HeaderMap;
    typedef cef_referrer_policy_t ReferrerPolicy;
    typedef cef_resource_type_t ResourceType;
    typedef cef_transition_type_t TransitionType;

    static CefRefPtr<CefRequest> Create();

    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString& method) = 0;
    virtual CefRefPtr<CefPostData> GetPostData() = 0;
    virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
    // Takes URL, method, upload data and headers in one call; flags and the first-party URL are
    // not among the parameters and need their own setters.
    virtual void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                     const HeaderMap& headerMap) = 0;
    virtual int GetFlags() = 0;
    virtual void SetFlags(int flags) = 0;
    virtual CefString GetFirstPartyForCookies() = 0;
    virtual void SetFirstPartyForCookies(const CefString& url) = 0;
    virtual ResourceType GetResourceType() = 0;
    virtual TransitionType GetTransitionType() = 0;
    virtual uint64 GetIdentifier() = 0;
};

// Upload data of a request. Implemented by the runtime.
class CefPostData : public virtual CefBase {
public:
    typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;

    static CefRefPtr<CefPostData> Create();

    virtual bool IsReadOnly() = 0;
    virtual size_t GetElementCount() = 0;
    virtual void GetElements(ElementVector& elements) = 0;
    virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual void RemoveElements() = 0;
};

// One piece of upload data. Implemented by the runtime.
class CefPostDataElement : public virtual CefBase {
public:
    typedef cef_postdataelement_type_t Type;

    static CefRefPtr<CefPostDataElement> Create();

    virtual bool IsReadOnly() = 0;
    virtual void SetToEmpty() = 0;
    virtual void SetToFile(const CefString& fileName) = 0;
    virtual void SetToBytes(size_t size, const void* bytes) = 0;
    virtual Type GetType() = 0;
    virtual CefString GetFile() = 0;
    virtual size_t GetBytesCount() = 0;
    // The size argument is the capacity of the caller's buffer and the result is the number of
    // bytes copied, so call GetBytesCount first to allocate enough.
    virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

#endif  // CEF_INCLUDE_CEF_REQUEST_H_
