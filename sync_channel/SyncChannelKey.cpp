/*
 * Makes this process's key once, on first call, and checks the form of a key received from
 * elsewhere.
 */
#include "SyncChannelKey.h"

#include "runtime_support/RandomHexText.h"

namespace {

const size_t kKeyBytes = 16;

}  // namespace

const std::string& BrowserProcessChannelKey() {
    static const std::string key = RandomHexText(kKeyBytes);
    return key;
}

bool IsWellFormedChannelKey(const std::string& key) {
    // Two digits per byte, so 16 bytes need 32; an empty key fails here.
    if (key.size() != kKeyBytes * 2) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
