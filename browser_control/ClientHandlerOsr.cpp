/*
 * Forwards the runtime's rendering callbacks for a windowless browser to the off-screen delegate.
 * Each forwarding method holds a use of the delegate link until it returns, so a detach on another
 * thread waits for it. Once the link is empty, notifications do nothing and the forwarded queries
 * answer false, while GetScreenInfo still answers true.
 */
#include "ClientHandlerOsr.h"

#include "include/wrapper/cef_helpers.h"

ClientHandlerOsr::ClientHandlerOsr(ClientHandlerDelegate* delegate, ClientHandlerOsrDelegate* osrDelegate)
    : ClientHandler(delegate), m_osrDelegate(std::make_shared<DelegateLink<ClientHandlerOsrDelegate>>(osrDelegate)) {}

void ClientHandlerOsr::DetachDelegate() {
    m_osrDelegate->Detach();
    ClientHandler::DetachDelegate();
}

void ClientHandlerOsr::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    CEF_REQUIRE_UI_THREAD();
    // Tested before the base class handles the close: only the handler's own browser empties the
    // link, and the close of another one leaves it in place. Clear does not wait for running
    // calls, as Detach would.
    if (browser && browser->GetIdentifier() == GetBrowserId() && GetBrowser()) m_osrDelegate->Clear();
    ClientHandler::OnBeforeClose(browser);
}

bool ClientHandlerOsr::GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    return delegate ? delegate->GetRootScreenRect(browser, rect) : false;
}

bool ClientHandlerOsr::GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    return delegate ? delegate->GetViewRect(browser, rect) : false;
}

bool ClientHandlerOsr::GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX, int& screenY) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    return delegate ? delegate->GetScreenPoint(browser, viewX, viewY, screenX, screenY) : false;
}

bool ClientHandlerOsr::GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& screen_info) {
    CEF_REQUIRE_UI_THREAD();
    // Stays 0 by 0 when no delegate fills it. A delegate that reports 800 by 600 gives both
    // rectangles that size; the other fields keep their incoming values.
    CefRect view(0, 0, 0, 0);
    GetViewRect(browser, view);
    screen_info.rect = view;
    screen_info.available_rect = view;
    return true;
}

void ClientHandlerOsr::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    if (delegate) delegate->OnPopupShow(browser, show);
}

void ClientHandlerOsr::OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    if (delegate) delegate->OnPopupSize(browser, rect);
}

void ClientHandlerOsr::OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                               const void* buffer, int width, int height) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    // The pixel buffer is passed on uncopied, with the use held until the delegate returns.
    if (delegate) delegate->OnPaint(browser, type, dirtyRects, buffer, width, height);
}

void ClientHandlerOsr::OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, CursorType type,
                                      const CefCursorInfo& custom_cursor_info) {
    CEF_REQUIRE_UI_THREAD();
    OsrDelegateUse delegate = m_osrDelegate->Acquire();
    if (delegate) delegate->OnCursorChange(browser, cursor, type, custom_cursor_info);
}
