// One Pipwyn endpoint: pairs with the endpoint of the same name in another process over a local
// named pipe. Created by GetIPCEndPoint; its worker thread pairs, reads and calls the listener;
// Send is called from any thread; Close frees it (from any thread, also from a callback).
#pragma once

#include <windows.h>

#include <string>

#include "Pipwyn.h"

class PipeEndPoint final : public IPC::IPCEndPoint {
public:
    // Largest message accepted from a peer.
    static const int kMaxMessage = 128 * 1024 * 1024;

    PipeEndPoint(const std::wstring& pipeName, IPC::IListener* listener);

    void Connect() override;
    void Close() override;
    int Send(const char* data, int length) override;

private:
    ~PipeEndPoint();
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    HANDLE Pair();
    void ReadMessages(HANDLE pipe);
    bool Transfer(HANDLE pipe, bool write, char* data, DWORD count, HANDLE ioEvent);
    bool ReadSome(HANDLE pipe, char* data, DWORD capacity, DWORD* got, HANDLE ioEvent);
    static const DWORD kPipeBuffer = 64 * 1024;
    bool Closing() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_closing), 0, 0) != 0; }

    std::wstring m_pipeName;
    IPC::IListener* m_listener;
    volatile LONG m_closing;  // set by Close before m_closeEvent; read at every send and read without a kernel call
    HANDLE m_closeEvent;      // manual-reset, set by Close: wakes the waits of the worker and of senders
    HANDLE m_thread;
    DWORD m_threadId;
    CRITICAL_SECTION m_sendLock;  // one send at a time; guards m_pipe for senders
    HANDLE m_pipe;                // the connected pipe, or INVALID_HANDLE_VALUE
    HANDLE m_sendEvent;
    volatile LONG m_selfDelete;  // Close was called on the worker thread
};
