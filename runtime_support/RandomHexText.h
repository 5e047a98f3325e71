// Random text from the system's random source: the secret part of the sync channels' names, the token of a render
// process. Header only (the program links advapi32). Any thread.
#pragma once

#include <windows.h>

#include <ntsecapi.h>

#include <string>
#include <vector>

// bytes random bytes as 2 * bytes lower-case hexadecimal digits; empty when the system gives no random bytes.
inline std::string RandomHexText(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (bytes == 0 || !RtlGenRandom(random.data(), static_cast<ULONG>(bytes))) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes);
    for (unsigned char byte : random) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}
