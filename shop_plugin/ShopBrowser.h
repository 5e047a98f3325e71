#pragma once
// What the shop needs of the browser control library's control: its layout class and the start of the
// shop page. Called on the plug-in's thread.
#include "Orvane.h"

class JsNativeObj;

// Registers the browser control's layout class with the UI engine; false when the control is missing.
bool RegisterShopBrowserClass();
// On the browser control "cef": registers pageObject as "ShopObject" and "sys", sets the control's flags,
// loads url and hides the control until the page has loaded. False when cef is no browser control.
bool OpenShopPage(CControlUI* cef, JsNativeObj* pageObject, const wchar_t* url);
// Loads url into the browser control; false when cef is no browser control.
bool LoadShopPageUrl(CControlUI* cef, const wchar_t* url);
