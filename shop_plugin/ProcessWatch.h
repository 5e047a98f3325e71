#pragma once
// The game-process watch of the shop windows: the test for a running process, its number form, and the
// timer that ends the shop once the game is gone.
#include <cstdint>
#include <functional>
#include <string>

#include "Orvane.h"

// True when a running process has exactly this id in its canonical decimal form ("1234", never
// "01234", "+1234" or " 1234"). An empty text, or no process snapshot, gives false. Any thread.
bool FindProcess(std::wstring processId);

// The decimal text of a process id, without sign. Any thread.
std::wstring PidToText(uint32_t processId);

// Looks for the game's process every 500 ms; at each look that finds it gone it calls onGone (the window's
// log line) and ends the message loop with PostQuitMessage(-1). A member of a shop window: started, ticked
// and destroyed on the window's thread.
class GameProcessWatch {
public:
    GameProcessWatch() = default;
    GameProcessWatch(const GameProcessWatch&) = delete;
    GameProcessWatch& operator=(const GameProcessWatch&) = delete;

    // Starts watching gamePid (not empty); called once.
    void Start(const std::wstring& gamePid, std::function<void()> onGone);

private:
    void OnTimer(CUITimerBase* timer);

    std::wstring m_gamePid;
    std::function<void()> m_onGone;
    CTimerSource m_timer;
};
