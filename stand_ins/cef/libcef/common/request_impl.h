// CefRequestImpl and CefResponseImpl: a request and response with URL, method, headers and status. Used
// by one thread at a time; the runtime makes requests read-only before handing them to clients.
#pragma once

#include <mutex>

#include "include/cef_request.h"
#include "include/cef_response.h"

namespace cef_stand_in {

// Once read_only_ is set, the setters return without changing anything and without reporting it,
// so a caller that needs to know must ask IsReadOnly first. The class itself never sets the flag.
class CefRequestImpl : public CefRequest {
public:
    bool IsReadOnly() OVERRIDE { return read_only_; }
    CefString GetURL() OVERRIDE { return url_; }
    void SetURL(const CefString& url) OVERRIDE {
        if (!read_only_) url_ = url;
    }
    CefString GetMethod() OVERRIDE { return method_; }
    void SetMethod(const CefString& method) OVERRIDE {
        if (!read_only_) method_ = method;
    }
    CefRefPtr<CefPostData> GetPostData() OVERRIDE { return NULL; }
    void SetPostData(CefRefPtr<CefPostData>) OVERRIDE {}
    // Replaces whatever the caller's map held; it does not merge.
    void GetHeaderMap(HeaderMap& headerMap) OVERRIDE { headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) OVERRIDE {
        if (!read_only_) headers_ = headerMap;
    }
    // Tests read_only_ once, so URL, method and headers change together or not at all. Flags and
    // the first-party URL keep their values.
    void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData>,
             const HeaderMap& headerMap) OVERRIDE {
        if (read_only_) return;
        url_ = url;
        method_ = method;
        headers_ = headerMap;
    }
    int GetFlags() OVERRIDE { return flags_; }
    void SetFlags(int flags) OVERRIDE {
        if (!read_only_) flags_ = flags;
    }
    CefString GetFirstPartyForCookies() OVERRIDE { return first_party_; }
    void SetFirstPartyForCookies(const CefString& url) OVERRIDE {
        if (!read_only_) first_party_ = url;
    }
    // The resource type, transition type and identifier have no setter; code that holds a
    // CefRequestImpl assigns the fields directly.
    ResourceType GetResourceType() OVERRIDE { return resource_type_; }
    TransitionType GetTransitionType() OVERRIDE { return transition_type_; }
    uint64 GetIdentifier() OVERRIDE { return identifier_; }

    // Writing to these public fields bypasses the read_only_ check that the setters make.
    CefString url_;
    CefString method_ = "GET";
    HeaderMap headers_;
    CefString first_party_;
    int flags_ = 0;
    ResourceType resource_type_ = RT_MAIN_FRAME;
    TransitionType transition_type_ = TT_EXPLICIT;
    uint64 identifier_ = 0;
    // Starts false so that a new request can be filled in through its setters; set it after that.
    bool read_only_ = false;

private:
    IMPLEMENT_REFCOUNTING(CefRequestImpl);
};

// Unlike a request, a response has no read-only state, so its setters always take effect.
class CefResponseImpl : public CefResponse {
public:
    bool IsReadOnly() OVERRIDE { return false; }
    int GetStatus() OVERRIDE { return status_; }
    void SetStatus(int status) OVERRIDE { status_ = status; }
    CefString GetStatusText() OVERRIDE { return status_text_; }
    void SetStatusText(const CefString& statusText) OVERRIDE { status_text_ = statusText; }
    CefString GetMimeType() OVERRIDE { return mime_type_; }
    void SetMimeType(const CefString& mimeType) OVERRIDE { mime_type_ = mimeType; }
    // Ignores case, whereas GetHeaderMap returns the names as they were stored.
    CefString GetHeader(const CefString& name) OVERRIDE;
    void GetHeaderMap(HeaderMap& headerMap) OVERRIDE { headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) OVERRIDE { headers_ = headerMap; }

    // Stays 0 until SetStatus is called or the field is assigned.
    int status_ = 0;
    CefString status_text_;
    CefString mime_type_;
    HeaderMap headers_;

private:
    IMPLEMENT_REFCOUNTING(CefResponseImpl);
};

}  // namespace cef_stand_in
