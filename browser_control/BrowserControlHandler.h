#pragma once

#include <utility>

#include "ClientHandler.h"
#include "ClientHandlerOsr.h"
#include "include/wrapper/cef_helpers.h"

// The client handler a browser control makes for its browser (Base: ClientHandler or ClientHandlerOsr).
// A browser whose creation completes after the control has detached (the control was destroyed while the
// creation was pending) reaches no control; it is closed at once instead of staying open until shutdown.
// Created by the browser control on the window's thread; called by the runtime on its UI thread.
template <class Base>
class BrowserControlHandler : public Base {
public:
    template <class... Args>
    explicit BrowserControlHandler(Args&&... args) : Base(std::forward<Args>(args)...) {}

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        CEF_REQUIRE_UI_THREAD();
        Base::OnAfterCreated(browser);
        if (!browser || this->AcquireDelegate()) return;
        this->CloseBrowserByOwner(browser);
    }

protected:
    ~BrowserControlHandler() override = default;
};
