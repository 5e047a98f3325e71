// A process that is not the browser's render process, against a keyed browser-side channel whose names it
// was given (as if it had learned them). Usage: sync_channel_squat_peer <browser pid> <browser id> <key> <mode>
//   require   open the render end of the channel and make one require request (bounded): it must not be
//             answered. Exit code 0 when it was not answered, 1 when it was.
//   grow      play an admitted render end that, asked to grow the block, makes the new block itself before it
//             acknowledges; then serve until killed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Pipwyn.h"
#include "SyncChannel.h"
#include "SyncRequest.h"
#include "SyncServing.h"
#include "sync_channel/tests/AcknowledgingListener.h"

int main(int argc, char** argv) {
    if (argc < 5) return 100;
    const int browserPid = std::atoi(argv[1]);
    const int browserId = std::atoi(argv[2]);
    const std::string key = argv[3];
    const std::string mode = argv[4];
    AcknowledgingListener listener;
    if (mode == "require") {
        CreateSyncChannel(browserId, browserPid, &listener, key);
        SyncMessageBuffer payload;
        payload.WriteString("ShopObject");
        SyncMessage answer;
        const bool answered = SendSyncRequest(browserId, SYNC_MSG_REQUIRE, payload, &answer, 3000);
        DestroySyncChannel(browserId);
        return answered ? 1 : 0;
    }
    if (mode == "grow") {
        // A raw endpoint: the acknowledgement of a resize comes only after this process made the new block.
        const std::string suffix = std::to_string(browserPid) + "_" + std::to_string(browserId) + "_" + key;
        const std::wstring wide(suffix.begin(), suffix.end());
        HANDLE ack = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"event_name_browser_" + wide).c_str());
        if (!ack) return 101;
        struct GrowListener : IPC::IListener {
            std::wstring block;
            std::wstring state;
            HANDLE ack = nullptr;
            HANDLE squatted = nullptr;
            void AddRef() override {}
            void Release() override {}
            void OnConnected(int) override {}
            void OnDisconnected() override {}
            void OnMessage(const char* data, int length) override {
                const std::string name = kResizeNoticeName;
                if (length < static_cast<int>(4 + name.size() + 1 + 4) || name != data + 4) return;
                int32_t newSize = 0;
                memcpy(&newSize, data + 4 + name.size() + 1, 4);
                squatted = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              static_cast<DWORD>(newSize), block.c_str());
                // Acknowledged in the name of the exchange under way (the shared state's word at 24 into the one
                // at 28, the exchange whose end the browser's event signals).
                HANDLE stateMapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, state.c_str());
                auto* words =
                    stateMapping
                        ? static_cast<volatile LONG*>(MapViewOfFile(stateMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                        : nullptr;
                if (words) {
                    InterlockedExchange(&words[7], words[6]);
                    UnmapViewOfFile(const_cast<LONG*>(words));
                }
                if (stateMapping) CloseHandle(stateMapping);
                SetEvent(ack);
            }
        } grow;
        grow.block = L"share_memory_name_" + wide;
        grow.state = L"sync_state_name_" + wide;
        grow.ack = ack;
        HMODULE pipwyn = LoadLibraryW(L"Pipwyn.dll");
        auto factory =
            pipwyn
                ? reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")))
                : nullptr;
        IPC::IPCEndPoint* endpoint = nullptr;
        if (!factory || !factory(&endpoint, ("channel_name_" + suffix).c_str(), &grow)) return 102;
        endpoint->Connect();
        Sleep(INFINITE);  // killed by the test
    }
    return 103;
}
