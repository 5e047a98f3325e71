// Navigation interface of a control that shows web pages. Implemented by such controls; called on the
// window's thread.
#pragma once

#include "orvane/OrvaneDefs.h"

class IWebViewUI {
public:
    virtual ~IWebViewUI() {}
    virtual void LoadUrl(const wchar_t* url, const wchar_t* headers, unsigned int flags, const wchar_t* postData) = 0;
    virtual void LoadUrl(const wchar_t* url) = 0;
    virtual bool CanForward() = 0;
    virtual bool CanGoBack() = 0;
    virtual void Forward() = 0;
    virtual void GoBack() = 0;
    virtual void Refresh() = 0;
    virtual void EnableContextMenu(bool enable) = 0;
    virtual void SetEnableNewWindow(bool enable) = 0;
    virtual void SetEnableNativeWeb(bool enable) = 0;
    virtual double GetZoomLevel() = 0;
    virtual void SetZoomLevel(double level) = 0;
    // The control shown while pages load; the library keeps only the pointer.
    virtual void SetLoadingWindow(CControlUI* loading) { m_pLoading = loading; }

protected:
    CControlUI* m_pLoading = nullptr;
};
