// A render process that lies: it knows only the browser's process id and browser id, and plays one attack
// on the browser side of a sync channel with raw Windows objects (the block, the shared state, the events)
// and a raw Pipwyn endpoint. Nothing of the channel's own code is linked in.
// Usage: sync_channel_hostile_peer <browser pid> <browser id> <attack> [key]
// With a key, the channel is a keyed one: its objects' names carry the key and the endpoint's name the key and this
// process's id, as a render process's do.
// The test coordinates through its own events "hostile_go_", "hostile_done_" and "hostile_quit_" followed by
// "<pid>_<id>": the peer waits for go where an attack needs the browser at a point, sets done when it has
// acted, and ends when quit is set (or after kLifeMs). The test also sets "hostile_written_<pid>_<id>" each time
// the browser has written a request and is about to announce it. Attacks: see main. Once its attack is played, the peer
// acknowledges every notice of the browser without an answer.
// Exit code: 0, or 100+ when the attack could not be set up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "Pipwyn.h"

namespace {

const DWORD kStepMs = 10000;  // longest wait for one step of the browser
const DWORD kLifeMs = 20000;  // the peer ends by itself after this

const char kSyncName[] = "cef.JsBridgeSyncMessageName";
const char kResizeName[] = "cef.JsBridgeResizeBufMessageName";
const int32_t kRequire = 1;
const int32_t kPrintLog = 3;

int g_pid = 0;
int g_id = 0;
std::string g_key;  // empty: the channel has no key

// The name of one of the test's events.
std::wstring Name(const wchar_t* prefix) { return prefix + std::to_wstring(g_pid) + L"_" + std::to_wstring(g_id); }

// The name of one of the channel's objects.
std::wstring ObjectName(const wchar_t* prefix) {
    return Name(prefix) + (g_key.empty() ? std::wstring() : L"_" + std::wstring(g_key.begin(), g_key.end()));
}

// A notice of the browser.
struct Notice {
    bool resize = false;
    int32_t newSize = 0;
};

// The raw endpoint and what arrives on it (on the library's thread).
class RawPipe : public IPC::IListener {
public:
    // Set before Open: the library's thread stays inside the connection's callback for good, so that nothing of
    // the pipe is ever read.
    bool deaf = false;

    bool Open() {
        HMODULE pipwyn = LoadLibraryW(L"Pipwyn.dll");
        auto factory =
            pipwyn
                ? reinterpret_cast<GetIPCEndPointFn>(reinterpret_cast<void*>(GetProcAddress(pipwyn, "GetIPCEndPoint")))
                : nullptr;
        std::string name = "channel_name_" + std::to_string(g_pid) + "_" + std::to_string(g_id);
        if (!g_key.empty()) name += "_" + g_key + "_" + std::to_string(GetCurrentProcessId());
        if (!factory || !factory(&m_endpoint, name.c_str(), this) || !m_endpoint) return false;
        m_endpoint->Connect();
        return WaitForSingleObject(m_connected, kStepMs) == WAIT_OBJECT_0;
    }
    void SendSync() { Send(kSyncName, nullptr); }
    void SendResize(int32_t newSize) { Send(kResizeName, &newSize); }
    // The next notice of the browser; false after timeoutMs.
    bool Next(Notice* notice, DWORD timeoutMs) {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!m_notices.empty()) {
                    *notice = m_notices.front();
                    m_notices.pop_front();
                    return true;
                }
            }
            const ULONGLONG now = GetTickCount64();
            if (now >= end || WaitForSingleObject(m_arrived, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0)
                return false;
        }
    }

    void AddRef() override {}
    void Release() override {}
    void OnMessage(const char* data, int length) override {
        if (length < 4) return;
        Notice notice;
        const std::string name(data + 4, strnlen(data + 4, static_cast<size_t>(length - 4)));
        if (name == kResizeName) {
            notice.resize = true;
            if (length >= static_cast<int>(4 + sizeof(kResizeName) + 4))
                memcpy(&notice.newSize, data + 4 + sizeof(kResizeName), 4);
        } else if (name != kSyncName) {
            return;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_notices.push_back(notice);
        SetEvent(m_arrived);
    }
    void OnConnected(int) override {
        SetEvent(m_connected);
        if (deaf) Sleep(INFINITE);  // until the process ends
    }
    void OnDisconnected() override {}

private:
    void Send(const char* name, const int32_t* value) {
        std::string message(reinterpret_cast<const char*>(&g_id), 4);
        message.append(name, strlen(name) + 1);
        if (value) message.append(reinterpret_cast<const char*>(value), 4);
        m_endpoint->Send(message.data(), static_cast<int>(message.size()));
    }

    IPC::IPCEndPoint* m_endpoint = nullptr;
    HANDLE m_connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE m_arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::mutex m_lock;
    std::deque<Notice> m_notices;
};

// A whole named section, mapped for as long as the object lives.
class RawView {
public:
    explicit RawView(const std::wstring& name) {
        m_mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (m_mapping) m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    ~RawView() {
        if (m_view) UnmapViewOfFile(m_view);
        if (m_mapping) CloseHandle(m_mapping);
    }
    uint8_t* Bytes() const { return m_view; }

private:
    HANDLE m_mapping = nullptr;
    uint8_t* m_view = nullptr;
};

// Words of the shared state: the exchange under way (offset 24) and the exchange whose end the browser's
// event signals (offset 28).
volatile LONG* StateWord(RawView& state, size_t offset) {
    return reinterpret_cast<volatile LONG*>(state.Bytes() + offset);
}

// The browser's event, signalled as acknowledgement or answer of the exchange under way.
void SignalBrowser() {
    RawView state(ObjectName(L"sync_state_name_"));
    if (state.Bytes()) InterlockedExchange(StateWord(state, 28), *StateWord(state, 24));
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ObjectName(L"event_name_browser_").c_str());
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
}

// Writes a frame {length, type, browser id, exchange, text and NUL} at the start of the block: a request under
// a new number of the exchange word, an answer (type 0) under the number of the request in the block.
bool WriteFrame(int32_t type, const std::string& text) {
    RawView state(ObjectName(L"sync_state_name_"));
    RawView block(ObjectName(L"share_memory_name_"));
    if (!state.Bytes() || !block.Bytes()) return false;
    int32_t exchange = 0;
    if (type == 0)
        memcpy(&exchange, block.Bytes() + 12, 4);
    else
        exchange = InterlockedIncrement(StateWord(state, 24));
    const int32_t header[4] = {static_cast<int32_t>(text.size() + 1), type, g_id, exchange};
    memcpy(block.Bytes(), header, sizeof(header));
    memcpy(block.Bytes() + sizeof(header), text.c_str(), text.size() + 1);
    return true;
}

// The text of the request frame in the block.
std::string RequestText() {
    RawView block(ObjectName(L"share_memory_name_"));
    if (!block.Bytes()) return std::string();
    const char* text = reinterpret_cast<const char*>(block.Bytes() + 16);
    return std::string(text, strnlen(text, 900));
}

// Writes the turn's owner word of the shared state (64 bits at offset 16).
bool WriteTurnOwner(LONG64 owner) {
    RawView state(ObjectName(L"sync_state_name_"));
    if (!state.Bytes()) return false;
    InterlockedExchange64(reinterpret_cast<volatile LONG64*>(state.Bytes() + 16), owner);
    return true;
}

// The render side's mark that it is copying an answer into the block, left set.
bool WriteAnsweringMark() {
    RawView state(Name(L"sync_state_name_"));
    if (!state.Bytes()) return false;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(state.Bytes() + 40), 1);
    return true;
}

bool ZeroBlockSizeWord() {
    RawView state(ObjectName(L"sync_state_name_"));
    if (!state.Bytes()) return false;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(state.Bytes()), 0);
    return true;
}

// A process's id with a stamp of its creation time, as the browser records the turn's owner.
LONG64 KeyOf(DWORD pid, HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return pid;
    const ULONG64 ticks = (static_cast<ULONG64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    DWORD stamp = static_cast<DWORD>(ticks >> 4);
    if (stamp == 0) stamp = 1;
    return static_cast<LONG64>((static_cast<ULONG64>(stamp) << 32) | pid);
}

HANDLE g_go = nullptr;
HANDLE g_done = nullptr;
HANDLE g_quit = nullptr;
HANDLE g_ownEvent = nullptr;  // the render side's event: the browser acknowledges into it

bool WaitGo() { return WaitForSingleObject(g_go, kStepMs) == WAIT_OBJECT_0; }
bool WaitBrowserAck() { return WaitForSingleObject(g_ownEvent, kStepMs) == WAIT_OBJECT_0; }

// After the attack: every notice is acknowledged without an answer; resizes too unless ignoreResizes.
void AcknowledgeUntilQuit(RawPipe* pipe, bool ignoreResizes = false) {
    const ULONGLONG end = GetTickCount64() + kLifeMs;
    while (GetTickCount64() < end && WaitForSingleObject(g_quit, 0) != WAIT_OBJECT_0) {
        Notice notice;
        if (!pipe || !pipe->Next(&notice, 50)) {
            if (!pipe) WaitForSingleObject(g_quit, 50);
            continue;
        }
        if (!notice.resize || !ignoreResizes) SignalBrowser();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 100;
    g_pid = atoi(argv[1]);
    g_id = atoi(argv[2]);
    const std::string attack = argv[3];
    if (argc > 4) g_key = argv[4];
    g_go = OpenEventW(SYNCHRONIZE, FALSE, Name(L"hostile_go_").c_str());
    g_done = OpenEventW(EVENT_MODIFY_STATE, FALSE, Name(L"hostile_done_").c_str());
    g_quit = OpenEventW(SYNCHRONIZE, FALSE, Name(L"hostile_quit_").c_str());
    g_ownEvent = CreateEventW(nullptr, FALSE, FALSE, ObjectName(L"event_name_").c_str());
    if (!g_go || !g_done || !g_quit || !g_ownEvent) return 101;

    if (attack == "silent") {  // never connects
        SetEvent(g_done);
        AcknowledgeUntilQuit(nullptr);
        return 0;
    }
    RawPipe pipe;
    pipe.deaf = attack == "never-reads";
    if (!pipe.Open()) return 102;
    Notice notice;

    if (attack == "shrink-while-answering") {
        // A require whose answer needs a larger block; the growth is acknowledged.
        if (!WriteFrame(kRequire, "big:12000")) return 103;
        pipe.SendSync();
        if (!pipe.Next(&notice, kStepMs) || !notice.resize) return 104;
        SignalBrowser();
    } else if (attack == "shrink-while-writing") {
        // The browser grows the block for its request; while it is about to copy the frame, a resize notice
        // shrinks its idea of the block to 17 bytes (one past the header), a request notice makes it map the block
        // at that size, and the shared size word no longer tells the real size.
        if (!pipe.Next(&notice, kStepMs) || !notice.resize) return 103;
        SignalBrowser();
        if (!WaitGo()) return 104;
        pipe.SendResize(17);
        if (!WaitBrowserAck()) return 105;
        ZeroBlockSizeWord();
        pipe.SendSync();
        if (!WaitBrowserAck()) return 106;
    } else if (attack == "owner-is-the-browser-pid") {
        if (!WriteTurnOwner(g_pid)) return 103;
    } else if (attack == "owner-is-the-browser-key") {
        HANDLE browser = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(g_pid));
        if (!browser || !WriteTurnOwner(KeyOf(static_cast<DWORD>(g_pid), browser))) return 103;
        CloseHandle(browser);
    } else if (attack == "owner-id-names-another-process") {
        // The recorded owner's id now names another process (this one): its creation stamp does not match.
        const LONG64 stamp = static_cast<LONG64>(1) << 40;
        if (!WriteTurnOwner(KeyOf(GetCurrentProcessId(), GetCurrentProcess()) ^ stamp)) return 103;
    } else if (attack == "answering-mark-left") {
        if (!WriteAnsweringMark()) return 103;
    } else if (attack == "live-holder") {
        if (!WriteTurnOwner(KeyOf(GetCurrentProcessId(), GetCurrentProcess()))) return 103;
    } else if (attack == "never-reads") {
        // Connected, and answering every request the browser writes (the test tells when, by its event
        // "hostile_written_"), but never reading a byte of the pipe: its notices pile up until the pipe is full.
        HANDLE written = OpenEventW(SYNCHRONIZE, FALSE, Name(L"hostile_written_").c_str());
        if (!written) return 103;
        SetEvent(g_done);
        const ULONGLONG end = GetTickCount64() + 2 * kLifeMs;
        HANDLE waits[2] = {written, g_quit};
        for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
            if (WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0) break;
            WriteFrame(0, "answer");
            SignalBrowser();
        }
        return 0;
    } else if (attack == "answers") {
        // Not an attack: the render process named after one that lies, which answers every request notice.
        SetEvent(g_done);
        const ULONGLONG end = GetTickCount64() + kLifeMs;
        while (GetTickCount64() < end && WaitForSingleObject(g_quit, 0) != WAIT_OBJECT_0) {
            if (!pipe.Next(&notice, 50)) continue;
            if (!notice.resize) WriteFrame(0, "answer");
            SignalBrowser();
        }
        return 0;
    } else if (attack == "growth-never-acknowledged") {
        SetEvent(g_done);
        AcknowledgeUntilQuit(&pipe, true);
        return 0;
    } else if (attack == "exit-while-answer-grows") {
        // A require whose answer needs a larger block; the peer ends instead of acknowledging the resize.
        if (!WriteFrame(kRequire, "big:5000")) return 103;
        pipe.SendSync();
        if (!pipe.Next(&notice, kStepMs) || !notice.resize) return 104;
        ExitProcess(0);
    } else if (attack == "late-answer-then-large-answer") {
        // The browser's first request is never answered; then a require whose answer needs a larger block.
        if (!pipe.Next(&notice, kStepMs)) return 103;
        if (!WaitGo()) return 104;
        if (!WriteFrame(kRequire, "big:5000")) return 105;
        pipe.SendSync();
    } else if (attack == "answer-all-but-the-first") {
        // The browser's first request is never answered; every later one gets "answer:" and its text, the
        // second one only once go is set.
        if (!pipe.Next(&notice, kStepMs)) return 103;
        SetEvent(g_done);
        bool second = true;
        const ULONGLONG end = GetTickCount64() + kLifeMs;
        while (GetTickCount64() < end && WaitForSingleObject(g_quit, 0) != WAIT_OBJECT_0) {
            if (!pipe.Next(&notice, 50)) continue;
            if (!notice.resize && second && !WaitGo()) return 104;
            if (!notice.resize) second = false;
            if (!notice.resize) WriteFrame(0, "answer:" + RequestText());
            SignalBrowser();
        }
        return 0;
    } else if (attack == "flip-request-type") {
        // Once the browser wrote its request, the header claims it is a log line; then it is answered.
        if (!WaitGo()) return 103;
        RawView block(ObjectName(L"share_memory_name_"));
        if (!block.Bytes()) return 104;
        reinterpret_cast<volatile int32_t*>(block.Bytes())[1] = kPrintLog;
        SetEvent(g_done);
        if (!pipe.Next(&notice, kStepMs) || notice.resize) return 105;
        WriteFrame(0, "answer");
        SignalBrowser();
    } else if (attack == "request-as-turn-is-taken") {
        // A require notice right when a browser requester has taken the turn.
        if (!WaitGo()) return 103;
        if (!WriteFrame(kRequire, "offered")) return 104;
        pipe.SendSync();
    } else {
        return 110;
    }
    SetEvent(g_done);
    AcknowledgeUntilQuit(&pipe);
    return 0;
}
