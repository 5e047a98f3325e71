// Benchmark of the whole shop (not a test), every figure measured in one run of this program:
//  - floors between this program and a second copy of itself (the "peer"): a bare named-pipe + event
//    ping-pong; the same with one cross-thread SendMessageTimeoutW hop in the peer; a sync-channel request;
//  - page-to-host calls of the shop page object in a shop started through Morlet (staged from the build's
//    install folder, the files as they ship): synchronous calls (Bridge.invokeSync) of the trivial
//    "mouseUp" and of "stopLoading", timed in the page with its monotonic clock (performance.now(),
//    QueryPerformanceCounter in the render process); asynchronous "stopLoading" proxy calls as a
//    throughput. They send no reply, so the page frames the batch with two drags of the shop window by one
//    pixel (three asynchronous calls each): the host handles asynchronous calls in order, so this program,
//    watching the window, times the calls handled between the two moves;
//  - the time from startShop to the shop window being visible against starting Shop alone.
// Rounds alternate: the page runs its batches, then waits in a held script request while this program
// runs the floor batches, so both see the same machine. Figures are medians over the rounds with min-max;
// ratios are taken per round, then their median.
// Every page batch is framed by failed OpenEventW calls of "shop_bench_mark_go_..." and "..._end_..." names
// (for the asynchronous batches the end comes once the window has moved and the render process has heard
// the end of every call), so that a wineserver trace shows where each batch starts and ends:
// demo/bench/kernel-calls.sh counts the requests between.
// Run (after building the target shop_bench and the shop's programs), see the README:
//   taskset -c 4-7 build-NAME/wine-run.sh build-NAME/bin/shop_bench.exe [--rounds N] [--calls N] [--no-startup]
//       [--installed FOLDER (default: the install folder "dist" beside bin)]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ShopWindowClass.h"
#include "TestFolder.h"
#include "LoopbackWebServer.h"
#include "ShopStage.h"
#include "EchoListener.h"
#include "PingPongPeer.h"
#include "SyncChannel.h"
#include "SyncRequest.h"

namespace {

const int kStarts = 3;
const int kChannelBrowserId = 1;
const UINT kHopMessage = WM_APP + 1;
const char kHop[4] = {'h', 'o', 'p', '!'};
const wchar_t kPeerPrefix[] = L"shop_bench";

// The page batches between two hand-offs, in order; "idle" makes no call (the hand-off's own cost), "move"
// only the two window drags that frame an asynchronous batch (the kernel-call counter's base for it).
const char* const kPageSteps[] = {"idle", "mouseUp", "stopLoading", "move", "async"};
const int kStepCount = 5;
const int kSyncMouseUpStep = 1, kSyncStopLoadingStep = 2, kAsyncStep = 4;

struct Options {
    int rounds = 8;
    int calls = 250;
    bool startup = true;
    std::wstring installed;  // the install folder staged, with a trailing separator
};

// ---- peer process ----

LRESULT CALLBACK HopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHopMessage) return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The peer's window thread: a message-only window served by a message loop, the target of the hop.
// Owned by RunPeer, which joins it after posting WM_QUIT.
class HopWindowThread {
public:
    HopWindowThread() {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, ready] { Run(ready); });
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
    }
    ~HopWindowThread() {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        if (m_thread.joinable()) m_thread.join();
    }
    HWND Window() const { return m_window; }

private:
    void Run(HANDLE ready) {
        m_threadId = GetCurrentThreadId();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = HopWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"shop_bench_hop";
        RegisterClassW(&windowClass);
        m_window =
            CreateWindowW(L"shop_bench_hop", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
        SetEvent(ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (m_window) DestroyWindow(m_window);
    }

    std::thread m_thread;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
};

// Serves the floors: each 4-byte notice on the pipe is answered by signalling the named event, for "hop!"
// after one SendMessageTimeoutW to the window thread. Ends at "quit" or when the pipe closes.
int RunPeer(DWORD benchPid) {
    // The peer plays the browser process: its side of the channel serves, as Brovix serves page calls.
    EchoListener listener;
    CreateSyncChannel(kChannelBrowserId, static_cast<int>(GetCurrentProcessId()), &listener);
    HopWindowThread hop;
    if (!hop.Window()) return 1;
    const bool served = ServePingPong(kPeerPrefix, benchPid, [&hop](const char* notice) {
        if (memcmp(notice, kHop, sizeof(kHop)) != 0) return;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hop.Window(), kHopMessage, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &result);
    });
    DestroySyncChannel(kChannelBrowserId);
    return served ? 0 : 1;
}

// ---- floors, this program's side ----

// The peer process of the floors, with the channel to it. Owned by Run; used on its thread only.
class FloorPeer {
public:
    FloorPeer() : m_peer(kPeerPrefix) {}
    ~FloorPeer() {
        m_peer.Stop();
        DestroySyncChannel(kChannelBrowserId);
    }

    bool Start() {
        // The peer connects after creating its (browser) side; this program requests as the render process does.
        return m_peer.Start() &&
               CreateSyncChannel(kChannelBrowserId, static_cast<int>(m_peer.ProcessId()), &m_unused) != nullptr;
    }

    // Microseconds per round trip of `calls` notices of one kind; negative when one went unanswered.
    double PingPong(const char (&notice)[4], int calls) { return m_peer.PingPong(notice, calls); }

    // Microseconds per small channel request answered by the peer; negative when one failed.
    double ChannelRequests(int calls) {
        SyncMessageBuffer payload;
        payload.WriteString("fifteen-bytes..");
        SyncMessage answer;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < calls; ++i) {
            if (!SendSyncRequest(kChannelBrowserId, SYNC_MSG_GET_SELECTION_TEXT, payload, &answer, 10000)) return -1;
        }
        QueryPerformanceCounter(&end);
        return MicrosecondsBetween(start, end) / calls;
    }

private:
    EchoListener m_unused;
    PingPongPeer m_peer;
};

// ---- the page ----

// Asynchronous calls of the page not yet ended at any time: the shop refuses a call while 256 of the browser
// wait for its window's thread, so the batch keeps well below that and the host never runs dry.
const int kAsyncCallsInFlight = 128;

std::string BenchPage(const Options& options) {
    return "<!DOCTYPE html><html><head><script src=\"jsbridge.js\"></script></head><body><p>bench</p>\n<script>\n"
           "var N = " +
           std::to_string(options.calls) + ", ROUNDS = " + std::to_string(options.rounds + 1) +
           ", IN_FLIGHT = " + std::to_string(kAsyncCallsInFlight) +
           ";\n"
           "var STEPS = ['idle', 'mouseUp', 'stopLoading', 'move', 'async'];\n"
           "var monotonic = typeof performance === 'object' && performance !== null &&\n"
           "                typeof performance.now === 'function';\n"
           "function now() { return monotonic ? performance.now() : Date.now(); }\n"
           "var shop = Bridge.require('ShopObject');\n"
           "var point = {x: 1, y: 2};\n"
           "var round = 0, step = 0;\n"
           "// The host releases every asynchronous call unanswered, and the render process then tells\n"
           "// Bridge.callbackEnd (it takes the function at the first asynchronous call): a batch ends when its\n"
           "// last call's end has come back, so that nothing of it is left for the floors.\n"
           "// An asynchronous batch issues its calls as earlier ones end (issueMore), IN_FLIGHT at most at a time.\n"
           "var ended = 0, endsWanted = -1, afterEnds = null, issueMore = null, bridgeEnd = Bridge.callbackEnd;\n"
           "Bridge.callbackEnd = function (key) {\n"
           "  bridgeEnd(key);\n"
           "  ++ended;\n"
           "  if (issueMore) issueMore();\n"
           "  if (ended === endsWanted) { endsWanted = -1; afterEnds(); }\n"
           "};\n"
           "function syncBatch(method) {\n"
           "  var t0 = now();\n"
           "  for (var i = 0; i < N; i++) Bridge.invokeSync('ShopObject', method, point);\n"
           "  return (now() - t0) * 1000 / N;\n"
           "}\n"
           "// Asynchronous, handled in order with the asynchronous calls around it: drags the window by dx pixels.\n"
           "function moveWindow(dx) {\n"
           "  shop.mouseDown({x: 0, y: 0});\n"
           "  shop.mouseMove({x: dx, y: 0});\n"
           "  shop.mouseUp({x: 0, y: 0});\n"
           "}\n"
           "function report(path) {\n"
           "  var s = document.createElement('script');\n"
           "  s.setAttribute('src', path);\n"
           "  document.body.appendChild(s);\n"
           "}\n"
           "function runStep() {\n"
           "  var name = STEPS[step], us = 0, calls = 0;\n"
           "  if (name === 'mouseUp') us = syncBatch('mouseUp');\n"
           "  if (name === 'stopLoading') us = syncBatch('stopLoading');\n"
           "  if (name === 'move') { moveWindow(-1); moveWindow(-1); calls = 6; }\n"
           "  if (name === 'async') {\n"
           "    var first = ended, issued = 0;\n"
           "    calls = N + 6;\n"
           "    moveWindow(1);\n"
           "    issueMore = function () {\n"
           "      while (issued < N && 3 + issued - (ended - first) < IN_FLIGHT) { shop.stopLoading(point); issued++; "
           "}\n"
           "      if (issued === N) { issueMore = null; moveWindow(1); }\n"
           "    };\n"
           "    issueMore();\n"
           "  }\n"
           "  var path = '/step.js?round=' + round + '&step=' + name + '&us=' + us.toFixed(3) +\n"
           "             '&monotonic=' + (monotonic ? 1 : 0);\n"
           "  if (!calls) return report(path);\n"
           "  endsWanted = ended + calls;\n"
           "  afterEnds = function () { report(path); };\n"
           "}\n"
           "function nextStep() {\n"
           "  if (++step === STEPS.length) { step = 0; ++round; }\n"
           "  if (round < ROUNDS) runStep(); else report('/done.js');\n"
           "}\n"
           "if (shop) runStep(); else report('/done.js?noshop=1');\n"
           "</script></body></html>\n";
}

// A value of "name=value" in a request line ("GET /step.js?round=0&step=idle&... HTTP/1.0").
std::string QueryValue(const std::string& line, const std::string& name) {
    const std::string key = name + "=";
    size_t at = line.find("?" + key);
    if (at == std::string::npos) at = line.find("&" + key);
    if (at == std::string::npos) return std::string();
    at += key.size() + 1;
    const size_t end = line.find_first_of("& ", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A failed OpenEventW of a name no one creates: one wineserver request that names a point of the run.
void Mark(const std::string& what, int round, const char* step) {
    const std::string name = "shop_bench_mark_" + what + "_" + std::to_string(round) + "_" + step;
    HANDLE none = OpenEventW(SYNCHRONIZE, FALSE, std::wstring(name.begin(), name.end()).c_str());
    if (none) CloseHandle(none);
}

// ---- figures ----

// Median with min-max of one figure over the rounds.
struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

void PrintLatency(const char* what, const std::vector<double>& us) {
    const Spread s = SpreadOf(us);
    std::printf("  %-44s %9.1f us   (%.1f - %.1f)\n", what, s.median, s.low, s.high);
}

void PrintRatio(const char* what, const std::vector<double>& ratios) {
    const Spread s = SpreadOf(ratios);
    std::printf("  %-44s %9.2f      (%.2f - %.2f)\n", what, s.median, s.low, s.high);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MedianOf(std::vector<double> v) { return SpreadOf(std::move(v)).median; }

struct FirstWindow {
    DWORD pid;
    bool found;
};

BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<FirstWindow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

bool HasVisibleWindow(DWORD pid) {
    FirstWindow search{pid, false};
    EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool WaitShopGone(DWORD gamePid) {
    return WaitUntil([gamePid] { return ChildProcesses(gamePid, L"Shop.exe").empty(); }, 60000);
}

// The per-round figures of the bridge part; round 0 warms up and is not kept.
struct BridgeFigures {
    std::vector<double> bare, hop, channel, mouseUp, stopLoading, asyncPerSecond;
    bool monotonic = true;
};

double SecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return MicrosecondsBetween(start, now) / 1e6;
}

// Seconds from `start` until the shop window's left edge leaves `left`, which then holds the new edge
// (checked about every millisecond, serving messages sent to this thread meanwhile); negative when it did
// not move within a minute.
double SecondsUntilMoved(HWND shopWindow, LONG& left, const LARGE_INTEGER& start) {
    for (;;) {
        RECT rect;
        if (!GetWindowRect(shopWindow, &rect)) return -1;
        const double seconds = SecondsSince(start);
        if (rect.left != left) {
            left = rect.left;
            return seconds;
        }
        if (seconds > 60) return -1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Waits for the page's request that ends a step; its line, or empty text when the page stopped.
std::string WaitForStep(const LoopbackWebServer& server, size_t& seen, int round, int step) {
    const std::string want = "/step.js?round=" + std::to_string(round) + "&step=" + kPageSteps[step] + "&";
    std::string line;
    WaitUntil(
        [&] {
            const std::vector<std::string> requests = server.Requests();
            for (size_t i = seen; i < requests.size(); ++i)
                if (requests[i].find(want) != std::string::npos) {
                    line = requests[i];
                    seen = i + 1;
                    return true;
                }
            return requests.size() > seen && requests.back().find("/done.js") != std::string::npos;
        },
        60000);
    if (line.empty()) {
        std::printf("FAIL: the bench page stopped before round %d, %s; its requests:\n", round, kPageSteps[step]);
        for (const std::string& request : server.Requests()) std::printf("  %s\n", request.c_str());
    }
    return line;
}

// One batch of each floor, while the page waits; false when the peer did not answer.
bool RunFloors(FloorPeer& floor, int calls, int round, BridgeFigures& figures) {
    Mark("go", round, "bare");
    const double bare = floor.PingPong(kPingNotice, calls);
    Mark("end", round, "bare");
    Mark("go", round, "hop");
    const double hop = floor.PingPong(kHop, calls);
    Mark("end", round, "hop");
    Mark("go", round, "channel");
    const double channel = floor.ChannelRequests(calls);
    Mark("end", round, "channel");
    if (bare <= 0 || hop <= 0 || channel <= 0) {
        std::printf("FAIL: the floor peer did not answer\n");
        return false;
    }
    if (round > 0) {
        figures.bare.push_back(bare);
        figures.hop.push_back(hop);
        figures.channel.push_back(channel);
    }
    return true;
}

bool RunBridgeRounds(const Options& options, LoopbackWebServer& server, FloorPeer& floor, HWND shopWindow,
                     BridgeFigures& figures) {
    size_t seen = 0;          // request lines already looked at
    LARGE_INTEGER started{};  // when the running step was let go
    LONG leftBefore = 0;      // the shop window's left edge then
    for (int round = 0; round <= options.rounds; ++round) {
        for (int step = 0; step < kStepCount; ++step) {
            if (step == kAsyncStep) {
                // The calls handled between the two drags: one drag's end, the batch, the next drag's start.
                LONG left = leftBefore;
                const double first = SecondsUntilMoved(shopWindow, left, started);
                const bool firstSeen = first >= 0 && left == leftBefore + 1;
                const double second = firstSeen ? SecondsUntilMoved(shopWindow, left, started) : -1;
                if (second < 0 || left != leftBefore + 2) {
                    std::printf(
                        "FAIL: round %d: the shop window's drags around the asynchronous calls were not both "
                        "seen (left edge %ld, then %ld)\n",
                        round, static_cast<long>(leftBefore), static_cast<long>(left));
                    return false;
                }
                if (round > 0)
                    figures.asyncPerSecond.push_back(second > first ? (options.calls + 3) / (second - first) : 0);
            }
            const std::string line = WaitForStep(server, seen, round, step);
            if (line.empty()) return false;
            figures.monotonic = figures.monotonic && QueryValue(line, "monotonic") == "1";
            const double us = atof(QueryValue(line, "us").c_str());
            if (step == kSyncMouseUpStep && round > 0) figures.mouseUp.push_back(us);
            if (step == kSyncStopLoadingStep && round > 0) figures.stopLoading.push_back(us);
            Mark("end", round, kPageSteps[step]);
            if (step == kAsyncStep && !RunFloors(floor, options.calls, round, figures)) return false;
            Mark("go", step + 1 < kStepCount ? round : round + 1, kPageSteps[(step + 1) % kStepCount]);
            RECT rect{};
            GetWindowRect(shopWindow, &rect);
            leftBefore = rect.left;
            QueryPerformanceCounter(&started);
            server.AnswerHeld();
        }
    }
    return true;
}

void PrintBridge(const Options& options, const BridgeFigures& f) {
    // Per-round ratios of a figure to a floor of the same round.
    auto ratios = [](const std::vector<double>& over, const std::vector<double>& floor) {
        std::vector<double> r;
        for (size_t i = 0; i < over.size() && i < floor.size(); ++i) r.push_back(over[i] / floor[i]);
        return r;
    };
    std::vector<double> pingPongsPerSecond;
    for (double us : f.bare) pingPongsPerSecond.push_back(1e6 / us);
    std::printf("bridge, %d rounds of %d calls each (medians, min - max over the rounds):\n", options.rounds,
                options.calls);
    PrintLatency("bare pipe + event ping-pong:", f.bare);
    PrintLatency("ping-pong + SendMessageTimeoutW hop:", f.hop);
    PrintLatency("sync-channel request:", f.channel);
    PrintLatency("sync page call, mouseUp:", f.mouseUp);
    PrintLatency("sync page call, stopLoading:", f.stopLoading);
    PrintRatio("ratio hop / bare ping-pong:", ratios(f.hop, f.bare));
    PrintRatio("ratio stopLoading / bare ping-pong:", ratios(f.stopLoading, f.bare));
    const Spread async = SpreadOf(f.asyncPerSecond);
    std::printf("  page timing clock: %s\n",
                f.monotonic ? "performance.now() (monotonic)" : "Date.now() (NOT monotonic)");
    std::printf("async page calls (stopLoading), handled per second: %.0f   (%.0f - %.0f)\n", async.median, async.low,
                async.high);
    std::printf("ratio sync page call / bare ping-pong: %.2f\n", SpreadOf(ratios(f.mouseUp, f.bare)).median);
    std::printf("ratio sync page call / hop floor: %.2f\n", SpreadOf(ratios(f.mouseUp, f.hop)).median);
    std::printf("ratio channel request / bare ping-pong: %.2f\n", SpreadOf(ratios(f.channel, f.bare)).median);
    std::printf("ratio async calls per second / bare ping-pongs per second: %.2f\n",
                SpreadOf(ratios(f.asyncPerSecond, pingPongsPerSecond)).median);
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--rounds" && i + 1 < argc)
            options.rounds = _wtoi(argv[++i]);
        else if (arg == L"--calls" && i + 1 < argc)
            options.calls = _wtoi(argv[++i]);
        else if (arg == L"--no-startup")
            options.startup = false;
        else if (arg == L"--installed" && i + 1 < argc)
            options.installed = argv[++i];
        else
            return false;
    }
    if (options.installed.empty()) options.installed = TestProgramFolder() + L"..\\dist\\";
    if (options.installed.back() != L'\\' && options.installed.back() != L'/') options.installed += L'\\';
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(options.installed.c_str(), MAX_PATH, full, nullptr);
    if (length > 0 && length < MAX_PATH) options.installed = full;
    return options.rounds > 0 && options.calls > 1;
}

// Size of a file in bytes, -1 when it cannot be read.
long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int Run(const Options& options) {
    FloorPeer floor;
    if (!floor.Start()) {
        std::printf("FAIL: cannot start the floor peer\n");
        return 1;
    }
    LoopbackWebServer server;
    if (!server.Start()) {
        std::printf("FAIL: no loopback server\n");
        return 1;
    }
    server.AddPage("/bench.html", BenchPage(options));
    server.AddPage("/step.js", "nextStep();", "application/javascript");
    server.AddPage("/done.js", "", "application/javascript");
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/bench.html?sign={signcode}&app={vyr-app-id}";
    ShopStage stage(L"bench", std::wstring(url.begin(), url.end()), options.installed);
    if (!stage.Ready()) {
        std::printf("FAIL: %ls\n", stage.Error().c_str());
        return 1;
    }
    std::printf("staged from %ls (chrome\\libcef.dll: %lld bytes)\n", options.installed.c_str(),
                FileSize(stage.Root() + L"chrome\\libcef.dll"));
    MorletApi morlet(stage.Root() + L"Morlet.dll");
    HWND game = CreateGameWindow();
    if (!morlet.Loaded() || !game) {
        std::printf("FAIL: no Morlet or game window\n");
        return 1;
    }
    const DWORD gamePid = GetCurrentProcessId();
    const std::wstring pid = std::to_wstring(gamePid);
    const std::wstring shopClass = kShopWindowClassPrefix + pid;
    auto startShop = [&] {
        const long long now = static_cast<long long>(time(nullptr));
        return morlet.startShop(0, pid.c_str(), WindowText(game).c_str(), L"bench-token", L"Bench", L"bench-key",
                                L"100", now + 600, now);
    };

    // Bridge: one shop with the bench page; its script requests are held so the page waits at each hand-off.
    BridgeFigures bridge;
    server.HoldAnswers();
    startShop();
    const bool pageAsked = !server.WaitForRequest("/bench.html", 60000).empty();
    // The page is asked for once the window has created its browser.
    HWND shopWindow = FindWindowW(shopClass.c_str(), nullptr);
    if (pageAsked) server.AnswerHeld();
    if (pageAsked && !shopWindow) std::printf("FAIL: no shop window\n");
    const bool bridgeDone = pageAsked && shopWindow && RunBridgeRounds(options, server, floor, shopWindow, bridge);
    server.ReleaseAnswers();
    morlet.closeShop(pid.c_str());
    WaitShopGone(gamePid);
    if (!bridgeDone) {
        const std::string shopLog = stage.ShopLog();
        std::printf("shop log (end):\n%s\n", shopLog.substr(shopLog.size() > 3000 ? shopLog.size() - 3000 : 0).c_str());
        DestroyWindow(game);
        return 1;
    }
    PrintBridge(options, bridge);
    if (!options.startup) {
        DestroyWindow(game);
        return 0;
    }

    // Start-up: startShop to the visible shop window, then Shop alone with the same command line.
    std::vector<double> viaMorlet, alone;
    std::wstring commandLine;
    for (int i = 0; i < kStarts; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        startShop();
        if (!WaitUntil(
                [&] {
                    HWND w = FindWindowW(shopClass.c_str(), nullptr);
                    return w && IsWindowVisible(w);
                },
                60000)) {
            std::printf("FAIL: shop window not visible\n");
            return 1;
        }
        viaMorlet.push_back(Seconds(t0));
        std::vector<DWORD> shops = ChildProcesses(gamePid, L"Shop.exe");
        if (commandLine.empty() && !shops.empty()) commandLine = ProcessCommandLine(shops[0]);
        morlet.closeShop(pid.c_str());
        WaitShopGone(gamePid);
    }
    if (commandLine.empty()) {
        std::printf("FAIL: Shop's command line unreadable\n");
        return 1;
    }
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
        if (!shown) {
            std::printf("FAIL: Shop alone showed no window\n");
            return 1;
        }
    }
    DestroyWindow(game);
    const double morletS = MedianOf(viaMorlet), aloneS = MedianOf(alone);
    std::printf("start-up, median of %d:\n", kStarts);
    std::printf("  startShop to visible shop window: %.3f s\n", morletS);
    std::printf("  Shop alone to its first window:   %.3f s\n", aloneS);
    std::printf("  ratio startShop / Shop alone:     %.2f\n", aloneS > 0 ? morletS / aloneS : 0.0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        if (argc >= 3 && std::wstring(argv[1]) == L"peer") return RunPeer(static_cast<DWORD>(_wtoi(argv[2])));
        Options options;
        if (!ParseOptions(argc, argv, options)) {
            std::printf("usage: shop_bench.exe [--rounds N] [--calls N] [--no-startup] [--installed FOLDER]\n");
            return 2;
        }
        const int status = Run(options);
        std::fflush(stdout);
        return status;
    } catch (...) {
        std::printf("FAIL: unexpected error\n");
        return 1;
    }
}
