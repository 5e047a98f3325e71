#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "TestFolder.h"  // program folder, whole-file reads and writes, RemoveTree

// Helpers shared by the end-to-end test and the benchmark: a temporary copy of the installed shop, the
// launcher's exports, the processes a shop start leaves and the shop log. Used on the caller's thread.

// The shipped layout in a temporary folder: Morlet.dll at the root, ShopClient\ and chrome\ beside it.
class ShopStage {
public:
    // Copies the built programs beside this executable and the source tree's data into a new folder whose
    // name carries `tag` and this process id; with `installed` (a folder with a trailing separator), the
    // files of that install folder instead, as they ship. Harnet.ini points the shop at `shopUrl`.
    ShopStage(const std::wstring& tag, const std::wstring& shopUrl, const std::wstring& installed = std::wstring());
    ~ShopStage();

    bool Ready() const { return m_ready; }
    const std::wstring& Error() const { return m_error; }
    const std::wstring& Root() const { return m_root; }
    std::wstring ShopClient() const { return m_root + L"ShopClient\\"; }
    // The text of every shop log file of the staged shop ("" when none was written).
    std::string ShopLog() const;
    // The crash dumps in ShopClient\Dump.
    std::vector<std::wstring> Dumps() const;
    // For each browser runtime shut down by a process started from this process since the stage was made
    // (the shops, through the environment they inherit), the number of browsers it still had open.
    std::vector<int> RuntimeShutdowns() const;

private:
    bool Copy(const std::wstring& from, const std::wstring& to);

    std::wstring m_root;
    bool m_ready = false;
    std::wstring m_error;
};

// The three exports of the launcher library, loaded from the stage.
struct MorletApi {
    using StartShopFn = int (*)(int, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                const wchar_t*, long long, long long);
    using ShopQueryFn = int (*)(const wchar_t*);

    explicit MorletApi(const std::wstring& path);
    ~MorletApi();
    bool Loaded() const { return startShop && closeShop && isShopOpen; }

    HMODULE module = nullptr;
    StartShopFn startShop = nullptr;
    ShopQueryFn closeShop = nullptr;
    ShopQueryFn isShopOpen = nullptr;
};

// A top-level game window on the calling thread.
HWND CreateGameWindow();
// The decimal text of the window handle as the game passes it (low 32 bits).
std::wstring WindowText(HWND window);
// Polls `condition` until it holds or `timeoutMs` pass, pumping the calling thread's messages meanwhile.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs);
// Creation time of a running process (FILETIME units), 0 when it cannot be read.
unsigned long long ProcessCreationTime(DWORD pid);
// Ids of running processes named `exeName` whose parent is `parentPid`. Process ids are reused, so a process
// created before the parent (`parentCreated`, read now when 0) is the child of an earlier owner of the id and
// does not count.
std::vector<DWORD> ChildProcesses(DWORD parentPid, const wchar_t* exeName = nullptr,
                                  unsigned long long parentCreated = 0);
// The command line of another process of the same bitness ("" when it cannot be read).
std::wstring ProcessCommandLine(DWORD pid);
