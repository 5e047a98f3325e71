#pragma once

#include "BrovixBrowserUI.h"

// Browser control that asks a host callback before every navigation (true cancels it). Window's thread
// like its base; the callback runs on the runtime's UI thread.
class BROVIX_API CBrovixBrowserUIEx : public CBrovixBrowserUI {
public:
    using BeforeBrowseCallback = bool (*)(const wchar_t* url);

    static CControlUI* CreateObject();
    static const wchar_t* GetStaticClassName();

    CBrovixBrowserUIEx();
    CBrovixBrowserUIEx(const CBrovixBrowserUIEx& other);
    CBrovixBrowserUIEx& operator=(const CBrovixBrowserUIEx& other);
    ~CBrovixBrowserUIEx() override;

    const wchar_t* GetClassNameW() override;
    // Replaces the callback; null removes it.
    void SetBeforeBrowseCallBack(BeforeBrowseCallback callback);

protected:
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool is_redirect) override;

private:
    std::atomic<BeforeBrowseCallback> m_beforeBrowse{nullptr};
};
