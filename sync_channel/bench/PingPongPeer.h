// The floor every benchmark compares against: a bare ping-pong between this program and a second copy of
// itself (the "peer", started with the arguments "peer <pid of this program>"). Each 4-byte notice written
// to a named pipe is answered by the peer signalling a named event.
#pragma once

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

const char kPingNotice[4] = {'p', 'i', 'n', 'g'};
const char kQuitNotice[4] = {'q', 'u', 'i', 't'};

// Microseconds between two QueryPerformanceCounter readings.
inline double MicrosecondsBetween(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

inline std::wstring PingPipeName(const wchar_t* prefix, DWORD benchPid) {
    return L"\\\\.\\pipe\\" + std::wstring(prefix) + L"_" + std::to_wstring(benchPid);
}

inline std::wstring PongEventName(const wchar_t* prefix, DWORD benchPid) {
    return std::wstring(prefix) + L"_pong_" + std::to_wstring(benchPid);
}

// Peer side: answers each notice of the benchmark process benchPid, after onNotice (when given) has seen it,
// until "quit" or the pipe closes. False when the pipe or the event could not be opened.
inline bool ServePingPong(const wchar_t* prefix, DWORD benchPid,
                          const std::function<void(const char* notice)>& onNotice = nullptr) {
    HANDLE pipe = CreateFileW(PingPipeName(prefix, benchPid).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    HANDLE pong = OpenEventW(EVENT_MODIFY_STATE, FALSE, PongEventName(prefix, benchPid).c_str());
    const bool opened = pipe != INVALID_HANDLE_VALUE && pong;
    char notice[4];
    DWORD read = 0;
    while (opened && ReadFile(pipe, notice, sizeof(notice), &read, nullptr) && read == sizeof(notice)) {
        if (memcmp(notice, kQuitNotice, sizeof(notice)) == 0) break;
        if (onNotice) onNotice(notice);
        SetEvent(pong);
    }
    if (pong) CloseHandle(pong);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    return opened;
}

// Benchmark side: starts the peer and times notices sent to it. Owned by the benchmark; used on one thread.
class PingPongPeer {
public:
    explicit PingPongPeer(const wchar_t* prefix) : m_prefix(prefix) {}
    PingPongPeer(const PingPongPeer&) = delete;
    PingPongPeer& operator=(const PingPongPeer&) = delete;

    ~PingPongPeer() { Stop(); }

    // Tells the peer to quit and waits (bounded) for it to end; nothing once done.
    void Stop() {
        if (m_pipe != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(m_pipe, kQuitNotice, sizeof(kQuitNotice), &written, nullptr);
        }
        if (m_process.hProcess) {
            WaitForSingleObject(m_process.hProcess, 10000);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
        if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
        if (m_pong) CloseHandle(m_pong);
        m_process = PROCESS_INFORMATION{};
        m_pipe = INVALID_HANDLE_VALUE;
        m_pong = nullptr;
    }

    // Creates the pipe and the event, starts the peer and waits until it has connected.
    bool Start() {
        const DWORD pid = GetCurrentProcessId();
        m_pipe = CreateNamedPipeW(PingPipeName(m_prefix, pid).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                  1, 4096, 4096, 0, nullptr);
        m_pong = CreateEventW(nullptr, FALSE, FALSE, PongEventName(m_prefix, pid).c_str());
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" peer " + std::to_wstring(pid);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (m_pipe == INVALID_HANDLE_VALUE || !m_pong ||
            !CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_process))
            return false;
        return ConnectNamedPipe(m_pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    }

    DWORD ProcessId() const { return m_process.dwProcessId; }

    // Microseconds per round trip of `calls` notices of one kind; negative when one went unanswered.
    double PingPong(const char (&notice)[4], int calls) {
        DWORD written = 0;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < calls; ++i) {
            if (!WriteFile(m_pipe, notice, sizeof(notice), &written, nullptr) ||
                WaitForSingleObject(m_pong, 10000) != WAIT_OBJECT_0)
                return -1;
        }
        QueryPerformanceCounter(&end);
        return MicrosecondsBetween(start, end) / calls;
    }

private:
    const wchar_t* m_prefix;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_pong = nullptr;
    PROCESS_INFORMATION m_process{};
};
