/*
 * Lets a host function veto navigations: OnBeforeBrowse hands the request's URL to the stored
 * callback and returns its answer. With no callback or no request the navigation goes ahead.
 */
#include "BrovixBrowserUIEx.h"

#include <new>

CControlUI* CBrovixBrowserUIEx::CreateObject() { return new (std::nothrow) CBrovixBrowserUIEx(); }

const wchar_t* CBrovixBrowserUIEx::GetStaticClassName() { return L"BrovixBrowserEx"; }

const wchar_t* CBrovixBrowserUIEx::GetClassNameW() { return GetStaticClassName(); }

CBrovixBrowserUIEx::CBrovixBrowserUIEx() = default;

// An atomic cannot be copied, so its value is loaded and stored by hand.
CBrovixBrowserUIEx::CBrovixBrowserUIEx(const CBrovixBrowserUIEx& other)
    : CBrovixBrowserUI(other), m_beforeBrowse(other.m_beforeBrowse.load()) {}

CBrovixBrowserUIEx& CBrovixBrowserUIEx::operator=(const CBrovixBrowserUIEx& other) {
    if (this == &other) return *this;
    CBrovixBrowserUI::operator=(other);
    m_beforeBrowse.store(other.m_beforeBrowse.load());
    return *this;
}

CBrovixBrowserUIEx::~CBrovixBrowserUIEx() = default;

void CBrovixBrowserUIEx::SetBeforeBrowseCallBack(BeforeBrowseCallback callback) { m_beforeBrowse.store(callback); }

bool CBrovixBrowserUIEx::OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                        bool) {
    // Loaded once, so the pointer tested is the one called, even if SetBeforeBrowseCallBack
    // replaces it meanwhile.
    BeforeBrowseCallback callback = m_beforeBrowse.load();
    if (!callback || !request) return false;
    std::wstring url = request->GetURL().ToWString();
    return callback(url.c_str());
}
