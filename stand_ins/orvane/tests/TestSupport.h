// Helpers of the Orvane tests: message pumping with a deadline, per-process names, a temporary skin
// folder with layouts written by the tests. Used on the test's main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Orvane.h"

namespace orvane_test {

// Runs the calling thread's messages until done() is true or timeoutMs passed; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Runs the messages that are already queued (and the paints they cause).
void PumpPending();
// A name unique to this process and call: prefix + pid + counter.
std::wstring UniqueName(const wchar_t* prefix);
// Writes <name>.json with the text into this process's test skin folder (registered with the highest
// kind on first use).
void WriteLayout(const std::wstring& name, const std::string& json);
// This process's scratch folder (ending in a backslash), removed when the process ends.
std::wstring TempFolder();
// Folder of the test program, ending in a backslash.
std::wstring ProgramFolder();

}  // namespace orvane_test

namespace orvane_test {

// A control class that layouts name as "TestProbe": it logs what the library does to it into the
// shared journal (attributes, Init with the window's handle, events, OnDestroy, destruction).
class ProbeControl : public CControlUI {
public:
    ProbeControl();
    ~ProbeControl() override;
    static CControlUI* CreateObject();
    const wchar_t* GetClassNameW() override { return L"TestProbe"; }
    void SetAttribute(const wchar_t* name, const wchar_t* value) override;
    void Init() override;
    void OnDestroy() override;
    bool Event(TEventUI& event) override;

    int initCount = 0;
    HWND hwndAtInit = NULL;
};

// Lines like "attr name=cef", "init cef", "event cef 25", "destroy cef", "delete cef".
std::vector<std::wstring>& Journal();
// Entries of the journal that begin with prefix.
std::vector<std::wstring> JournalLines(const std::wstring& prefix);

}  // namespace orvane_test
