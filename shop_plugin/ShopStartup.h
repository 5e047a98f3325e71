#pragma once
// Start-up pieces of the plug-in: folders, the single-instance guard, display options from the command
// line and the close command to an older error window. Called on the plug-in's thread.
#include <windows.h>

#include <string>

// Longest path the folder functions handle; longer paths are refused.
constexpr size_t kMaxFolderPath = 259;

// True when path names an existing folder (slashes count as backslashes, a trailing one is ignored).
bool FolderExists(const std::wstring& path);
// Creates the missing folders of path up to its last separator; true when path names a folder afterwards.
bool EnsureFolder(const std::wstring& path);

// "QVValdrunShop-" followed by the game's process id text.
std::wstring ShopMutexName(const std::wstring& gamePid);
// "QVOrvShopWndClass-" / "QVOrvShopWndClassError-" followed by the game's process id text.
std::wstring ShopWindowClassName(const std::wstring& gamePid);
std::wstring ShopErrorWindowClassName(const std::wstring& gamePid);

// The game window whose handle the launch parameter "mainhwnd" holds in decimal; null when it names no
// window.
HWND GameWindow();

// True when another shop for the game process in the launch parameters runs (its mutex exists, also
// when it cannot be opened) or when the mutex cannot be made at all; false when this process has just
// created the mutex, which it then keeps until it ends.
bool CheckProcessExist();

// Display options read from the whole command line.
struct DisplayOptions {
    bool rightToLeft = false;  // "language,AR" anywhere in the text
    bool highDpi = false;      // "hdpi,<on>,<scale>" with on not 0
    int dpiScale = 0;
};
DisplayOptions ReadDisplayOptions(const wchar_t* commandLine);

// Sends the close command to a top-level window of className, when there is one, and waits at most
// timeoutMs for it. True when a window was found and took the command.
bool SendCloseCommand(const std::wstring& className, UINT timeoutMs);

struct ShopCommand;
// A shop window's WM_COPYDATA (lParam): reads the JSON command into command, logs owner followed by the
// command's excerpt and ends the message loop (PostQuitMessage(-1)) for the close command. False when
// the message is no command. On the window's thread.
bool TakeShopCommand(const char* owner, LPARAM lParam, ShopCommand& command);

// Shuts the shop down when the run leaves its scope, by its end or by an exception: deletes the launch
// parameters, stops the browser runtime when this run started it and uninitialises the UI engine. Lives
// on the stack of the run, on the plug-in's thread.
class ShopShutdown {
public:
    ShopShutdown() = default;
    ~ShopShutdown();
    ShopShutdown(const ShopShutdown&) = delete;
    ShopShutdown& operator=(const ShopShutdown&) = delete;

    void RuntimeStarted() { m_runtimeStarted = true; }

private:
    bool m_runtimeStarted = false;
};
