/*
 * Runs a small web server on one background thread that takes turns waiting for a connection and
 * answering it. The caller's thread and the server thread share the pages, the request log and the
 * hold state under one mutex, and a condition variable wakes an answer that is being held. Pages
 * can be added before or after the start, because the lookup happens only when a request is
 * answered. Stopping wakes a held answer and joins the thread before the listening socket is
 * closed.
 */
#include "LoopbackWebServer.h"

#include <ws2tcpip.h>

#include <chrono>

LoopbackWebServer::LoopbackWebServer() {
    WSADATA data;
    m_wsaStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

LoopbackWebServer::~LoopbackWebServer() {
    Stop();
    if (m_wsaStarted) WSACleanup();
}

bool LoopbackWebServer::Start() {
    if (!m_wsaStarted) return false;
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back the one it chose.
    address.sin_port = 0;
    int length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { AcceptLoop(); });
    return true;
}

void LoopbackWebServer::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that a held answer cannot check its condition, miss this change
        // and then sleep through the notification.
        m_stopping = true;
    }
    m_released.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    m_listener = INVALID_SOCKET;
}

void LoopbackWebServer::AddPage(const std::string& path, const std::string& body, const std::string& contentType) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pages[path] = {body, contentType};
}

void LoopbackWebServer::HoldAnswers() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_holding = true;
}

void LoopbackWebServer::ReleaseAnswers() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holding = false;
    }
    m_released.notify_all();
}

void LoopbackWebServer::AnswerHeld() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With two requests logged this becomes 2, so indexes 0 and 1 pass the wait in Answer
        // while index 2 is held.
        m_answerable = m_requests.size();
    }
    m_released.notify_all();
}

std::vector<std::string> LoopbackWebServer::Requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::string LoopbackWebServer::WaitForRequest(const std::string& text, unsigned timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The log is checked at least once, even with a timeout of 0, and the oldest matching line
    // wins.
    do {
        for (const std::string& line : Requests())
            if (line.find(text) != std::string::npos) return line;
        Sleep(20);
    } while (std::chrono::steady_clock::now() < end);
    return std::string();
}

void LoopbackWebServer::AcceptLoop() {
    try {
        while (!m_stopping) {
            // Wake up now and then to see whether the server is stopping.
            fd_set readable;
            // select overwrites the set, so it is rebuilt on each pass.
            FD_ZERO(&readable);
            FD_SET(m_listener, &readable);
            timeval wait{0, 100 * 1000};
            if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
            SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            Answer(client);
            closesocket(client);
        }
    } catch (...) {
    }
}

void LoopbackWebServer::Answer(SOCKET client) {
    DWORD timeout = 5000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string request;
    char buffer[4096];
    // A closed connection, an error or a receive timeout also ends the reading; whatever arrived
    // is still logged and answered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, n);
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const size_t pathStart = line.find(' ');
    // For "GET /sync.html?sign=1 HTTP/1.1" the space is at 3 and the "?" at 14, giving the 10
    // characters of "/sync.html".
    const size_t pathEnd = line.find_first_of(" ?", pathStart + 1);
    const std::string path =
        pathStart == std::string::npos ? std::string() : line.substr(pathStart + 1, pathEnd - pathStart - 1);

    std::string body, type, status = "200 OK";
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Logged before the wait, so a test can see a request that is still being held.
        m_requests.push_back(line);
        const size_t index = m_requests.size() - 1;
        // Waiting gives up the mutex, so other threads can read the log or add pages meanwhile.
        m_released.wait(guard, [this, index] { return !m_holding || m_stopping || index < m_answerable; });
        auto page = m_pages.find(path);
        if (page != m_pages.end()) {
            body = page->second.first;
            type = page->second.second;
        } else {
            status = "404 Not Found";
            type = "text/plain";
            body = "not found";
        }
    }
    std::string reply = "HTTP/1.0 " + status + "\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    // send may take only part of the reply, so the rest is offered again.
    while (sent < reply.size()) {
        int n = send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
        if (n <= 0) break;
        sent += n;
    }
}
