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
// after kReadyMs without a connection.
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

const DWORD kReadyMs = 2000;

GetIPCEndPointFn LoadPipwynFactory() {
    HMODULE pipwyn = LoadLibraryW(L"Pipwyn.dll");
    return pipwyn
               ? reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")))
               : nullptr;
}

// Sets the test's ready event when the end connects, or after kReadyMs.
class ReadySignal {
public:
    explicit ReadySignal(const std::wstring& suffix)
        : m_event(OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"squat_ready_" + suffix).c_str())) {}
    bool Opened() const { return m_event != nullptr; }
    void Set() { SetEvent(m_event); }
    void SetWithinBound() {
        Sleep(kReadyMs);  // the end did not connect meanwhile
        SetEvent(m_event);
    }

private:
    HANDLE m_event;
};

// A listener of a raw endpoint that reads and drops what comes.
struct RawListener : IPC::IListener {
    ReadySignal* ready = nullptr;
    void AddRef() override {}
    void Release() override {}
    void OnConnected(int) override { ready->Set(); }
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
        ReadySignal ready(std::to_wstring(browserPid) + L"_" + std::to_wstring(browserId));
        if (!ready.Opened()) return 104;
        if (mode == "linger") {
            SyncChannelTestHooks hooks;
            hooks.peerAdmitted = [&ready] { ready.Set(); };
            SyncChannel* channel = new SyncChannel(browserId, browserPid, &listener, key, hooks);
            if (SyncChannelRegistry::Add(browserId, channel) != channel) return 105;
        } else {
            static RawListener raw;
            raw.ready = &ready;
            GetIPCEndPointFn factory = LoadPipwynFactory();
            IPC::IPCEndPoint* endpoint = nullptr;
            if (!factory || !factory(&endpoint, ("channel_name_" + suffix).c_str(), &raw)) return 106;
            endpoint->Connect();
        }
        ready.SetWithinBound();
        Sleep(INFINITE);  // killed by the test
    }
    if (mode == "grow") {
        // A raw endpoint, named as a keyed channel's render end is (after its process id): the acknowledgement of
        // a resize comes only after this process made the new block.
        HANDLE ack = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"event_name_browser_" + wide).c_str());
        if (!ack) return 101;
        struct GrowListener : IPC::IListener {
            std::wstring block;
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
                SetEvent(ack);
            }
        } grow;
        grow.block = L"share_memory_name_" + wide;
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
