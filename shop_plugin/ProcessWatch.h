#pragma once
// The game-process watch of the shop windows: the test for a running process and its number form.
// Plain functions; any thread.
#include <cstdint>
#include <string>

// True when a running process has exactly this id in its canonical decimal form ("1234", never
// "01234", "+1234" or " 1234"). An empty text, or no process snapshot, gives false.
bool FindProcess(std::wstring processId);

// The decimal text of a process id, without sign.
std::wstring PidToText(uint32_t processId);
