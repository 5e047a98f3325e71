// Render side of the two-process channel tests. Its main thread plays the renderer thread: the
// listener moves every request arriving on the IPC thread there, as the render process does.
// Usage: sync_channel_test_peer <browser pid> <browser id> <mode> [count]
//   serve          serve the browser's requests until it sends "quit"
//   request        make the render side's requests (types 1 to 3, block growth), then serve
//   stress <n>     make n requests while serving the browser's concurrent requests, then serve
//   exit           announce itself with a log request and end
//   require <text> make one require request with text (it must be answered), then serve
//   die            take the turn, set the browser's event "sync_test_holding_<pid>_<id>", send WM_APP to the browser's window "SyncTestOwner_<pid>_<id>"
//                  (it is served only while its thread waits for the turn) and end holding the turn
//   hold           make one require request, then take the turn, set the browser's event
//                  "sync_test_holding_<pid>_<id>" and keep the turn until killed
//   hold-late-answer  serve; the answer to "stall" is held where it is about to be copied, having been found to
//                  go over its request: the event "sync_test_answer_held_<pid>_<id>" is set, and the copy waits
//                  for "sync_test_answer_go_<pid>_<id>"
// A browser request "stall" is answered only once the browser sets its event "sync_test_release_<pid>_<id>"
// (a page script that runs on).
//   nopipwyn       (run from a folder without Pipwyn.dll) a request must fail at once
// Exit code: 0 when every check of the mode held, else the number of failed checks (100+ on setup).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "SyncChannel.h"
#include "SyncRequest.h"
#include "SyncServing.h"

namespace {

// Task queue of the emulated renderer thread.
class RendererThread {
public:
    DWORD id = GetCurrentThreadId();

    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
        SetEvent(m_wake);
    }
    // Runs what is queued; waits up to timeoutMs for work first.
    void RunPending(DWORD timeoutMs) {
        WaitForSingleObject(m_wake, timeoutMs);
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    HANDLE m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

RendererThread g_renderer;
std::atomic<bool> g_quit{false};
std::atomic<bool> g_stallAnswer{false};  // the answer to "stall" is being written
int g_browserPid = 0;
int g_browserId = 0;

std::wstring TestObjectName(const wchar_t* prefix) {
    return prefix + std::to_wstring(g_browserPid) + L"_" + std::to_wstring(g_browserId);
}

// Serves the browser's requests 4 to 8 on the renderer thread.
class RenderListener : public ISyncProcessMessageListener {
public:
    void OnSyncProcessMessage(int browserId, SyncChannel* channel, HANDLE replyEvent) override {
        if (GetCurrentThreadId() != g_renderer.id) {
            g_renderer.Post([=] { OnSyncProcessMessage(browserId, channel, replyEvent); });
            return;
        }
        ServeSyncRequest(channel, replyEvent, [channel](SyncMessage& request, SyncMessageBuffer* answer) {
            std::string text;
            request.payload.ReadString(text);
            if (request.type == SYNC_MSG_HAVE_SELECTION) {
                answer->WriteByte(1);
            } else if (request.type < SYNC_MSG_GET_ELEMENT_INNER_HTML || request.type > SYNC_MSG_GET_SELECTION_TEXT ||
                       text == "silent") {
                return false;
            } else if (text == "stall") {
                HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, TestObjectName(L"sync_test_release_").c_str());
                if (release) {
                    WaitForSingleObject(release, 120000);
                    CloseHandle(release);
                }
                g_stallAnswer = true;
                answer->WriteString(std::to_string(request.type) + ":" + text);
            } else if (text == "size") {
                answer->WriteString(std::to_string(channel->GetSize()));
            } else if (text == "quit") {
                answer->WriteString("bye");
                g_quit = true;
            } else if (text.compare(0, 4, "big:") == 0) {
                answer->WriteString(std::string(static_cast<size_t>(atoi(text.c_str() + 4)), 'x'));
            } else {
                answer->WriteString(std::to_string(request.type) + ":" + text);
            }
            return true;
        });
    }
};

int g_failures = 0;

void Check(bool condition, const char* what) {
    if (!condition) {
        ++g_failures;
        fprintf(stderr, "peer check failed: %s\n", what);
    }
}

bool Request(int browserId, int type, const std::string& first, const std::string& second, const std::string& third,
             std::string* answer) {
    SyncMessageBuffer payload;
    payload.WriteString(first);
    if (type == SYNC_MSG_INVOKE_METHOD) {
        payload.WriteString(second);
        payload.WriteString(third);
    }
    SyncMessage reply;
    if (!SendSyncRequest(browserId, type, payload, &reply)) return false;
    if (answer) reply.payload.ReadString(*answer);
    return true;
}

void ServeUntilQuit(DWORD limitMs) {
    DWORD start = GetTickCount();
    while (!g_quit && GetTickCount() - start < limitMs) g_renderer.RunPending(100);
}

// Payload of 983 or 984 bytes: "o\0" "m\0" params NUL.
std::string ParamsForPayload(size_t payload) { return std::string(payload - 5, 'p'); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 100;
    const int browserPid = g_browserPid = atoi(argv[1]);
    const int browserId = g_browserId = atoi(argv[2]);
    const std::string mode = argv[3];
    RenderListener listener;
    SyncChannel* channel = nullptr;
    if (mode == "hold-late-answer") {
        SyncChannelTestHooks hooks;
        hooks.beforeAnswerCopy = [] {
            if (!g_stallAnswer.exchange(false)) return;
            HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, TestObjectName(L"sync_test_answer_held_").c_str());
            HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, TestObjectName(L"sync_test_answer_go_").c_str());
            Check(held && go && SetEvent(held) && WaitForSingleObject(go, 60000) == WAIT_OBJECT_0, "answer held");
            for (HANDLE event : {held, go})
                if (event) CloseHandle(event);
        };
        channel = SyncChannelRegistry::Add(browserId,
                                           new SyncChannel(browserId, browserPid, &listener, std::string(), hooks));
    } else {
        channel = CreateSyncChannel(browserId, browserPid, &listener);
    }
    if (!channel) return 101;
    std::string answer;

    if (mode == "nopipwyn") {
        DWORD start = GetTickCount();
        Check(!Request(browserId, SYNC_MSG_REQUIRE, "ShopObject", "", "", nullptr), "no answer without Pipwyn");
        Check(GetTickCount() - start < 2000, "no wait without Pipwyn");
    } else if (mode == "exit") {
        SyncMessageBuffer log;
        log.WriteString("ready");
        if (WriteSyncMessage(channel, SYNC_MSG_PRINT_LOG, log)) channel->NotifyAndWait();
    } else if (mode == "require") {
        const std::string text = argc > 4 ? argv[4] : "";
        Check(Request(browserId, SYNC_MSG_REQUIRE, text, "", "", &answer) && answer == "m:" + text, "require answered");
        ServeUntilQuit(60000);
        Check(g_quit, "quit received");
    } else if (mode == "die") {
        SyncMessageBuffer log;
        log.WriteString("dying");
        Check(WriteSyncMessage(channel, SYNC_MSG_PRINT_LOG, log), "turn taken");
        HANDLE holding = OpenEventW(EVENT_MODIFY_STATE, FALSE, TestObjectName(L"sync_test_holding_").c_str());
        Check(holding && SetEvent(holding), "holding announced");
        HWND owner = FindWindowExW(HWND_MESSAGE, nullptr, TestObjectName(L"SyncTestOwner_").c_str(), nullptr);
        DWORD_PTR result = 0;
        Check(owner && SendMessageTimeoutW(owner, WM_APP, 0, 0, SMTO_BLOCK, 60000, &result),
              "owner waits for the turn");
        ExitProcess(static_cast<UINT>(g_failures));  // still holding the turn
    } else if (mode == "hold") {
        Check(Request(browserId, SYNC_MSG_REQUIRE, "hold", "", "", &answer) && answer == "m:hold", "require answered");
        SyncMessageBuffer log;
        log.WriteString("holding");
        Check(WriteSyncMessage(channel, SYNC_MSG_PRINT_LOG, log), "turn taken");
        HANDLE holding = OpenEventW(EVENT_MODIFY_STATE, FALSE, TestObjectName(L"sync_test_holding_").c_str());
        Check(holding && SetEvent(holding), "holding announced");
        Sleep(120000);  // the browser side kills this process long before
    } else if (mode == "request") {
        Check(Request(browserId, SYNC_MSG_REQUIRE, "ShopObject", "", "", &answer) && answer == "m:ShopObject",
              "require answered");
        Check(!Request(browserId, SYNC_MSG_REQUIRE, "missing", "", "", nullptr), "require of a missing object");
        Check(
            Request(browserId, SYNC_MSG_INVOKE_METHOD, "o", "m", ParamsForPayload(983), &answer) && answer == "o.m#978",
            "invoke with a 983-byte payload");
        Check(channel->GetSize() == 1000, "983 bytes fit the first block");
        Check(
            Request(browserId, SYNC_MSG_INVOKE_METHOD, "o", "m", ParamsForPayload(984), &answer) && answer == "o.m#979",
            "invoke with a 984-byte payload");
        Check(channel->GetSize() == 1001, "984 bytes grow the block to 1001");
        // A log line is acknowledged and never answered; nothing is kept to read back.
        SyncMessageBuffer log;
        log.WriteString("hello");
        SyncMessage nothing;
        Check(WriteSyncMessage(channel, SYNC_MSG_PRINT_LOG, log) && channel->NotifyAndWait() &&
                  !ReadSyncMessage(channel, &nothing),
              "log line acknowledged without a reply");
        // Only now may the browser side send its requests: a read on this thread while one of them is being
        // served here would be taken for the listener's call that the renderer thread serves.
        SyncMessageBuffer checked;
        checked.WriteString("nothing read back");
        Check(WriteSyncMessage(channel, SYNC_MSG_PRINT_LOG, checked) && channel->NotifyAndWait(), "second log line");
        ServeUntilQuit(60000);
        Check(g_quit, "quit received");
    } else if (mode == "stress") {
        const int count = argc > 4 ? atoi(argv[4]) : 100;
        for (int i = 0; i < count; ++i) {
            std::string params = "r" + std::to_string(i);
            bool answered = Request(browserId, SYNC_MSG_INVOKE_METHOD, "o", "m", params, &answer);
            Check(answered, "stress request answered");
            Check(!answered || answer == "o.m#" + std::to_string(params.size()) + "#" + params,
                  "stress answer belongs to its request");
            // Vary the interleaving: sometimes the browser's requests meet this thread idle (handed
            // over by the IPC thread), sometimes waiting for its turn (served on the spot).
            if (i % 3 == 0) Sleep(1);
            g_renderer.RunPending(0);
        }
        SyncMessageBuffer done;
        done.WriteString("stress done");
        if (WriteSyncMessage(channel, SYNC_MSG_PRINT_LOG, done)) channel->NotifyAndWait();
        ServeUntilQuit(60000);
        Check(g_quit, "quit received");
    } else {
        ServeUntilQuit(60000);
        Check(g_quit, "quit received");
    }
    DestroySyncChannel(browserId);
    return g_failures;
}
