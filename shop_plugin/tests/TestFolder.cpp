/*
 * Gives tests a scratch folder, simple file access and child processes, built directly on Win32
 * calls. Folder paths carry a trailing backslash because names and the search pattern are appended
 * to them as they stand. A TestFolder clears its path on construction and again on destruction
 * through the same recursive delete. File failures come back as false or an empty result, while
 * cleanup failures are ignored.
 */
#include "TestFolder.h"

#include <ctime>

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same folder again or climb into
            // its parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + L"\\");
            } else {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search handle would keep the folder itself from being removed below.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

TestFolder::TestFolder(const std::wstring& tag) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    // With process id 1234, the first folder tagged log is named shoptest_1234_1_log; the counter
    // keeps equal tags apart within one process.
    m_path = std::wstring(temp) + L"shoptest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
             std::to_wstring(++counter) + L"_" + tag;
    // Process ids are reused, so an earlier run may have left a folder of this name with files in
    // it.
    RemoveTree(m_path + L"\\");
    CreateDirectoryW(m_path.c_str(), nullptr);
    m_path += L"\\";
}

TestFolder::~TestFolder() { RemoveTree(m_path); }

std::wstring TestProgramFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path);
    // The +1 keeps the backslash.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure too.
    return ok && written == bytes.size();
}

std::string ReadWholeFile(const std::wstring& path) {
    // Full sharing lets a file be read while another process still has it open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

bool CopyOneFile(const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

ChildResult RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs,
                     void (*onStarted)(DWORD processId, void* context), void* context, int showCommand) {
    ChildResult result;
    // CreateProcessW may modify this buffer, so it must be a writable string.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (showCommand >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(showCommand);
    }
    PROCESS_INFORMATION process = {};
    // A failed start leaves processId 0, which tells it apart from a time-out.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return result;
    result.processId = process.dwProcessId;
    // Runs on the calling thread, so the time-out starts only after it returns.
    if (onStarted) onStarted(process.dwProcessId, context);
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        result.finished = true;
    } else {
        TerminateProcess(process.hProcess, 99);
        // Termination is asynchronous; without this wait the exit code could still read as
        // STILL_ACTIVE instead of 99.
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::wstring TodaysLogName() {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_s(&local, &now);
    wchar_t name[64];
    wcsftime(name, 64, L"shop_log_%Y%m%d.log", &local);
    return name;
}
