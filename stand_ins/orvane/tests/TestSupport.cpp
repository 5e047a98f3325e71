/*
 * Runs a thread's message queue under a deadline, hands out names and folders that belong to this
 * process, and journals what the library does to probe controls. A layout written here lands in a
 * skin subfolder of the scratch folder; the first write creates that subfolder and registers it
 * with the resource object, so tests can then create windows by the bare layout name. Probes
 * append to one process-wide vector that has no lock, and tests read it back by prefix.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstdio>

namespace orvane_test {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Tested after the queue is drained and before the clock, so a condition met by the last
        // message counts even when time is up, and a timeout of 0 still pumps once.
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // now is below deadline here, so the subtraction cannot wrap. Another thread that makes
        // done() true without sending a message does not end this wait; the change is seen at the
        // next message or when the wait runs out.
        MsgWaitForMultipleObjects(0, NULL, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

void PumpPending() {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::wstring UniqueName(const wchar_t* prefix) {
    static std::atomic<int> counter(0);
    wchar_t buffer[128];
    swprintf(buffer, 128, L"%ls-%lu-%d", prefix, GetCurrentProcessId(), ++counter);
    return buffer;
}

static void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    // The folder must end in a backslash, because the pattern and the entry names are appended to
    // it directly.
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following these two entries would recurse without end or climb out of the folder;
            // continue still goes through FindNextFileW.
            if (name == L"." || name == L"..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(folder + name + L"\\");
            else
                DeleteFileW((folder + name).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    // Works only on an empty folder, so it comes after the contents are gone.
    RemoveDirectoryW(folder.c_str());
}

// This process's scratch folder under the temporary folder, removed when the process ends.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + UniqueName(L"orvane_test") + L"\\";
        CreateDirectoryW(m_path.c_str(), NULL);
    }
    ~ScratchFolder() { DeleteTree(m_path); }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

std::wstring TempFolder() {
    static ScratchFolder scratch;
    return scratch.Path();
}

static std::wstring SkinFolder() {
    static std::wstring folder;
    if (folder.empty()) {
        folder = TempFolder() + L"skin\\";
        CreateDirectoryW(folder.c_str(), NULL);
        GetUIRes()->AddSkinFolder(folder.c_str(), 1000);
    }
    return folder;
}

void WriteLayout(const std::wstring& name, const std::string& json) {
    const std::wstring path = SkinFolder() + name + L".json";
    // Share mode 0 keeps others from opening the file until CloseHandle, so write a layout
    // completely before creating a window from it. A file of the same name is replaced.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, json.data(), static_cast<DWORD>(json.size()), &written, NULL);
    CloseHandle(file);
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring folder(path, n);
    // The + 1 keeps the separator: C:\t\a.exe gives C:\t\. Without a separator npos + 1 wraps to 0
    // and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace orvane_test

namespace orvane_test {

std::vector<std::wstring>& Journal() {
    static std::vector<std::wstring> journal;
    return journal;
}

std::vector<std::wstring> JournalLines(const std::wstring& prefix) {
    std::vector<std::wstring> lines;
    for (const std::wstring& line : Journal()) {
        // A line shorter than the prefix does not match; an empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
}

ProbeControl::ProbeControl() { ModifyFlags(UIFLAG_TABSTOP, 0); }

ProbeControl::~ProbeControl() { Journal().push_back(L"delete " + m_name); }

CControlUI* ProbeControl::CreateObject() { return new ProbeControl(); }

void ProbeControl::SetAttribute(const wchar_t* name, const wchar_t* value) {
    Journal().push_back(std::wstring(L"attr ") + name + L"=" + value);
    CControlUI::SetAttribute(name, value);
}

void ProbeControl::Init() {
    ++initCount;
    hwndAtInit = GetWindow() ? GetWindow()->GetHWND() : NULL;
    Journal().push_back(L"init " + m_name);
}

void ProbeControl::OnDestroy() { Journal().push_back(L"destroy " + m_name); }

bool ProbeControl::Event(TEventUI& event) {
    // Pointer moves and cursor queries depend on where the mouse happens to be, so they are kept
    // out of the journal.
    if (event.type != UIEVENT_MOUSEMOVE && event.type != UIEVENT_SETCURSOR)
        Journal().push_back(L"event " + m_name + L" " + std::to_wstring(event.type));
    return CControlUI::Event(event);
}

}  // namespace orvane_test
