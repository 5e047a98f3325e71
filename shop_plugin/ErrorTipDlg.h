#pragma once
// The error window shown when the launch failed: the text for the result code, an OK button, the close
// command and the game-process watch. Lives on the plug-in's thread; created by the start-up and
// deleted by Orvane when its window is destroyed (auto delete).
#include <string>

#include "Orvane.h"
#include "ProcessWatch.h"

// The text shown for a result code: -1, -2, -3 have their own, any other code "unknown error".
std::wstring ErrorTextForCode(long code);
// The result code text read as wcstol with base 0.
std::wstring ErrorTextForRetcode(const std::wstring& retcode);

class CErrorTipDlg : public CWindowUI {
public:
    CErrorTipDlg();
    ~CErrorTipDlg() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnNotify(TEventUI* event) override;
    void OnCreate() override;
    void OnClose() override;

    // Shows the text for the result code text.
    void ShowErrorCode(std::wstring retcode);
    // Puts text into the label "content" and lays the window out again.
    bool SetContentText(std::wstring text);
    // Starts the 500 ms watch of the game process (none without a process id).
    void InitGuard();

private:
    std::wstring m_strGamePid;
    GameProcessWatch m_gameWatch;
};
