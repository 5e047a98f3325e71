/*
 * Carries length-prefixed messages over an overlapped named pipe, with one stop event that can
 * interrupt a wait for a client, a read or a write. The server creates the pipe and then waits for
 * its client, while the other side opens it by name; both then call StartReading, whose thread
 * passes incoming frames to the callbacks. Send writes from the calling thread under writeMutex_.
 * Close sets the stop event first, joins the reader and only then closes the pipe handle.
 */
#include "libcef/common/pipe_channel.h"

#include <vector>

namespace cef_stand_in {

// The events are manual-reset and start unsignalled. Once Close sets stopEvent_ it stays set, so
// it releases a blocked reader and a blocked writer alike, and a closed channel cannot be started
// again.
PipeChannel::PipeChannel(HANDLE pipe)
    : pipe_(pipe),
      stopEvent_(CreateEventW(NULL, TRUE, FALSE, NULL)),
      readEvent_(CreateEventW(NULL, TRUE, FALSE, NULL)),
      writeEvent_(CreateEventW(NULL, TRUE, FALSE, NULL)) {}

PipeChannel::~PipeChannel() {
    // Harmless after an explicit Close: the reader is then no longer joinable and pipe_ is already
    // INVALID_HANDLE_VALUE.
    Close();
    if (reader_.joinable()) reader_.detach();  // only when destroyed on the reader thread itself
    for (HANDLE event : {stopEvent_, readEvent_, writeEvent_})
        if (event) CloseHandle(event);
}

std::unique_ptr<PipeChannel> PipeChannel::CreateServer(const std::wstring& name) {
    DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail when the name already exists, so the
    // server cannot end up as a second instance of another process's pipe.
    HANDLE pipe =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         mode | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024, 64 * 1024, 0, NULL);
    if (pipe == INVALID_HANDLE_VALUE) {
        pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                mode, 1, 64 * 1024, 64 * 1024, 0, NULL);
    }
    if (pipe == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<PipeChannel>(new PipeChannel(pipe));
}

bool PipeChannel::WaitForClient(HANDLE clientProcess, DWORD clientPid, DWORD timeoutMs) {
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    bool connected = false;
    // On an overlapped handle the outcome usually comes through GetLastError. ERROR_PIPE_CONNECTED
    // means the client arrived between creation and this call, which counts as success.
    if (ConnectNamedPipe(pipe_, &ov)) {
        connected = true;
    } else {
        DWORD err = GetLastError();
        if (err == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else if (err == ERROR_IO_PENDING) {
            // The wait reports the lowest signalled index, so a finished connection wins over a
            // stop or a process exit that happens at the same time. A null clientProcess is left
            // out by passing a count of 2.
            HANDLE handles[3] = {ov.hEvent, stopEvent_, clientProcess};
            DWORD count = clientProcess ? 3 : 2;
            DWORD r = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
            if (r == WAIT_OBJECT_0) {
                DWORD ignored = 0;
                connected = GetOverlappedResult(pipe_, &ov, &ignored, FALSE) != FALSE;
            } else {
                // ov lives on this stack frame, so the cancelled operation must have ended before
                // the function returns; hence the waiting GetOverlappedResult.
                CancelIoEx(pipe_, &ov);
                DWORD ignored = 0;
                GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
            }
        }
    }
    CloseHandle(ov.hEvent);
    if (!connected) return false;
    ULONG actual = 0;
    // A clientPid of 0 turns this check off. On a mismatch the client is disconnected, but the
    // pipe itself stays open until Close.
    if (clientPid != 0 && GetNamedPipeClientProcessId(pipe_, &actual) && actual != clientPid) {
        DisconnectNamedPipe(pipe_);
        return false;
    }
    return true;
}

std::unique_ptr<PipeChannel> PipeChannel::Connect(const std::wstring& name, DWORD serverPid, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // SECURITY_IDENTIFICATION lets the server learn who the client is but not act under its
        // identity.
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, NULL);
        if (pipe != INVALID_HANDLE_VALUE) {
            ULONG actual = 0;
            if (serverPid != 0 && GetNamedPipeServerProcessId(pipe, &actual) && actual != serverPid) {
                CloseHandle(pipe);
                return nullptr;
            }
            return std::unique_ptr<PipeChannel>(new PipeChannel(pipe));
        }
        // The server creates its pipe before it starts the client: a missing pipe is already closed.
        if (GetLastError() != ERROR_PIPE_BUSY || GetTickCount64() >= deadline) return nullptr;
        // Waits in slices of at most 100 ms and ignores the result, because the next CreateFileW
        // decides: another client may take the free instance first. The deadline is checked only
        // after a failed open, so even a timeoutMs of 0 gets one attempt.
        WaitNamedPipeW(name.c_str(), 100);
    }
}

// Returns true only when all size bytes were moved. After false, part of the data may already have
// gone through, so the stream is no longer at a frame boundary.
bool PipeChannel::Io(bool write, HANDLE ioEvent, void* buffer, DWORD size) {
    if (!ioEvent) return false;
    char* p = static_cast<char*>(buffer);
    // A byte pipe may deliver less than was asked for: if a read of 8 returns 5, the next round
    // asks for the remaining 3.
    while (size > 0) {
        // ReadFile and WriteFile reset the event as the operation starts.
        OVERLAPPED ov = {};
        ov.hEvent = ioEvent;
        BOOL ok = write ? WriteFile(pipe_, p, size, NULL, &ov) : ReadFile(pipe_, p, size, NULL, &ov);
        if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
        DWORD done = 0;
        if (!ok) {
            // ioEvent comes first, so an operation that has already completed is still accepted
            // when stopEvent_ is set too.
            HANDLE handles[2] = {ioEvent, stopEvent_};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(pipe_, &ov);
                GetOverlappedResult(pipe_, &ov, &done, TRUE);
                return false;
            }
        }
        // Completed (at once or after the wait): the result is in ov, no further wait.
        if (!GetOverlappedResult(pipe_, &ov, &done, FALSE) || done == 0) return false;
        p += done;
        size -= done;
    }
    return true;
}

// Call this once per channel: assigning to a std::thread that is still joinable terminates the
// process. The callbacks are stored before the thread starts, so the loop can read them without a
// lock.
void PipeChannel::StartReading(MessageFn onMessage, ClosedFn onClosed) {
    onMessage_ = std::move(onMessage);
    onClosed_ = std::move(onClosed);
    reader_ = std::thread([this]() {
        readerId_ = GetCurrentThreadId();
        ReadLoop();
    });
}

void PipeChannel::ReadLoop() {
    for (;;) {
        uint32_t header[2];
        // A frame starts with 8 bytes: the payload length, then the type, both in the machine's
        // own byte order.
        if (!Io(false, readEvent_, header, sizeof(header))) break;
        if (header[0] > kMaxPayload) break;  // a broken or hostile peer: drop the connection
        std::string payload(header[0], '\0');
        if (header[0] > 0 && !Io(false, readEvent_, &payload[0], header[0])) break;
        // An exception leaving a thread function would end the process. The frame has been read
        // completely by now, so the loop can go on with the next one.
        try {
            if (onMessage_) onMessage_(header[1], payload);
        } catch (...) {
            OutputDebugStringA("libcef: a message handler threw an exception\n");
        }
    }
    try {
        if (onClosed_) onClosed_();
    } catch (...) {
    }
}

bool PipeChannel::Send(uint32_t type, const std::string& payload) {
    if (payload.size() > kMaxPayload) return false;
    // Held for the whole write, so frames from different threads cannot interleave and writeEvent_
    // serves one operation at a time.
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    // Header and payload go out as one buffer: a 3-byte payload makes an 11-byte frame. The
    // kMaxPayload check above keeps the total within a DWORD.
    std::string frame(8, '\0');
    uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
    memcpy(&frame[0], header, 8);
    frame += payload;
    return Io(true, writeEvent_, &frame[0], static_cast<DWORD>(frame.size()));
}

void PipeChannel::Close() {
    // Must come first: it ends a pending read, without which the join could block forever, and a
    // pending Send, which holds the mutex taken below.
    SetEvent(stopEvent_);
    if (reader_.joinable() && !IsReaderThread()) reader_.join();
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (pipe_ != INVALID_HANDLE_VALUE) {
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
}

}  // namespace cef_stand_in
