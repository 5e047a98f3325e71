// Stand-in for Shop.exe in the launcher's tests. It records where it runs from and the arguments it got
// into the file named by MORLET_PROBE_OUT, then sets the event named by MORLET_PROBE_EVENT. With
// MORLET_PROBE_WINDOW=shop or =error it first opens a window of the shop (or error) window class of the
// "processid" in its arguments and records into "<out>.close" the close command it receives.
// Single-threaded; ends itself after 30 seconds at the latest.
#include <windows.h>

#include <string>

namespace {

std::wstring g_closeRecordPath;

std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

bool WriteFileText(const std::wstring& path, const std::wstring& text) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), DWORD(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

// The arguments after the program name, as the process received them.
std::wstring Arguments() {
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

std::wstring ValueOf(const std::wstring& arguments, const std::wstring& key) {
    const std::wstring piece = L"|/" + key + L",";
    const size_t at = arguments.find(piece);
    if (at == std::wstring::npos) return std::wstring();
    const size_t start = at + piece.size();
    const size_t end = arguments.find(L'|', start);
    return arguments.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::wstring record = L"id=" + std::to_wstring(data->dwData) + L" wparam=" + std::to_wstring(wParam) +
                              L" size=" + std::to_wstring(data->cbData) + L" text=";
        const char* bytes = static_cast<const char*>(data->lpData);
        for (DWORD i = 0; i < data->cbData; ++i) record += wchar_t(static_cast<unsigned char>(bytes[i]));
        WriteFileText(g_closeRecordPath, record);
        DestroyWindow(window);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
    const std::wstring outPath = Environment(L"MORLET_PROBE_OUT");
    const std::wstring eventName = Environment(L"MORLET_PROBE_EVENT");
    const std::wstring windowKind = Environment(L"MORLET_PROBE_WINDOW");
    if (outPath.empty()) return 2;

    wchar_t modulePath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    const std::wstring arguments = Arguments();

    HWND window = nullptr;
    if (!windowKind.empty()) {
        const std::wstring className = (windowKind == L"error" ? L"QVOrvShopWndClassError-" : L"QVOrvShopWndClass-") +
                                       ValueOf(arguments, L"processid");
        g_closeRecordPath = outPath + L".close";
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ProbeWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className.c_str();
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, className.c_str(), L"probe shop", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (window == nullptr) return 3;
        SetTimer(window, 1, 30000, nullptr);
    }

    WriteFileText(outPath, std::wstring(modulePath) + L"\n" + arguments);
    if (!eventName.empty()) {
        if (HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str())) {
            SetEvent(done);
            CloseHandle(done);
        }
    }
    if (window == nullptr) return 0;

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) break;  // nobody closed us: give up
        DispatchMessageW(&message);
    }
    return 0;
}
