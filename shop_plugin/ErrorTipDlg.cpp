/*
 * Shows the reason for a failed launch in a window that leaves its message loop on OK or close.
 * The result code text is turned into a number, then into a fixed message, and put into the label
 * before the root is laid out again. On creation the window reads the game's process id again and
 * starts the process watch with it, or logs the gap and runs without a watch.
 */
#include "ErrorTipDlg.h"

#include <cwchar>
#include <exception>

#include "protocol/ShopCommandLine.h"
#include "LaunchParams.h"
#include "ProcessWatch.h"
#include "ShopJson.h"
#include "ShopLog.h"
#include "ShopStartup.h"
#include "ShopText.h"

std::wstring ErrorTextForCode(long code) {
    switch (code) {
        case -1:
            return L"encrypt error";
        case -2:
            return L"internal server error";
        case -3:
            return L"other error";
        default:
            return L"unknown error";
    }
}

// Text that starts with no number reads as 0 and so gives "unknown error"; "-2" gives "internal
// server error".
std::wstring ErrorTextForRetcode(const std::wstring& retcode) { return ErrorTextForCode(WideToLong(retcode.c_str())); }

namespace {
// The file name of a source path, without its folders.
const char* SourceFileName(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c) {
        // Both separators count, so "shop_plugin/ErrorTipDlg.cpp" gives "ErrorTipDlg.cpp"; a path
        // without one comes back whole. The result points into path.
        if (*c == '/' || *c == '\\') name = c + 1;
    }
    return name;
}
}  // namespace

CErrorTipDlg::CErrorTipDlg() {
    m_strGamePid = LaunchParam(LaunchKey::kProcessId);
    if (m_strGamePid.empty())
        LOG(ERROR) << "CErrorTipDlg::CErrorTipDlg"
                   << " m_strGamePid  empty";
    SetWindowClassName(ShopErrorWindowClassName(m_strGamePid).c_str());
    SetLayerWindow(true, true);
}

CErrorTipDlg::~CErrorTipDlg() = default;

void CErrorTipDlg::OnCreate() {
    LOG(ERROR) << "CErrorTipDlg show "
               << " ["
               << "CErrorTipDlg::OnCreate"
               << " (" << SourceFileName(__FILE__) << ": " << __LINE__ << ")]\n";
    InitGuard();
}

void CErrorTipDlg::InitGuard() {
    m_strGamePid = LaunchParam(LaunchKey::kProcessId);
    if (m_strGamePid.empty()) {
        LOG(ERROR) << "CErrorTipDlg::InitGuard"
                   << " m_strGamePid  empty";
        return;
    }
    m_gameWatch.Start(m_strGamePid, [] {
        LOG(ERROR) << "CErrorTipDlg::OnTimer"
                   << " FindProcess false ";
    });
}

void CErrorTipDlg::ShowErrorCode(std::wstring retcode) { SetContentText(ErrorTextForRetcode(retcode)); }

bool CErrorTipDlg::SetContentText(std::wstring text) {
    // The cast gives null for a missing control and for one that is not a label; the text is then
    // skipped but the layout still runs.
    CLabelUI* content = dynamic_cast<CLabelUI*>(GetItem(L"content"));
    if (content) content->SetText(text.c_str());
    CContainerUI* root = GetRoot();
    if (!root) return false;
    root->Invalidate(false);
    return root->Resize();
}

bool CErrorTipDlg::OnNotify(TEventUI* event) {
    if (event && event->type == UIEVENT_CLICK && event->sender && _wcsicmp(event->sender->GetId(), L"okBtn") == 0) {
        PostQuitMessage(-1);
        return true;
    }
    return false;
}

LRESULT CErrorTipDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        try {
            ShopCommand command;
            // The parsed command goes unused here, unlike in CMainDlg, which centres itself on
            // activateShop. An exception ends only the parsing; the message still reaches the base
            // class.
            TakeShopCommand("CErrorTipDlg::WindowProc", lParam, command);
        } catch (const std::exception&) {
        }
    }
    return CWindowUI::WindowProc(message, wParam, lParam);
}

void CErrorTipDlg::OnClose() {
    CWindowUI::OnClose();
    PostQuitMessage(-1);
}
