/*
 * Decides whether the game still runs by walking a fresh process snapshot and comparing ids as
 * decimal text, so the id given to Start is never parsed into a number.
 */
#include "ProcessWatch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <utility>

#include "UITimer.h"

bool FindProcess(std::wstring processId) {
    if (processId.empty()) return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize holds the structure's size.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = PidToText(entry.th32ProcessID) == processId;
    CloseHandle(snapshot);
    return found;
}

std::wstring PidToText(uint32_t processId) {
    wchar_t text[64];
    swprintf(text, 64, L"%lu", static_cast<unsigned long>(processId));
    return text;
}

void GameProcessWatch::Start(const std::wstring& gamePid, std::function<void()> onGone) {
    m_gamePid = gamePid;
    m_onGone = std::move(onGone);
    CUITimer<GameProcessWatch> timer(this, &GameProcessWatch::OnTimer);
    m_timer += timer;
    m_timer.SetTimerParam(500, 0, false);
    m_timer.Start();
}

void GameProcessWatch::OnTimer(CUITimerBase*) {
    if (FindProcess(m_gamePid)) return;
    // The callback runs before the quit is posted; PostQuitMessage only queues the quit, so this
    // handler still returns normally to the timer.
    if (m_onGone) m_onGone();
    PostQuitMessage(-1);
}
