// Benchmark of the whole shop, printing ratios measured in one run:
//  - page-to-host calls of the shop page object, timed by the shop log's millisecond stamps of the handled
//    calls: back-to-back synchronous calls (Bridge.invokeSync; each waits for the one before, so the
//    interval is the round trip) and asynchronous calls (proxy calls queued at once; the page object sends
//    no reply, so the interval is the per-call handling time), small and 4 KiB payloads;
//  - the time from startShop to the shop window being visible against starting Shop alone (same command
//    line) up to its first window.
// Run (after building the target shop_bench and the shop's programs):
//   build-NAME/wine-run.sh build-NAME/bin/shop_bench.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "LoopbackWebServer.h"
#include "ShopStage.h"

namespace {

const int kCalls = 40;
const int kStarts = 3;

std::string BenchPage()
{
    const std::string pad(4096, 'p');
    return "<!DOCTYPE html><html><head><script src=\"jsbridge.js\"></script></head><body><p>bench</p>\n<script>\n"
           "var N = " + std::to_string(kCalls) + ";\n"
           "var small = {x: 1, y: 2};\n"
           "var big = {x: 1, y: 2, pad: '" + pad + "'};\n"
           "var shop = Bridge.require('ShopObject');\n"
           "function syncRun(p) { for (var i = 0; i < N; i++) Bridge.invokeSync('ShopObject', 'stopLoading', p); }\n"
           "function asyncRun(p) { for (var i = 0; i < N; i++) shop.stopLoading(p); }\n"
           "if (shop) {\n"
           "  syncRun(small); syncRun(big);\n"
           "  setTimeout(function () { asyncRun(small); setTimeout(function () { asyncRun(big); }, 500); }, 500);\n"
           "}\n</script></body></html>\n";
}

// "2026-12-17 06:17:12,345": local time of a shop log line, as milliseconds since 1970 (UTC).
bool LogLineTime(const std::string& line, long long& ms)
{
    SYSTEMTIME local{};
    unsigned y, mo, d, h, mi, s, frac;
    if (sscanf(line.c_str(), "%u-%u-%u %u:%u:%u,%u", &y, &mo, &d, &h, &mi, &s, &frac) != 7) return false;
    local.wYear = WORD(y); local.wMonth = WORD(mo); local.wDay = WORD(d);
    local.wHour = WORD(h); local.wMinute = WORD(mi); local.wSecond = WORD(s); local.wMilliseconds = WORD(frac);
    SYSTEMTIME utc;
    FILETIME ft;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) return false;
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    ms = static_cast<long long>((v.QuadPart - 116444736000000000ULL) / 10000ULL);
    return true;
}

std::vector<long long> StopLoadingTimes(const std::string& log)
{
    std::vector<long long> times;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        long long ms = 0;
        if (line.find("CMainDlg::OnJsStopLoading") != std::string::npos && LogLineTime(line, ms)) times.push_back(ms);
        start = end + 1;
    }
    return times;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct FirstWindow {
    DWORD pid;
    bool found;
};

BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<FirstWindow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

bool HasVisibleWindow(DWORD pid)
{
    FirstWindow search{pid, false};
    EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool WaitShopGone(DWORD gamePid)
{
    return WaitUntil([gamePid] { return ChildProcesses(gamePid, L"Shop.exe").empty(); }, 60000);
}

int Run()
{
    LoopbackWebServer server;
    if (!server.Start()) { std::printf("FAIL: no loopback server\n"); return 1; }
    server.AddPage("/bench.html", BenchPage());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) +
                            "/bench.html?sign={signcode}&app={vyr-app-id}";
    ShopStage stage(L"bench", std::wstring(url.begin(), url.end()));
    if (!stage.Ready()) { std::printf("FAIL: %ls\n", stage.Error().c_str()); return 1; }
    MorletApi morlet(stage.Root() + L"Morlet.dll");
    HWND game = CreateGameWindow();
    if (!morlet.Loaded() || !game) { std::printf("FAIL: no Morlet or game window\n"); return 1; }
    const DWORD gamePid = GetCurrentProcessId();
    const std::wstring pid = std::to_wstring(gamePid);
    const std::wstring shopClass = L"QVOrvShopWndClass-" + pid;
    auto startShop = [&] {
        const long long now = static_cast<long long>(time(nullptr));
        return morlet.startShop(0, pid.c_str(), WindowText(game).c_str(), L"bench-token", L"Bench", L"bench-key",
                                L"100", now + 600, now);
    };

    // Start-up: startShop to the visible shop window, then Shop alone with the same command line.
    std::vector<double> viaMorlet, alone;
    std::wstring commandLine;
    for (int i = 0; i < kStarts; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        startShop();
        if (!WaitUntil([&] { HWND w = FindWindowW(shopClass.c_str(), nullptr); return w && IsWindowVisible(w); },
                       60000)) { std::printf("FAIL: shop window not visible\n"); return 1; }
        viaMorlet.push_back(Seconds(t0));
        std::vector<DWORD> shops = ChildProcesses(gamePid, L"Shop.exe");
        if (commandLine.empty() && !shops.empty()) commandLine = ProcessCommandLine(shops[0]);
        morlet.closeShop(pid.c_str());
        WaitShopGone(gamePid);
    }
    if (commandLine.empty()) { std::printf("FAIL: Shop's command line unreadable\n"); return 1; }
    for (int i = 0; i < kStarts; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION shop{};
        std::wstring line = commandLine;
        const std::wstring exe = stage.ShopClient() + L"Shop.exe";
        auto t0 = std::chrono::steady_clock::now();
        if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &shop)) {
            std::printf("FAIL: cannot start Shop\n");
            return 1;
        }
        const bool shown = WaitUntil([&] { return HasVisibleWindow(shop.dwProcessId); }, 60000);
        alone.push_back(Seconds(t0));
        morlet.closeShop(pid.c_str());
        WaitForSingleObject(shop.hProcess, 60000);
        CloseHandle(shop.hThread);
        CloseHandle(shop.hProcess);
        if (!shown) { std::printf("FAIL: Shop alone showed no window\n"); return 1; }
    }

    // Bridge: one shop with the bench page.
    const size_t logLinesBefore = StopLoadingTimes(stage.ShopLog()).size();
    startShop();
    const size_t expected = logLinesBefore + 4 * kCalls;
    WaitUntil([&] { return StopLoadingTimes(stage.ShopLog()).size() >= expected; }, 60000);
    const std::vector<long long> handled = StopLoadingTimes(stage.ShopLog());
    morlet.closeShop(pid.c_str());
    WaitShopGone(gamePid);
    DestroyWindow(game);
    if (handled.size() < expected) {
        std::printf("FAIL: the bench page did not finish (%zu of %zu log lines)\n", handled.size(), expected);
        return 1;
    }
    // Per-call time of each run of back-to-back calls, from the host's log times of the first and last call:
    // a synchronous call starts only after the one before has returned, so its interval is the round trip;
    // asynchronous calls are queued at once, so theirs is the handling rate of the asynchronous path.
    auto interval = [&](int run) {
        const size_t first = logLinesBefore + size_t(run) * kCalls;
        return double(handled[first + kCalls - 1] - handled[first]) / (kCalls - 1);
    };
    const double syncMs[2] = {interval(0), interval(1)};
    const double asyncMs[2] = {interval(2), interval(3)};

    std::printf("bridge, page to shop page object (\"stopLoading\"), per call over %d back-to-back calls:\n", kCalls);
    std::printf("  synchronous round trip:      small %.2f ms   4 KiB %.2f ms   (4 KiB / small = %.2f)\n",
                syncMs[0], syncMs[1], syncMs[0] > 0 ? syncMs[1] / syncMs[0] : 0.0);
    std::printf("  asynchronous, per call:      small %.2f ms   4 KiB %.2f ms   (4 KiB / small = %.2f)\n",
                asyncMs[0], asyncMs[1], asyncMs[0] > 0 ? asyncMs[1] / asyncMs[0] : 0.0);
    std::printf("  asynchronous / synchronous:  small %.2f   4 KiB %.2f\n",
                syncMs[0] > 0 ? asyncMs[0] / syncMs[0] : 0.0, syncMs[1] > 0 ? asyncMs[1] / syncMs[1] : 0.0);
    const double morletS = Median(viaMorlet), aloneS = Median(alone);
    std::printf("start-up, median of %d:\n", kStarts);
    std::printf("  startShop to visible shop window: %.3f s\n", morletS);
    std::printf("  Shop alone to its first window:   %.3f s\n", aloneS);
    std::printf("  ratio startShop / Shop alone:     %.2f\n", aloneS > 0 ? morletS / aloneS : 0.0);
    return 0;
}

}  // namespace

int wmain()
{
    try {
        return Run();
    } catch (...) {
        std::printf("FAIL: unexpected error\n");
        return 1;
    }
}
