#pragma once
// The shop window: the page in the browser control "cef", size and place from the settings, the
// game-process watch, the JSON commands of other processes, the window drag and the page object
// "ShopObject"/"sys". Lives on the plug-in's thread; created by the start-up and deleted by Orvane when
// its window is destroyed (auto delete). The page object's methods may be called by the bridge on
// another thread: they carry themselves over to the window's thread.
#include <map>
#include <mutex>
#include <string>

#include "JsMethodContext.h"
#include "JsNativeObj.h"
#include "Orvane.h"
#include "ProcessWatch.h"

// The URL of the shop page: the launch parameter "shopurl" (else the setting "ShopURL") with every
// "{signcode}" replaced by the launch parameter "encryptstr" and every "{vyr-app-id}" by the setting
// "vyrappid". Logs the template, never the payload. On the plug-in's thread.
std::wstring ShopPageUrl();

// A page call carried from the bridge's thread to the window's thread; wParam: the number of a call
// queued in the window (never a pointer: any process can send this message).
const UINT WM_SHOP_PAGE_CALL = WM_APP + 0x1E1;

class CMainDlg : public CWindowUI, public JsNativeObj {
public:
    CMainDlg();
    ~CMainDlg() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnNotify(TEventUI* event) override;
    void OnCreate() override;
    void OnClose() override;

    // The page object.
    void OnCreateJsNativeObj() override;
    void OnJsMouseDown(IJsMethodContext* context);
    void OnJsMouseUp(IJsMethodContext* context);
    void OnJsMouseMove(IJsMethodContext* context);
    void OnJsChangePos(IJsMethodContext* context);
    void OnJsCloseExe(IJsMethodContext* context);
    void OnJsStopLoading(IJsMethodContext* context);

private:
    typedef void (CMainDlg::*PageHandler)(IJsMethodContext* context);
    // A page call waiting for the window's thread: the handler and a copy of the call's parameters.
    struct PageCall {
        PageHandler handler;
        std::string params;
    };

    void InitSize();
    void InitGuard();
    void InitEncrypt();
    void InitUrl();
    void OnGoClicked();
    void RelayoutRoot();
    // Moves the window by the distance of (x, y) from the drag anchor.
    void DragTo(int x, int y);
    // Off the window's thread: runs handler there (waiting a bounded time), releases the context and
    // returns true; the call is dropped when the window is gone, being destroyed or does not answer. On the
    // window's thread: false, the caller runs.
    bool CarryToWindowThread(PageHandler handler, IJsMethodContext* context);
    // Runs the queued page call of that number; numbers it does not hold (forged or late) do nothing.
    void RunPageCall(WPARAM number);
    // Ends page calls for good: called when the window is being destroyed.
    void StopPageCalls();
    // Reads "x" and "y" of the call's parameters; false when the call is malformed or a value unreadable.
    bool ReadPagePoint(IJsMethodContext* context, int& x, int& y);
    // Sets the drag anchor from the call's "x" and "y" when they can be read.
    void SetDragAnchor(IJsMethodContext* context);

    GameProcessWatch m_gameWatch;
    bool m_bDragging;
    int m_nDragX;
    int m_nDragY;
    std::wstring m_strGamePid;
    std::wstring m_closeButtonPos;  // the "pos" the page last gave the close button; empty before
    DWORD m_threadId;
    std::mutex m_pageCallLock;
    HWND m_pageCallWindow;                   // null until created and once being destroyed; m_pageCallLock
    std::map<WPARAM, PageCall> m_pageCalls;  // sent to the window, not yet run; m_pageCallLock
    WPARAM m_lastPageCall;                   // m_pageCallLock
    std::once_flag m_methodsRegistered;
};
