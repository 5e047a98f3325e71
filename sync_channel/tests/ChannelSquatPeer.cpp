// A process that is not the browser's render process, against a keyed browser-side channel whose names it
// was given (as if it had learned them). Usage: sync_channel_squat_peer <browser pid> <browser id> <key> <mode>
//   require   open the render end of the channel and make one require request (bounded): it must not be
//             answered. Exit code 0 when it was not answered, 1 when it was.
//   grow      play an admitted render end that, asked to grow the block, makes the new block itself before it
//             acknowledges; then serve until killed.
//   linger    open the render end of the channel (as an earlier render process of the browser whose connection is
//             not gone yet) and keep it until killed.
//   raw       open a raw endpoint under the channel's name and keep it (the library pairs it again whenever it is
//             dropped) until killed.
// linger and raw set the test's event "squat_ready_<browser pid>_<browser id>" once their end is connected, or
// after kReadyMs without a connection, and end when the test sets "squat_quit_<browser pid>_<browser id>". Exit
// code: the number of connections their end got.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Pipwyn.h"
#include "SyncChannel.h"
#include "SyncRequest.h"
#include "SyncServing.h"
#include "sync_channel/tests/AcknowledgingListener.h"

namespace {

const DWORD kReadyMs = 2000;    // how long linger and raw try the pipe before the test goes on
const DWORD kLingerMs = 60000;  // they end by themselves after this

GetIPCEndPointFn LoadPipwynFactory() {
    HMODULE pipwyn = LoadLibraryW(L"Pipwyn.dll");
    return pipwyn
               ? reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")))
               : nullptr;
}

// The connections an end of linger or raw got, counted on the library's thread; the first sets the test's event.
class Connections {
public:
    explicit Connections(HANDLE ready) : m_ready(ready) {}
    void Count() {
        InterlockedIncrement(&m_count);
        SetEvent(m_ready);
    }
    LONG Total() { return InterlockedCompareExchange(&m_count, 0, 0); }

private:
    HANDLE m_ready;
    volatile LONG m_count = 0;
};

// A listener of a raw endpoint that counts its connections and drops what comes.
struct RawListener : IPC::IListener {
    Connections* connections = nullptr;
    void AddRef() override {}
    void Release() override {}
    void OnConnected(int) override { connections->Count(); }
    void OnDisconnected() override {}
    void OnMessage(const char*, int) override {}
};

}  // namespace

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
    const std::string suffix = std::to_string(browserPid) + "_" + std::to_string(browserId) + "_" + key;
    const std::wstring wide(suffix.begin(), suffix.end());
    if (mode == "linger" || mode == "raw") {
        const std::wstring ids = std::to_wstring(browserPid) + L"_" + std::to_wstring(browserId);
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"squat_ready_" + ids).c_str());
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, (L"squat_quit_" + ids).c_str());
        if (!ready || !quit) return 104;
        static Connections connections(ready);
        if (mode == "linger") {
            SyncChannelTestHooks hooks;
            hooks.peerAdmitted = [] { connections.Count(); };
            SyncChannel* channel = new SyncChannel(browserId, browserPid, &listener, key, hooks);
            if (SyncChannelRegistry::Add(browserId, channel) != channel) return 105;
        } else {
            static RawListener raw;
            raw.connections = &connections;
            GetIPCEndPointFn factory = LoadPipwynFactory();
            IPC::IPCEndPoint* endpoint = nullptr;
            if (!factory || !factory(&endpoint, ("channel_name_" + suffix).c_str(), &raw)) return 106;
            endpoint->Connect();
        }
        if (WaitForSingleObject(quit, kReadyMs) == WAIT_TIMEOUT) SetEvent(ready);  // not connected meanwhile
        WaitForSingleObject(quit, kLingerMs);
        ExitProcess(static_cast<UINT>(connections.Total()));
    }
    if (mode == "grow") {
        // A raw endpoint, named as a keyed channel's render end is (after its process id): the acknowledgement of
        // a resize comes only after this process made the new block.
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
        GetIPCEndPointFn factory = LoadPipwynFactory();
        IPC::IPCEndPoint* endpoint = nullptr;
        const std::string name = "channel_name_" + suffix + "_" + std::to_string(GetCurrentProcessId());
        if (!factory || !factory(&endpoint, name.c_str(), &grow)) return 102;
        endpoint->Connect();
        Sleep(INFINITE);  // killed by the test
    }
    return 103;
}
