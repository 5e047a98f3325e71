// PipeChannel: one duplex named-pipe connection between the browser process and a render process,
// carrying framed messages {type, payload}. The owner creates it and calls Close; Send may be called
// from any thread; the message and closed callbacks run on the channel's reader thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cef_stand_in {

class PipeChannel {
public:
    typedef std::function<void(uint32_t type, const std::string& payload)> MessageFn;
    typedef std::function<void()> ClosedFn;

    ~PipeChannel();
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    // Browser side: creates the only instance of the pipe (local clients only).
    static std::unique_ptr<PipeChannel> CreateServer(const std::wstring& name);
    // Browser side: waits until the client connects; fails when it does not within timeoutMs, when
    // clientProcess ends first, or when the client is another process than clientPid.
    bool WaitForClient(HANDLE clientProcess, DWORD clientPid, DWORD timeoutMs);
    // Render side: connects to the pipe; fails unless it is served by serverPid.
    static std::unique_ptr<PipeChannel> Connect(const std::wstring& name, DWORD serverPid, DWORD timeoutMs);

    // Starts the reader thread. onClosed runs once when the other side goes or Close is called.
    void StartReading(MessageFn onMessage, ClosedFn onClosed);
    // Writes one message (blocking until written); false when the pipe is closed.
    bool Send(uint32_t type, const std::string& payload);
    // Stops the reader (joins it unless called on it) and closes the pipe.
    void Close();
    bool IsReaderThread() const { return GetCurrentThreadId() == readerId_; }

    static const uint32_t kMaxPayload = 256u * 1024u * 1024u;

private:
    explicit PipeChannel(HANDLE pipe);
    // Moves size bytes through the pipe, completion signalled on ioEvent (the direction's own event).
    bool Io(bool write, HANDLE ioEvent, void* buffer, DWORD size);
    void ReadLoop();

    HANDLE pipe_;
    HANDLE stopEvent_;
    // One completion event per direction, made once: reads run on the reader thread only, writes under
    // writeMutex_, so neither is ever used by two operations at once.
    HANDLE readEvent_;
    HANDLE writeEvent_;
    std::mutex writeMutex_;
    std::thread reader_;
    DWORD readerId_ = 0;
    MessageFn onMessage_;
    ClosedFn onClosed_;
};

}  // namespace cef_stand_in
