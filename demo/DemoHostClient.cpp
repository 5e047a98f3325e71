// Demo host client: plays the game for the shop. It makes a game window, loads Morlet, opens the shop
// with sample launch values, waits until the shop window is there, and closes the shop after a while
// (or waits for the page to close it). Every step is printed; the exit code is 0 only when all happened.
//
//   demo_host_client.exe --morlet <path\Morlet.dll> [--retcode N] [--open-seconds S]
//                        [--page-closes] [--screenshot <file.bmp>] [--sign-key K]
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "protocol/ShopWindowClass.h"

namespace {

using StartShopFn = int (*)(int, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                            const wchar_t*, long long, long long);
using ShopQueryFn = int (*)(const wchar_t*);

// Every field has a default, so the program runs with no arguments at all. A retcode other than 0
// also changes the window class that the screenshot step looks for.
struct Options {
    std::wstring morlet = L"Morlet.dll";
    int retcode = 0;
    int openSeconds = 8;
    bool pageCloses = false;
    std::wstring screenshot;
    std::wstring signKey = L"demo-sign-key";
};

// Flushing after each line lets a reader of redirected output see the steps as they happen, and
// keeps the lines already printed if the process dies later.
void Say(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// Options are matched by exact, case-sensitive text. _wtoi gives 0 for text that is not a number,
// so "--open-seconds abc" is accepted and means no waiting time.
bool ParseOptions(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        // A value option given as the last argument matches no branch that needs a value, falls
        // through to the final else and makes the parse fail.
        bool hasValue = i + 1 < argc;
        if (a == L"--morlet" && hasValue)
            o.morlet = argv[++i];
        else if (a == L"--retcode" && hasValue)
            o.retcode = _wtoi(argv[++i]);
        else if (a == L"--open-seconds" && hasValue)
            o.openSeconds = _wtoi(argv[++i]);
        else if (a == L"--page-closes")
            o.pageCloses = true;
        else if (a == L"--screenshot" && hasValue)
            o.screenshot = argv[++i];
        else if (a == L"--sign-key" && hasValue)
            o.signKey = argv[++i];
        else
            return false;
    }
    return true;
}

// Polls `condition` every 100 ms for at most `seconds`, pumping this thread's messages meanwhile.
template <typename Condition>
bool WaitFor(Condition condition, int seconds) {
    // steady_clock is monotonic, so a change of the system time during the wait does not move the
    // deadline.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        MSG msg;
        // The game window belongs to this thread. Without this loop it would stop responding
        // during a wait, and another process sending it a message could block.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(100);
    }
    // One last check covers a condition that came true during the final sleep. With seconds at 0
    // or below the loop is skipped and this is the sole check.
    return condition();
}

// Counts by file name, ignoring case, over the whole system, so processes this program did not
// start are included.
int CountProcesses(const wchar_t* exeName) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W pe{};
    // Process32FirstW fails unless dwSize is set beforehand.
    pe.dwSize = sizeof(pe);
    int count = 0;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        if (_wcsicmp(pe.szExeFile, exeName) == 0) ++count;
    CloseHandle(snap);
    return count;
}

// Writes the screen area of `window` as a 24-bit BMP file.
bool SaveWindowBitmap(HWND window, const std::wstring& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A positive height means a bottom-up bitmap, the usual row order of a BMP file, so the pixel
    // memory can be written out unchanged.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        // The source is the screen, not the window's own content, so whatever covers the window at
        // that moment ends up in the picture.
        BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        // A bitmap must not be selected into a device context when it is deleted, so the old one
        // goes back first.
        SelectObject(mem, old);
        // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
        // gives 16.
        DWORD stride = ((w * 3) + 3) & ~3u;
        DWORD imageSize = stride * h;
        BITMAPFILEHEADER fh{};
        fh.bfType = 0x4D42;
        // The pixels follow both headers directly: 14 + 40 = 54 bytes from the start of the file.
        fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
        fh.bfSize = fh.bfOffBits + imageSize;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ok = WriteFile(f, &fh, sizeof(fh), &written, nullptr) &&
                 WriteFile(f, &bi.bmiHeader, sizeof(bi.bmiHeader), &written, nullptr) &&
                 WriteFile(f, bits, imageSize, &written, nullptr);
            CloseHandle(f);
        }
        // This also frees the memory behind bits, so it has to come after the file is written.
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

HWND CreateGameWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(24, 40, 64));
    wc.lpszClassName = L"DemoGameWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"Demo Game", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, nullptr, nullptr,
                             wc.hInstance, nullptr);
    if (w) ShowWindow(w, SW_SHOW);
    return w;
}

int Run(const Options& o) {
    // The window comes first because its handle is one of the values passed to startShop.
    HWND game = CreateGameWindow();
    if (!game) {
        Say("FAIL: no game window");
        return 1;
    }
    wchar_t pid[16], hwnd[24];
    swprintf(pid, 16, L"%lu", GetCurrentProcessId());
    // Window handles carry 32 significant bits, also in 64-bit processes.
    swprintf(hwnd, 24, L"%lu", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(game) & 0xFFFFFFFFu));
    Say("game window up (process id %ls, window %ls)", pid, hwnd);

    HMODULE morlet = LoadLibraryW(o.morlet.c_str());
    if (!morlet) {
        Say("FAIL: cannot load %ls (error %lu)", o.morlet.c_str(), GetLastError());
        return 1;
    }
    auto startShop = reinterpret_cast<StartShopFn>(reinterpret_cast<void*>(GetProcAddress(morlet, "startShop")));
    auto closeShop = reinterpret_cast<ShopQueryFn>(reinterpret_cast<void*>(GetProcAddress(morlet, "closeShop")));
    auto isShopOpen = reinterpret_cast<ShopQueryFn>(reinterpret_cast<void*>(GetProcAddress(morlet, "isShopOpen")));
    if (!startShop || !closeShop || !isShopOpen) {
        Say("FAIL: Morlet lacks its exports");
        return 1;
    }

    // Both times come from one clock reading, in seconds, so they lie exactly 600 apart: 1600 and
    // 1000 if now is 1000.
    long long now = static_cast<long long>(time(nullptr));
    int started =
        startShop(o.retcode, pid, hwnd, L"demo-token-7f3a", L"DemoHero", o.signKey.c_str(), L"1500", now + 600, now);
    if (!started) {
        Say("FAIL: startShop refused");
        return 1;
    }
    Say("startShop called (retcode %d)", o.retcode);

    // The process id text passed to startShop is also what isShopOpen and closeShop are asked
    // with, so it must stay the same throughout.
    if (!WaitFor([&] { return isShopOpen(pid) == 1; }, 60)) {
        Say("FAIL: no shop window appeared");
        return 1;
    }
    Say("shop window opened");

    if (!o.screenshot.empty()) {
        // A condition that is never true turns WaitFor into a 4 second pause that still serves the
        // game window's messages, which a plain Sleep would not.
        WaitFor([] { return false; }, 4);  // let the page load and paint
        wchar_t cls[128];
        // The class name ends in this process's id, which tells this program's shop window from
        // one opened for another game process.
        swprintf(cls, 128, L"%ls%ls", o.retcode == 0 ? kShopWindowClassPrefix : kShopErrorWindowClassPrefix, pid);
        HWND shop = FindWindowW(cls, nullptr);
        if (shop && SaveWindowBitmap(shop, o.screenshot))
            Say("screenshot saved");
        else
            Say("FAIL: no screenshot");
    }

    bool closedByPage = false;
    if (o.pageCloses) {
        // Here openSeconds is an upper limit and the wait ends as soon as the window is gone; in
        // the other branch it is a fixed pause.
        closedByPage = WaitFor([&] { return isShopOpen(pid) == 0; }, o.openSeconds);
        if (closedByPage) Say("shop closed by the page");
    } else {
        WaitFor([] { return false; }, o.openSeconds);
    }
    // Also reached when the page was meant to close the shop but did not do so in time.
    if (!closedByPage) {
        closeShop(pid);
        Say("closeShop called");
        // closeShop's result is not used; polling isShopOpen decides whether the window has gone.
        if (!WaitFor([&] { return isShopOpen(pid) == 0; }, 20)) {
            Say("FAIL: shop window still there");
            return 1;
        }
        Say("shop window closed");
    }
    // The window can vanish before its process exits, so the process is waited for separately.
    // Another Shop.exe running on the machine would keep this waiting until it times out.
    if (!WaitFor([] { return CountProcesses(L"Shop.exe") == 0; }, 30)) {
        Say("FAIL: Shop still running");
        return 1;
    }
    Say("Shop ended");
    DestroyWindow(game);
    return 0;
}

}  // namespace

// Exit codes: 2 for bad arguments, 1 for a failed step or an exception, otherwise what Run
// returns.
int wmain(int argc, wchar_t** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Say("usage: demo_host_client --morlet <Morlet.dll> [--retcode N] [--open-seconds S] [--page-closes] "
            "[--screenshot file.bmp] [--sign-key K]");
        return 2;
    }
    try {
        return Run(o);
    } catch (...) {
        Say("FAIL: unexpected error");
        return 1;
    }
}
