#pragma once

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.0 server on 127.0.0.1 with a port chosen by the system. It serves pages registered by
// path (query ignored) and remembers every request line. Owned by one test or benchmark; its own thread
// accepts and answers one connection at a time.
class LoopbackWebServer {
public:
    LoopbackWebServer();
    ~LoopbackWebServer();
    LoopbackWebServer(const LoopbackWebServer&) = delete;
    LoopbackWebServer& operator=(const LoopbackWebServer&) = delete;

    // Starts listening; false when no socket could be bound.
    bool Start();
    void Stop();
    unsigned short Port() const { return m_port; }

    // Serves `body` for the path (for example "/index.html"); other paths get 404.
    void AddPage(const std::string& path, const std::string& body, const std::string& contentType = "text/html");
    // From HoldAnswers until ReleaseAnswers (or Stop), requests are recorded but not answered: a test
    // looks at the programs while they wait for their page.
    void HoldAnswers();
    void ReleaseAnswers();
    // Answers the requests held so far and keeps holding the ones that come later.
    void AnswerHeld();
    // Every request line ("GET /x?y HTTP/1.1") received so far.
    std::vector<std::string> Requests() const;
    // Waits (bounded) until a request line contains `text`; returns that line or empty text.
    std::string WaitForRequest(const std::string& text, unsigned timeoutMs) const;

private:
    void AcceptLoop();
    void Answer(SOCKET client);

    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::map<std::string, std::pair<std::string, std::string>> m_pages;
    std::vector<std::string> m_requests;
    bool m_holding = false;
    size_t m_answerable = 0;  // requests [0, m_answerable) are answered even while holding
    std::condition_variable m_released;
    bool m_wsaStarted = false;
};
