#pragma once

#include "ClientHandler.h"
#include "include/cef_render_handler.h"

// Client of one windowless browser: a ClientHandler that also answers the runtime's render-handler calls
// through its off-screen delegate. Created by the browser control; called on the runtime's UI thread.
class ClientHandlerOsr : public ClientHandler, public CefRenderHandler {
public:
    using OsrDelegateUse = DelegateLink<ClientHandlerOsrDelegate>::Use;

    ClientHandlerOsr(ClientHandlerDelegate* delegate, ClientHandlerOsrDelegate* osrDelegate);

    // The owner leaves: detaches both delegates (waits for calls in flight on other threads).
    void DetachDelegate() override;

    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefRenderHandler
    bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX, int& screenY) override;
    bool GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& screen_info) override;
    void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
    void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects, const void* buffer,
                 int width, int height) override;
    void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, CursorType type,
                        const CefCursorInfo& custom_cursor_info) override;
    bool StartDragging(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDragData> /*drag_data*/,
                       CefRenderHandler::DragOperationsMask /*allowed_ops*/, int /*x*/, int /*y*/) override {
        return false;
    }
    void UpdateDragCursor(CefRefPtr<CefBrowser> /*browser*/, CefRenderHandler::DragOperation /*operation*/) override {}
    void OnScrollOffsetChanged(CefRefPtr<CefBrowser> /*browser*/, double /*x*/, double /*y*/) override {}

    // The single reference count of ClientHandler serves both bases.
    void AddRef() const override { ClientHandler::AddRef(); }
    bool Release() const override { return ClientHandler::Release(); }
    bool HasOneRef() const override { return ClientHandler::HasOneRef(); }

protected:
    ~ClientHandlerOsr() override = default;

private:
    std::shared_ptr<DelegateLink<ClientHandlerOsrDelegate>> m_osrDelegate;
};
