/*
 * Keeps one process-wide table of client handlers by browser id, plus a count of browser creations
 * still under way, both behind a single mutex. The table holds bare pointers, so a look-up must
 * win a reference before it hands a handler out.
 */
#include "ClientHandlerRegistry.h"

#include <map>
#include <mutex>

#include "ClientHandler.h"

namespace {
struct Registry {
    std::mutex lock;
    std::map<int, ClientHandler*> handlers;
    size_t creationsPending = 0;
};
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
}  // namespace

void ClientHandlerRegistry::Register(int browserId, ClientHandler* handler) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.handlers[browserId] = handler;
}

bool ClientHandlerRegistry::Unregister(ClientHandler* handler) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.handlers.begin(); it != registry.handlers.end(); ++it) {
        // Compares pointers, not ids: a handler entered under 3 and 7 loses only 3 here, and 7
        // needs a second call.
        if (it->second == handler) {
            registry.handlers.erase(it);
            return true;
        }
    }
    return false;
}

CefRefPtr<ClientHandler> ClientHandlerRegistry::Find(int browserId) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.handlers.find(browserId);
    // The entry owns nothing, so its handler may already be on its way out; a refused reference
    // counts as not found.
    if (it == registry.handlers.end() || !it->second || !it->second->AddRefIfAlive()) return nullptr;
    CefRefPtr<ClientHandler> handler(it->second);  // takes a second reference
    // Cannot be the last reference, since the smart pointer holds one, so no handler is destroyed
    // under the lock.
    it->second->Release();                         // drop the one AddRefIfAlive took
    return handler;
}

std::vector<CefRefPtr<ClientHandler>> ClientHandlerRegistry::All() {
    Registry& registry = TheRegistry();
    // Declared before the guard, so if push_back throws, the lock is let go before the collected
    // references are dropped.
    std::vector<CefRefPtr<ClientHandler>> all;
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto& entry : registry.handlers) {
        if (!entry.second || !entry.second->AddRefIfAlive()) continue;
        all.push_back(entry.second);
        entry.second->Release();
    }
    return all;
}

size_t ClientHandlerRegistry::Count() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.handlers.size();
}

void ClientHandlerRegistry::CreationStarted() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    ++registry.creationsPending;
}

void ClientHandlerRegistry::CreationEnded() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // The count is unsigned: an unmatched end at 0 would otherwise wrap to a huge number.
    if (registry.creationsPending > 0) --registry.creationsPending;
}

size_t ClientHandlerRegistry::CreationsPending() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.creationsPending;
}
