// Second process of the endpoint test. Usage: pipwyn_test_peer <name> echo|flood
//   echo:  sends every message back; the message "quit" ends the program.
//   flood: sends 4000-byte messages until the pipe goes away (at most 30 s).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Pipwyn.h"

namespace {

// The callbacks run on the endpoint's worker thread while main waits on the events. Both are
// manual-reset, so a signal set before main looks is kept.
class PeerListener : public IPC::IListener {
public:
    HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    IPC::IPCEndPoint* endpoint = nullptr;
    bool echo = true;

    // The listener lives on main's stack, so a reference count would have nothing to free.
    void AddRef() override {}
    void Release() override {}
    void OnMessage(const char* data, int length) override {
        if (!echo) return;
        // The length is compared first, so memcmp never reads past a shorter message.
        if (length == 4 && memcmp(data, "quit", 4) == 0) {
            SetEvent(finished);
            return;
        }
        // Runs on the worker thread, so the next message is read only after this echo is written.
        endpoint->Send(data, length);
    }
    void OnConnected(int) override { SetEvent(connected); }
    void OnDisconnected() override { SetEvent(finished); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HMODULE pipwyn = LoadLibraryW(L"Pipwyn.dll");
    auto getEndPoint =
        pipwyn ? reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")))
               : nullptr;
    if (!getEndPoint) return 3;
    PeerListener listener;
    // Any other mode word floods.
    listener.echo = strcmp(argv[2], "echo") == 0;
    if (!getEndPoint(&listener.endpoint, argv[1], &listener)) return 4;
    listener.endpoint->Connect();
    if (WaitForSingleObject(listener.connected, 30000) != WAIT_OBJECT_0) return 5;
    if (listener.echo) {
        // Set by "quit" or by the loss of the pipe.
        WaitForSingleObject(listener.finished, 30000);
    } else {
        std::string block(4000, 'f');
        DWORD start = GetTickCount();
        // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32
        // ms. The zero timeout only polls.
        while (GetTickCount() - start < 30000 && WaitForSingleObject(listener.finished, 0) != WAIT_OBJECT_0)
            if (listener.endpoint->Send(block.data(), static_cast<int>(block.size())) != IPC::kSendOk) break;
    }
    listener.endpoint->Close();
    return 0;
}
