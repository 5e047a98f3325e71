// A render side for the bridge tests: opens the render end of one browser's sync channel and makes the
// synchronous requests listed in a file, printing one line per request: "[answer]" or "none".
// Usage: brovix_test_renderer <browser process id> <browser id> <request file> [channel name key]
// Request file: one request per line, the type and then its strings, separated by tabs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SyncChannel.h"
#include "SyncRequest.h"
#include "SyncServing.h"
#include "sync_channel/tests/AcknowledgingListener.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    int browserPid = std::atoi(argv[1]);
    int browserId = std::atoi(argv[2]);
    std::ifstream requests(argv[3], std::ios::binary);
    if (!requests) return 3;
    AcknowledgingListener listener;
    CreateSyncChannel(browserId, browserPid, &listener, argc > 4 ? argv[4] : "");

    std::string line;
    while (std::getline(requests, line)) {
        if (line.empty()) continue;
        size_t tab = line.find('\t');
        int type = std::atoi(line.substr(0, tab).c_str());
        SyncMessageBuffer payload;
        while (tab != std::string::npos) {
            size_t next = line.find('\t', tab + 1);
            payload.WriteString(line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1));
            tab = next;
        }
        SyncMessage answer;
        if (SendSyncRequest(browserId, type, payload, &answer)) {
            std::string text;
            answer.payload.ReadString(text);
            std::printf("[%s]\n", text.c_str());
        } else {
            std::printf("none\n");
        }
        std::fflush(stdout);
    }
    DestroySyncChannel(browserId);
    return 0;
}
