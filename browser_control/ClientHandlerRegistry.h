#pragma once

#include <vector>

#include "include/cef_base.h"

class ClientHandler;

// Process-wide map browser id -> client handler (not owning). Changed on the runtime's UI thread, read on
// any thread; every operation takes the registry's lock for that one map operation only.
class ClientHandlerRegistry {
public:
    // Enters the handler under the id (an entry with the same id is replaced).
    static void Register(int browserId, ClientHandler* handler);
    // Removes the first entry, in id order, that holds the handler. True when one was removed.
    static bool Unregister(ClientHandler* handler);
    // The handler registered under the id, with a reference held for the caller; null when none.
    static CefRefPtr<ClientHandler> Find(int browserId);
    // Every registered handler, each with a reference.
    static std::vector<CefRefPtr<ClientHandler>> All();
    static size_t Count();

    // Browsers asked of the runtime and not yet reported created: shut-down waits for them as well.
    static void CreationStarted();
    static void CreationEnded();
    static size_t CreationsPending();
};
