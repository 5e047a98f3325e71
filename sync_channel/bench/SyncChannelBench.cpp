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
#include "PingPongPeer.h"
#include "SyncChannel.h"
#include "SyncRequest.h"

namespace {

const int kBrowserId = 1;
const wchar_t kPeerPrefix[] = L"sync_channel_bench";

int RunPeer(int browserPid) {
    EchoListener listener;
    CreateSyncChannel(kBrowserId, browserPid, &listener);
    const bool served = ServePingPong(kPeerPrefix, static_cast<DWORD>(browserPid));
    DestroySyncChannel(kBrowserId);
    return served ? 0 : 1;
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
    return MicrosecondsBetween(start, end) / iterations;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "peer") == 0) return RunPeer(atoi(argv[2]));
    const int iterations = argc >= 2 ? atoi(argv[1]) : 2000;
    const int pid = static_cast<int>(GetCurrentProcessId());

    EchoListener unused;
    CreateSyncChannel(kBrowserId, pid, &unused);
    int failures = 0;
    double bare = 0, small = 0, large = 0;
    {
        PingPongPeer peer(kPeerPrefix);
        if (!peer.Start()) {
            fprintf(stderr, "cannot start the peer\n");
            return 1;
        }
        peer.PingPong(kPingNotice, 20);  // warm up
        bare = peer.PingPong(kPingNotice, iterations);
        small = ChannelRoundTrip(iterations, 16, &failures);
        large = ChannelRoundTrip(iterations, 4096, &failures);
    }  // the peer quits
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
