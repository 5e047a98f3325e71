/*
 * Carries whole messages between two processes over one duplex named pipe. GetIPCEndPoint builds
 * an endpoint and Connect starts its worker thread, which pairs with a peer, reports it, reads
 * until the pipe breaks and then pairs again until Close. On the wire a message is a 4-byte size
 * followed by that many bytes: Send builds this frame and ReadMessages takes it apart. Senders and
 * the worker share m_pipe under m_sendLock, and the waits on pipe I/O also watch m_closeEvent so
 * that Close can end them.
 */
#include "PipeEndPoint.h"

#include <vector>

#include "PipeSecurity.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace {

// Pause between pairing rounds in which the pipe could be neither created nor opened.
const DWORD kRetryMs = 10;

// Holds a listener reference for the length of one callback.
class ListenerCall {
public:
    explicit ListenerCall(IPC::IListener* listener) : m_listener(listener) { m_listener->AddRef(); }
    ~ListenerCall() { m_listener->Release(); }
    IPC::IListener* operator->() const { return m_listener; }

private:
    IPC::IListener* m_listener;
};

}  // namespace

// The listener is stored without a reference, since ListenerCall takes one only around a callback,
// so it must outlive the endpoint. An event that could not be created stays null and makes Connect
// do nothing.
PipeEndPoint::PipeEndPoint(const std::wstring& pipeName, IPC::IListener* listener)
    : m_pipeName(pipeName),
      m_listener(listener),
      m_closing(0),
      m_closeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_thread(nullptr),
      m_threadId(0),
      m_pipe(INVALID_HANDLE_VALUE),
      m_sendEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_selfDelete(0) {
    InitializeCriticalSection(&m_sendLock);
}

PipeEndPoint::~PipeEndPoint() {
    DeleteCriticalSection(&m_sendLock);
    if (m_sendEvent) CloseHandle(m_sendEvent);
    if (m_closeEvent) CloseHandle(m_closeEvent);
}

void PipeEndPoint::Connect() {
    if (m_thread || !m_closeEvent || !m_sendEvent) return;
    m_thread = CreateThread(nullptr, 0, &PipeEndPoint::ThreadMain, this, 0, &m_threadId);
}

void PipeEndPoint::Close() {
    // The flag goes up before the event, so a thread woken by the event already sees Closing() as
    // true.
    InterlockedExchange(&m_closing, 1);
    SetEvent(m_closeEvent);
    // On the worker thread, the wait below would be a thread waiting for its own end.
    if (m_thread && GetCurrentThreadId() == m_threadId) {
        // Inside a callback: the worker frees the endpoint once the callback has returned.
        InterlockedExchange(&m_selfDelete, 1);
        return;
    }
    if (m_thread) {
        // Once the worker has ended no callback can start, so a Close from another thread returns
        // with the listener idle.
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // A send still in progress on another thread is woken by the close event; wait for it to leave.
    EnterCriticalSection(&m_sendLock);
    LeaveCriticalSection(&m_sendLock);
    delete this;
}

int PipeEndPoint::Send(const char* data, int length) {
    // An empty message is valid, even with a null pointer. The upper limit is the one ReadMessages
    // enforces on the other side.
    if (length < 0 || (length > 0 && !data) || length > kMaxMessage) return IPC::kSendInvalid;
    if (Closing()) return IPC::kSendInvalid;
    // Size and body share one buffer and go out in one Transfer. "abc" becomes 7 bytes: 3 0 0 0 a
    // b c.
    std::vector<char> message(sizeof(uint32_t) + static_cast<size_t>(length));
    uint32_t size = static_cast<uint32_t>(length);
    memcpy(message.data(), &size, sizeof(size));
    if (length > 0) memcpy(message.data() + sizeof(size), data, static_cast<size_t>(length));
    // Held for the whole transfer, so frames from several threads never mix and Run cannot close
    // the pipe under a running write.
    EnterCriticalSection(&m_sendLock);
    int result = IPC::kSendNotConnected;
    if (m_pipe != INVALID_HANDLE_VALUE)
        result = Transfer(m_pipe, true, message.data(), static_cast<DWORD>(message.size()), m_sendEvent)
                     ? IPC::kSendOk
                     : IPC::kSendFailed;
    LeaveCriticalSection(&m_sendLock);
    return result;
}

DWORD WINAPI PipeEndPoint::ThreadMain(void* self) {
    PipeEndPoint* endpoint = static_cast<PipeEndPoint*>(self);
    try {
        endpoint->Run();
    } catch (...) {
    }
    // Exchanging 0 for 0 only reads the flag. When it is set nobody waits for this thread, so the
    // worker closes its own handle, lets a running send leave the lock and frees the endpoint.
    if (InterlockedCompareExchange(&endpoint->m_selfDelete, 0, 0)) {
        CloseHandle(endpoint->m_thread);
        EnterCriticalSection(&endpoint->m_sendLock);
        LeaveCriticalSection(&endpoint->m_sendLock);
        delete endpoint;
    }
    return 0;
}

void PipeEndPoint::Run() {
    while (!Closing()) {
        HANDLE pipe = Pair();
        if (pipe == INVALID_HANDLE_VALUE) break;
        ULONG peer = 0;
        // On the server side the client id is the peer's. On the client side it is our own, so the
        // server id is asked for instead. If process 100 creates the pipe and 200 opens it, 100
        // gets 200 at once, while 200 first gets 200 and then 100.
        if (!GetNamedPipeClientProcessId(pipe, &peer) || peer == GetCurrentProcessId() || peer == 0)
            if (!GetNamedPipeServerProcessId(pipe, &peer)) peer = 0;
        // Published before OnConnected, so the listener can already send from inside that
        // callback.
        EnterCriticalSection(&m_sendLock);
        m_pipe = pipe;
        LeaveCriticalSection(&m_sendLock);
        if (!Closing()) {
            ListenerCall(m_listener)->OnConnected(static_cast<int>(peer));
            ReadMessages(pipe);
        }
        // Withdrawn under the lock before the handle is closed: a running send finishes first, and
        // later ones get kSendNotConnected.
        EnterCriticalSection(&m_sendLock);
        m_pipe = INVALID_HANDLE_VALUE;
        LeaveCriticalSection(&m_sendLock);
        CloseHandle(pipe);
        if (!Closing()) ListenerCall(m_listener)->OnDisconnected();
    }
}

// Becomes the pipe's server when no endpoint of the name listens yet, else connects to it as client.
HANDLE PipeEndPoint::Pair() {
    HANDLE ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE result = INVALID_HANDLE_VALUE;
    DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    while (ioEvent && !Closing()) {
        // With the first-instance flag, creation fails when the name already exists, and that
        // failure leads to the client attempt below. Byte mode is enough because the size header
        // marks the message boundaries.
        HANDLE pipe = CreateNamedPipeW(m_pipeName.c_str(),
                                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE, mode,
                                       1, kPipeBuffer, kPipeBuffer, 0, CurrentUserOnlyAttributes());
        if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER &&
            (mode & PIPE_REJECT_REMOTE_CLIENTS)) {
            mode &= ~static_cast<DWORD>(PIPE_REJECT_REMOTE_CLIENTS);  // systems without the flag
            continue;
        }
        if (pipe != INVALID_HANDLE_VALUE) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = ioEvent;
            ResetEvent(ioEvent);
            bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
            DWORD error = connected ? ERROR_SUCCESS : GetLastError();
            // The client may open the pipe between its creation and this call; that is reported as
            // an error but means connected.
            if (error == ERROR_PIPE_CONNECTED) {
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                HANDLE waits[2] = {ioEvent, m_closeEvent};
                DWORD done = 0;
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
                    connected = GetOverlappedResult(pipe, &overlapped, &done, FALSE) != FALSE;
                else {
                    // The cancelled connect may still write to overlapped, which lives on this
                    // stack, so wait until it has really ended.
                    CancelIo(pipe);
                    GetOverlappedResult(pipe, &overlapped, &done, TRUE);
                }
            }
            if (connected && !Closing()) {
                result = pipe;
                break;
            }
            CloseHandle(pipe);
            continue;
        }
        // SECURITY_IDENTIFICATION lets the server learn who the client is but not act under its
        // identity.
        pipe = CreateFileW(m_pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            result = pipe;
            break;
        }
        // A sleep that Close cuts short.
        WaitForSingleObject(m_closeEvent, kRetryMs);
    }
    if (ioEvent) CloseHandle(ioEvent);
    return result;
}

void PipeEndPoint::ReadMessages(HANDLE pipe) {
    HANDLE ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ioEvent) return;
    // Reads whatever the pipe holds (several small messages often come in one read) and hands out
    // every whole message in order.
    std::vector<char> data;
    // Offset of the first byte not yet handed out; advancing it avoids moving the buffer after
    // each message.
    size_t start = 0;
    std::vector<char> chunk(kPipeBuffer);
    while (!Closing()) {
        DWORD got = 0;
        if (!ReadSome(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, ioEvent)) break;
        data.insert(data.end(), chunk.data(), chunk.data() + got);
        bool broken = false;
        // Closing is checked before each message because OnMessage itself may call Close. With 9
        // bytes holding a 3-byte message and 2 bytes of the next, the first pass moves start to 7,
        // and the 2 bytes left wait for another read.
        while (!Closing() && data.size() - start >= sizeof(uint32_t)) {
            uint32_t size = 0;
            memcpy(&size, data.data() + start, sizeof(size));
            // Checked before waiting for the body, so a huge size cannot make the buffer grow, and
            // the cast to int below cannot overflow.
            if (size > static_cast<uint32_t>(kMaxMessage)) {
                broken = true;  // not a peer of ours: drop the connection
                break;
            }
            if (data.size() - start - sizeof(uint32_t) < size) break;
            const char* body = data.data() + start + sizeof(uint32_t);
            start += sizeof(uint32_t) + size;
            // The pointer leads into data and holds only during the callback, as later reads may
            // move the buffer.
            ListenerCall(m_listener)->OnMessage(size ? body : "", static_cast<int>(size));
        }
        if (broken) break;
        if (start == data.size()) {
            data.clear();
            start = 0;
        } else if (start > kPipeBuffer) {
            data.erase(data.begin(), data.begin() + static_cast<ptrdiff_t>(start));
            start = 0;
        }
    }
    CloseHandle(ioEvent);
}

// Reads at least one byte; false when the pipe breaks or the endpoint closes.
// The read stays overlapped: senders write on the same duplex handle, which a blocking read on a handle
// opened for synchronous I/O would hold up, and a waiting blocking read costs Wine the same server requests
// (read, wait, fetch of the data, completion) as this one.
bool PipeEndPoint::ReadSome(HANDLE pipe, char* data, DWORD capacity, DWORD* got, HANDLE ioEvent) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent;  // reset by ReadFile when the read starts
    *got = 0;
    if (!ReadFile(pipe, data, capacity, got, &overlapped)) {
        DWORD error = GetLastError();
        if (error == ERROR_MORE_DATA) return GetOverlappedResult(pipe, &overlapped, got, FALSE) || *got > 0;
        if (error != ERROR_IO_PENDING) return false;
        HANDLE waits[2] = {ioEvent, m_closeEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            // Until the cancelled read has ended, the system may still write to data and
            // overlapped.
            GetOverlappedResult(pipe, &overlapped, got, TRUE);
            return false;
        }
        if (!GetOverlappedResult(pipe, &overlapped, got, FALSE)) return false;
    }
    return *got > 0;
}

// Moves exactly count bytes; false when the pipe breaks or the endpoint closes.
bool PipeEndPoint::Transfer(HANDLE pipe, bool write, char* data, DWORD count, HANDLE ioEvent) {
    while (count > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ioEvent;  // reset by the call when the transfer starts
        DWORD done = 0;
        BOOL ok =
            write ? WriteFile(pipe, data, count, &done, &overlapped) : ReadFile(pipe, data, count, &done, &overlapped);
        if (!ok) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            // A write stays pending while the peer does not read and the pipe is full; the close
            // event ends that wait.
            HANDLE waits[2] = {ioEvent, m_closeEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIo(pipe);
                GetOverlappedResult(pipe, &overlapped, &done, TRUE);
                return false;
            }
            if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE)) return false;
        } else if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE)) {
            return false;
        }
        // Without progress the loop would never end. Otherwise a partial transfer continues: 60 of
        // 100 bytes done leaves 40 from data + 60.
        if (done == 0) return false;
        data += done;
        count -= done;
    }
    return true;
}

// The endpoint is returned unconnected; the caller starts it with Connect and frees it with Close,
// as the destructor is private.
extern "C" PIPWYN_API bool __cdecl GetIPCEndPoint(IPC::IPCEndPoint** out, const char* name, IPC::IListener* listener) {
    if (!out) return false;
    *out = nullptr;
    if (!name || !listener) return false;
    // Scanning stops at 201 bytes, which is enough to tell that a name is too long.
    size_t length = strnlen(name, 201);
    if (length == 0 || length > 200 || strchr(name, '\\')) return false;
    // At most 200 UTF-8 bytes give at most 200 wide characters. The conversion adds no terminator
    // for an explicit length, so the zeroed array supplies it.
    wchar_t wide[256] = {};
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), wide, 255)) return false;
    try {
        *out = new PipeEndPoint(std::wstring(L"\\\\.\\pipe\\Pipwyn-") + wide, listener);
    } catch (...) {
        return false;
    }
    return true;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
