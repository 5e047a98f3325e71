/*
 * Formats the input a control sends to the recording host, one log line per event, so that a test
 * can compare whole lines as text. The three mouse events share one position format.
 */
#include "BrowserControlFakes.h"

namespace {
// A point 5, 7 with modifiers 16 gives "5,7 flags 16"; the callers add their own prefix and suffix
// around it.
std::string Mouse(const CefMouseEvent& e) {
    return std::to_string(e.x) + "," + std::to_string(e.y) + " flags " + std::to_string(e.modifiers);
}
}  // namespace

void RecordingHost::SendKeyEvent(const CefKeyEvent& e) {
    m_log->Add("key:" + std::to_string(static_cast<int>(e.type)) + " code " + std::to_string(e.windows_key_code) +
               " sys " + std::to_string(e.is_system_key) + " flags " + std::to_string(e.modifiers));
}

void RecordingHost::SendMouseClickEvent(const CefMouseEvent& e, MouseButtonType type, bool up, int count) {
    m_log->Add(std::string(up ? "up:" : "down:") + std::to_string(static_cast<int>(type)) + " " + Mouse(e) + " count " +
               std::to_string(count));
}

void RecordingHost::SendMouseMoveEvent(const CefMouseEvent& e, bool leave) {
    m_log->Add(std::string(leave ? "leave:" : "move:") + Mouse(e));
}

void RecordingHost::SendMouseWheelEvent(const CefMouseEvent& e, int dx, int dy) {
    m_log->Add("wheel:" + Mouse(e) + " by " + std::to_string(dx) + "," + std::to_string(dy));
}
