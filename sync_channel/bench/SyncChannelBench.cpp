// Round-trip benchmark of the sync channel between two processes. Run (from a build folder):
//   ./wine-run.sh bin/sync_channel_bench.exe [iterations]
// It starts itself a second time as the render side and prints, measured in the same run:
//   - a small request over the channel against a bare named-pipe + event ping-pong between the
//     same two processes (what the channel costs beyond its transport),
//   - a 4 KiB request payload against a 16-byte one over the channel.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EchoListener.h"
#include "SyncChannel.h"
#include "SyncRequest.h"

namespace {

const int kBrowserId = 1;

std::wstring PipeName(int browserPid) { return L"\\\\.\\pipe\\sync_channel_bench_" + std::to_wstring(browserPid); }

std::wstring EventName(int browserPid) { return L"sync_channel_bench_pong_" + std::to_wstring(browserPid); }

int RunPeer(int browserPid) {
    EchoListener listener;
    CreateSyncChannel(kBrowserId, browserPid, &listener);
    // Bare baseline: every 4-byte ping on the pipe is answered by signalling the named event.
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 500 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(PipeName(browserPid).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(10);
    }
    HANDLE pong = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(browserPid).c_str());
    if (pipe == INVALID_HANDLE_VALUE || !pong) return 1;
    char ping[4];
    DWORD read = 0;
    while (ReadFile(pipe, ping, sizeof(ping), &read, nullptr) && read == sizeof(ping)) {
        if (memcmp(ping, "quit", 4) == 0) break;
        SetEvent(pong);
    }
    DestroySyncChannel(kBrowserId);
    return 0;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Microseconds per channel round trip with a payload of the given size.
double ChannelRoundTrip(int iterations, size_t payloadBytes, int* failures) {
    SyncMessageBuffer payload;
    payload.WriteString(std::string(payloadBytes - 1, 'p'));
    SyncMessage answer;
    for (int i = 0; i < 20; ++i)  // warm up (first connection, block growth)
        SendSyncRequest(kBrowserId, SYNC_MSG_GET_SELECTION_TEXT, payload, &answer);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < iterations; ++i)
        if (!SendSyncRequest(kBrowserId, SYNC_MSG_GET_SELECTION_TEXT, payload, &answer)) ++*failures;
    QueryPerformanceCounter(&end);
    return Seconds(start, end) * 1e6 / iterations;
}

double BareRoundTrip(int iterations, HANDLE pipe, HANDLE pong) {
    DWORD written = 0;
    LARGE_INTEGER start, end;
    for (int i = 0; i < 20; ++i) {
        WriteFile(pipe, "ping", 4, &written, nullptr);
        WaitForSingleObject(pong, 10000);
    }
    QueryPerformanceCounter(&start);
    for (int i = 0; i < iterations; ++i) {
        WriteFile(pipe, "ping", 4, &written, nullptr);
        WaitForSingleObject(pong, 10000);
    }
    QueryPerformanceCounter(&end);
    return Seconds(start, end) * 1e6 / iterations;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "peer") == 0) return RunPeer(atoi(argv[2]));
    const int iterations = argc >= 2 ? atoi(argv[1]) : 2000;
    const int pid = static_cast<int>(GetCurrentProcessId());

    EchoListener unused;
    CreateSyncChannel(kBrowserId, pid, &unused);
    HANDLE pipe = CreateNamedPipeW(PipeName(pid).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, EventName(pid).c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" peer " + std::to_wstring(pid);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION peer{};
    if (pipe == INVALID_HANDLE_VALUE || !pong ||
        !CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &peer)) {
        fprintf(stderr, "cannot start the peer\n");
        return 1;
    }
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        fprintf(stderr, "peer did not connect\n");
        return 1;
    }

    int failures = 0;
    const double bare = BareRoundTrip(iterations, pipe, pong);
    const double small = ChannelRoundTrip(iterations, 16, &failures);
    const double large = ChannelRoundTrip(iterations, 4096, &failures);

    DWORD written = 0;
    WriteFile(pipe, "quit", 4, &written, nullptr);
    WaitForSingleObject(peer.hProcess, 10000);
    CloseHandle(peer.hProcess);
    CloseHandle(peer.hThread);
    DestroySyncChannel(kBrowserId);

    printf("iterations per measurement:        %d\n", iterations);
    printf("bare pipe + event round trip:      %8.1f us\n", bare);
    printf("channel round trip, 16 B payload:  %8.1f us\n", small);
    printf("channel round trip, 4 KiB payload: %8.1f us\n", large);
    printf("ratio channel(16 B) / bare:        %8.2f\n", small / bare);
    printf("ratio 4 KiB / 16 B over channel:   %8.2f\n", large / small);
    printf("failed requests:                   %d\n", failures);
    return failures == 0 ? 0 : 2;
}
