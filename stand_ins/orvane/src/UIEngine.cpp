/*
 * Holds the settings, control factories and finished message loops shared by the process, behind
 * one mutex. CreateControl turns a class name into a new control, trying registered factories
 * first and then the built-in classes. RunMessageLoop pumps messages for the calling thread and
 * records its end, which HasLoopEnded reports for a given thread id. GetUIEngine gives access to a
 * shared instance made on first use.
 */
#include "orvane/UIEngine.h"

#include <cwctype>
#include <new>

#include "orvane/ButtonUI.h"
#include "orvane/ContainerUI.h"
#include "orvane/EditUI.h"
#include "orvane/LabelUI.h"

namespace {

std::wstring LowerCase(const wchar_t* text) {
    std::wstring out(text ? text : L"");
    for (wchar_t& ch : out) ch = static_cast<wchar_t>(towlower(ch));
    return out;
}

template <class T>
CControlUI* MakeControl() {
    // Lack of memory for the object gives NULL instead of an exception; an exception from the
    // constructor is caught in CreateControl.
    return new (std::nothrow) T();
}

}  // namespace

CUIEngine::CUIEngine()
    : m_instance(GetModuleHandleW(NULL)), m_rightToLeft(false), m_dpiEnabled(false), m_dpiScale(100) {}

HINSTANCE CUIEngine::GetInstanceHandle() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_instance;
}

void CUIEngine::SetInstanceHandle(HINSTANCE instance) {
    std::lock_guard<std::mutex> guard(m_lock);
    // NULL selects the module of the running program.
    m_instance = instance ? instance : GetModuleHandleW(NULL);
}

bool CUIEngine::IsHighDpiEnabled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dpiEnabled;
}

void CUIEngine::SetLanguageFlag(bool rightToLeft) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rightToLeft = rightToLeft;
}

bool CUIEngine::GetLanguageFlag() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rightToLeft;
}

void CUIEngine::ApplyDpiSettings() {
    // Layouts are in pixels; the recorded scale is for whoever asks.
}

void CUIEngine::SetDpiScale(int scale, bool enable) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dpiScale = scale > 0 ? scale : 100;
    m_dpiEnabled = enable;
}

int CUIEngine::GetDpiScale() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dpiScale;
}

bool CUIEngine::RegisterControlClass(const wchar_t* className, ControlFactory factory) {
    if (className == NULL || *className == L'\0' || factory == NULL) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // Names are kept in lower case, so lookups ignore case. Registering a name again replaces its
    // factory, and a built-in name such as "edit" can be overridden.
    m_factories[LowerCase(className)] = factory;
    return true;
}

CControlUI* CUIEngine::CreateControl(const wchar_t* className) {
    const std::wstring key = LowerCase(className);
    ControlFactory factory = NULL;
    {
        // The lock covers just the lookup, so a factory can call back into the engine.
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_factories.find(key);
        if (it != m_factories.end()) factory = it->second;
    }
    if (factory == NULL) {
        if (key == L"control")
            factory = &MakeControl<CControlUI>;
        else if (key == L"container")
            factory = &MakeControl<CContainerUI>;
        else if (key == L"label")
            factory = &MakeControl<CLabelUI>;
        else if (key == L"button")
            factory = &MakeControl<CButtonUI>;
        else if (key == L"edit")
            factory = &MakeControl<CEditUI>;
        else
            return NULL;
    }
    try {
        return factory();
    } catch (...) {
        return NULL;
    }
}

int CUIEngine::RunMessageLoop() {
    const DWORD thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A thread may run another loop later, so its earlier end is forgotten first.
        m_endedLoops.erase(thread);
    }
    MSG msg;
    int result = -1;
    for (;;) {
        const BOOL got = GetMessageW(&msg, NULL, 0, 0);
        if (got == 0) {
            result = static_cast<int>(msg.wParam);
            break;
        }
        // GetMessageW returns -1 on error; the loop then ends with result still -1.
        if (got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_endedLoops.insert(thread);
    }
    // Serve notifications that were sent before the gate closed, so their senders return.
    MSG pending;
    PeekMessageW(&pending, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    return result;
}

bool CUIEngine::HasLoopEnded(DWORD threadId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_endedLoops.count(threadId) != 0;
}

void CUIEngine::Uninitialize() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The module handle and the record of ended loops are kept.
    m_factories.clear();
    m_rightToLeft = false;
    m_dpiEnabled = false;
    m_dpiScale = 100;
}

CUIEngine* GetUIEngine() {
    // A function-local static is built once even if several threads make the first call together.
    static CUIEngine engine;
    return &engine;
}
