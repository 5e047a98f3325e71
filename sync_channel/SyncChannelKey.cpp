#include "SyncChannelKey.h"

#include <windows.h>

#include <ntsecapi.h>

namespace {

const size_t kKeyBytes = 16;

std::string MakeKey() {
    unsigned char bytes[kKeyBytes];
    if (!RtlGenRandom(bytes, sizeof(bytes))) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char byte : bytes) {
        key += kDigits[byte >> 4];
        key += kDigits[byte & 15];
    }
    return key;
}

}  // namespace

const std::string& BrowserProcessChannelKey() {
    static const std::string key = MakeKey();
    return key;
}

bool IsWellFormedChannelKey(const std::string& key) {
    if (key.size() != kKeyBytes * 2) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
