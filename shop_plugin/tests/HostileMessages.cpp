/*
 * Drives a window with junk messages and counts the sends that fail or go unanswered.
 * SweepHostileMessages passes each message through Send, so a hung window costs a bounded wait per
 * message instead of blocking the test. AccessViolationCounter works separately: its handler adds
 * to one process-wide count, which each new counter sets back to zero, so two at a time would
 * disturb each other.
 */
#include "HostileMessages.h"

#include <string>
#include <vector>

namespace {

// A send gets this long before the window counts as not answering.
const UINT kSendTimeoutMs = 5000;

std::atomic<long> g_accessViolations(0);

LONG CALLBACK CountAccessViolation(EXCEPTION_POINTERS* info)
{
    if (info && info->ExceptionRecord && info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        ++g_accessViolations;
    // The search goes on, so the handlers of the code under test still run.
    return EXCEPTION_CONTINUE_SEARCH;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window's own answer is ignored; only the call's return counts, zero meaning failure or
    // timeout.
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result) != 0;
}

std::vector<std::string> HostileBodies()
{
    std::vector<std::string> bodies;
    bodies.push_back(std::string());
    bodies.push_back(std::string(1024 * 1024, 'A'));
    bodies.push_back(std::string(100000, '['));
    std::string objects;
    for (int i = 0; i < 20000; ++i)
        objects += "{\"a\":";
    bodies.push_back(objects);
    bodies.push_back("\xFF\xFE not json \x01\x02 {\"");
    return bodies;
}

}  // namespace

HostileSweepResult SweepHostileMessages(HWND window, ULONG_PTR copyDataId)
{
    HostileSweepResult result;
    struct Range {
        UINT first;
        UINT count;
    } ranges[] = {{WM_USER, 0x100}, {WM_APP, 0x200}};
    // In a 64-bit build the cast through LONG extends the sign, so the last value becomes
    // 0xFFFFFFFFFFFFFFF0.
    const LPARAM lParams[] = {static_cast<LPARAM>(0x10), static_cast<LPARAM>(0x7FFE0000),
                              static_cast<LPARAM>(static_cast<LONG_PTR>(static_cast<LONG>(0xFFFFFFF0)))};
    const WPARAM wParams[] = {static_cast<WPARAM>(0x10), static_cast<WPARAM>(-1), static_cast<WPARAM>(0x7FFE0000)};
    for (const Range& range : ranges) {
        for (UINT message = range.first; message < range.first + range.count; ++message) {
            for (size_t i = 0; i < sizeof(lParams) / sizeof(lParams[0]); ++i) {
                ++result.sent;
                // The wParam shifts with the message: WM_USER is 1024 and 1024 % 3 = 1, so its
                // first send takes wParams[1], and over three successive messages each lParam
                // meets all three.
                if (!Send(window, message, wParams[(message + i) % 3], lParams[i]))
                    ++result.unanswered;
            }
        }
    }
    const ULONG_PTR ids[] = {copyDataId, static_cast<ULONG_PTR>(0xDEADBEEF)};
    for (ULONG_PTR id : ids) {
        for (const std::string& body : HostileBodies()) {
            COPYDATASTRUCT data = {};
            data.dwData = id;
            data.cbData = static_cast<DWORD>(body.size());
            data.lpData = body.empty() ? nullptr : const_cast<char*>(body.data());
            ++result.sent;
            if (!Send(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)))
                ++result.unanswered;
        }
    }
    // sent is now (256 + 512) * 3 + 2 * 5 = 2314.
    return result;
}

AccessViolationCounter::AccessViolationCounter() : m_handler(AddVectoredExceptionHandler(1, CountAccessViolation))
{
    g_accessViolations = 0;
}

AccessViolationCounter::~AccessViolationCounter()
{
    if (m_handler)
        RemoveVectoredExceptionHandler(m_handler);
}

long AccessViolationCounter::Count() const
{
    return g_accessViolations.load();
}
