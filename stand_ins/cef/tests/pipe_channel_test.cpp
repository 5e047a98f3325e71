// The runtime's process pipe as both processes use it: the browser side writes from several threads while
// its reader thread reads, the render side answers from its reader thread, and a close ends a blocked write.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libcef/common/pipe_channel.h"

namespace {

using cef_stand_in::PipeChannel;

const DWORD kWaitMs = 20000;

std::wstring UniquePipeName(const wchar_t* tag) {
    return std::wstring(L"\\\\.\\pipe\\cef_pipe_channel_test_") + tag + L"_" + std::to_wstring(GetCurrentProcessId());
}

// A connected pair of endpoints in this process: server plays the browser side, client the render side.
struct ChannelPair {
    std::unique_ptr<PipeChannel> server, client;
    explicit ChannelPair(const wchar_t* tag) {
        const std::wstring name = UniquePipeName(tag);
        server = PipeChannel::CreateServer(name);
        if (!server) return;
        std::thread connect([&] { client = PipeChannel::Connect(name, GetCurrentProcessId(), kWaitMs); });
        const bool connected = server->WaitForClient(nullptr, GetCurrentProcessId(), kWaitMs);
        connect.join();
        if (!connected) client.reset();
    }
    bool Connected() const { return server && client; }
};

// Message `seq` of writer `writer`: sizes from a few bytes to well past the pipe's 64 KiB buffer, so that
// writes go pending and a message arrives in several reads.
std::string MessageOf(int writer, int seq) {
    const std::string head = std::to_string(writer) + ":" + std::to_string(seq) + ":";
    const size_t body = static_cast<size_t>(seq * 7919) % 150000;
    return head + std::string(body, static_cast<char>('a' + (writer * 31 + seq) % 26));
}

// Collects what one endpoint reads; signals `done` after `expected` messages or when the pipe closes.
class Inbox {
public:
    explicit Inbox(size_t expected) : m_expected(expected), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Inbox() { CloseHandle(m_done); }
    void Add(uint32_t type, const std::string& payload) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back({type, payload});
        if (m_messages.size() == m_expected) SetEvent(m_done);
    }
    void Closed() { SetEvent(m_done); }
    bool Wait() const { return WaitForSingleObject(m_done, kWaitMs) == WAIT_OBJECT_0; }
    std::vector<std::pair<uint32_t, std::string>> Messages() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }

private:
    const size_t m_expected;
    HANDLE m_done;
    std::mutex m_lock;
    std::vector<std::pair<uint32_t, std::string>> m_messages;
};

// Every message whole and each writer's messages in the order written (the type carries the writer).
void ExpectWholeAndInOrder(const std::vector<std::pair<uint32_t, std::string>>& messages, int writers, int perWriter) {
    ASSERT_EQ(static_cast<size_t>(writers * perWriter), messages.size());
    std::vector<int> next(static_cast<size_t>(writers), 0);
    for (const auto& message : messages) {
        const int writer = static_cast<int>(message.first);
        ASSERT_GE(writer, 0);
        ASSERT_LT(writer, writers);
        const int seq = next[static_cast<size_t>(writer)]++;
        ASSERT_EQ(MessageOf(writer, seq), message.second) << "writer " << writer << " message " << seq;
    }
}

TEST(RuntimePipeChannelTest, WritersOnSeveralThreadsAndTheReaderShareOneEndpointBothWays) {
    const int kWriters = 3, kPerWriter = 60;
    ChannelPair pair(L"duplex");
    ASSERT_TRUE(pair.Connected());
    const size_t total = static_cast<size_t>(kWriters * kPerWriter);
    // The render side echoes every message from its reader thread, while the browser side's writers go on:
    // each endpoint reads and writes at the same time, on different threads.
    Inbox echoed(total), received(total);
    PipeChannel* client = pair.client.get();
    client->StartReading(
        [&](uint32_t type, const std::string& payload) {
            received.Add(type, payload);
            client->Send(type, payload);
        },
        [&] { received.Closed(); });
    pair.server->StartReading([&](uint32_t type, const std::string& payload) { echoed.Add(type, payload); },
                              [&] { echoed.Closed(); });
    std::atomic<int> failedSends(0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int seq = 0; seq < kPerWriter; ++seq)
                if (!pair.server->Send(static_cast<uint32_t>(w), MessageOf(w, seq))) ++failedSends;
        });
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(0, failedSends.load());
    ASSERT_TRUE(received.Wait()) << "the render side did not read every message in time";
    ASSERT_TRUE(echoed.Wait()) << "the echoes did not all come back in time";
    ExpectWholeAndInOrder(received.Messages(), kWriters, kPerWriter);
    ExpectWholeAndInOrder(echoed.Messages(), kWriters, kPerWriter);
    pair.client->Close();
    pair.server->Close();
}

TEST(RuntimePipeChannelTest, CloseEndsAWriteTheOtherSideDoesNotReadAndLaterOnesFail) {
    ChannelPair pair(L"blocked");
    ASSERT_TRUE(pair.Connected());
    // Nobody reads on the client: a message past the pipe's buffer stays pending until the close.
    HANDLE sendDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool sent = true;
    std::thread writer([&] {
        sent = pair.server->Send(1, std::string(1024 * 1024, 'x'));
        SetEvent(sendDone);
    });
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sendDone, 200)) << "the write did not block";
    pair.server->Close();
    const bool ended = WaitForSingleObject(sendDone, kWaitMs) == WAIT_OBJECT_0;
    if (!ended) pair.client->Close();  // lets the writer end, so that the failure is reported, not a hang
    writer.join();
    CloseHandle(sendDone);
    EXPECT_TRUE(ended) << "Close did not end the blocked write";
    EXPECT_FALSE(sent);
    EXPECT_FALSE(pair.server->Send(2, "after close"));
    pair.client->Close();
}

}  // namespace
