/*
 * Finds a response header by name without regard to case, returning the first match in map order
 * or an empty string, and provides the Create functions that hand out new requests and responses.
 */
#include "libcef/common/request_impl.h"

#include <cwctype>

namespace cef_stand_in {

CefString CefResponseImpl::GetHeader(const CefString& name) {
    std::wstring wanted = name.ToWString();
    for (const auto& h : headers_) {
        std::wstring key = h.first.ToWString();
        if (key.size() != wanted.size()) continue;
        bool same = true;
        for (size_t i = 0; i < key.size() && same; ++i) same = towlower(key[i]) == towlower(wanted[i]);
        if (same) return h.second;
    }
    return CefString();
}

}  // namespace cef_stand_in

CefRefPtr<CefRequest> CefRequest::Create() { return new cef_stand_in::CefRequestImpl(); }
CefRefPtr<CefResponse> CefResponse::Create() { return new cef_stand_in::CefResponseImpl(); }
