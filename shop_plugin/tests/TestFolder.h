#pragma once
// Helpers of the shop tests: scratch folders, files and child processes (used on the test's main thread).
#include <windows.h>

#include <string>
#include <vector>

// Deletes folder (given with its trailing backslash) with everything in it, read-only files too.
void RemoveTree(const std::wstring& folder);

// A new folder in the temp folder named after the test process id and a tag; removed with everything
// in it when the object goes away. Owned by the test that made it.
class TestFolder {
public:
    explicit TestFolder(const std::wstring& tag);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder with its trailing backslash.
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// The folder of the running test program, with its trailing backslash.
std::wstring TestProgramFolder();
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
bool CopyOneFile(const std::wstring& from, const std::wstring& to);
// Names (not paths) of the plain files in folder.
std::vector<std::wstring> ListFiles(const std::wstring& folder);
// The shop log's file name for today (local date).
std::wstring TodaysLogName();

struct ChildResult {
    bool finished = false;  // ended within the time-out (otherwise it was terminated)
    DWORD exitCode = 0;
    DWORD processId = 0;
};
// Starts program with the argument text and waits at most timeoutMs for its end (then ends it). onStarted,
// when given, runs right after the start with the child's process id (for example to watch its windows).
// showCommand, when not negative, is handed to the child as its show command.
ChildResult RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs,
                     void (*onStarted)(DWORD processId, void* context) = nullptr, void* context = nullptr,
                     int showCommand = -1);
