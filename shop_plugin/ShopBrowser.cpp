/*
 * Drives the browser control through one checked cast, so a null or foreign control makes the page
 * functions return false before anything is touched.
 */
#include "ShopBrowser.h"

#include "BrovixBrowserUI.h"

namespace {
CBrovixBrowserUI* AsBrowser(CControlUI* control) { return dynamic_cast<CBrovixBrowserUI*>(control); }
}  // namespace

bool RegisterShopBrowserClass() {
    return GetUIEngine()->RegisterControlClass(CBrovixBrowserUI::GetStaticClassName(), &CBrovixBrowserUI::CreateObject);
}

bool OpenShopPage(CControlUI* cef, JsNativeObj* pageObject, const wchar_t* url) {
    CBrovixBrowserUI* browser = AsBrowser(cef);
    if (!browser) return false;
    // Both names lead to the same object, and they are injected ahead of LoadUrl so that they are
    // registered before the page is requested.
    browser->InjectToJs("ShopObject", pageObject);
    browser->InjectToJs("sys", pageObject);
    IWebViewUI* view = browser;
    view->EnableContextMenu(false);
    browser->SetAsWindowless(false);
    view->LoadUrl(url);
    view->SetEnableNewWindow(true);
    view->SetEnableNativeWeb(true);
    browser->SetPopUpWindowInfo(980, 630);
    browser->SetVisible(false);
    return true;
}

bool LoadShopPageUrl(CControlUI* cef, const wchar_t* url) {
    CBrovixBrowserUI* browser = AsBrowser(cef);
    if (!browser) return false;
    static_cast<IWebViewUI*>(browser)->LoadUrl(url);
    return true;
}
