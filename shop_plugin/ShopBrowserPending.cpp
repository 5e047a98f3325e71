// Used while the browser control library has no browser control: layouts then leave out "cef" and the
// shop window runs without a page.
#include "ShopBrowser.h"

bool RegisterShopBrowserClass()
{
    return false;
}

bool OpenShopPage(CControlUI*, JsNativeObj*, const wchar_t*)
{
    return false;
}

bool LoadShopPageUrl(CControlUI*, const wchar_t*)
{
    return false;
}
