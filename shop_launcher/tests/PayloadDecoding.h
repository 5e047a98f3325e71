// Test helpers: the shop server's view of "encryptstr" (form-URL decoding, base64 decoding, JSON) and an
// HMAC-SHA-256 computed by the system's own crypto library, independent of the launcher's code.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>

namespace morlet_test {

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Form-URL decoding; returns false on a malformed escape.
inline bool UrlDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size()) return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

// Strict base64 decoding (length a multiple of 4, padding only at the end).
inline bool Base64Decode(const std::string& text, std::string& out) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    if (text.size() % 4 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned group = 0;
        int padding = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            unsigned value = 0;
            if (c == '=') {
                if (i + 4 != text.size() || j < 2) return false;
                ++padding;
            } else {
                if (padding > 0) return false;
                const size_t at = alphabet.find(c);
                if (at == std::string::npos) return false;
                value = unsigned(at);
            }
            group = (group << 6) | value;
        }
        out += char((group >> 16) & 0xFF);
        if (padding < 2) out += char((group >> 8) & 0xFF);
        if (padding < 1) out += char(group & 0xFF);
    }
    return true;
}

// encryptstr -> UTF-8 JSON text; empty on any decoding failure.
inline std::string DecodeEncryptstr(const std::string& encryptstr) {
    std::string base64;
    std::string json;
    if (!UrlDecode(encryptstr, base64) || !Base64Decode(base64, json)) return std::string();
    return json;
}

inline bool ParseJson(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    builder["strictRoot"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// HMAC-SHA-256 by Windows' CNG; empty when the system cannot compute it.
inline std::string SystemHmacSha256(const std::string& message, const std::string& key) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return std::string();
    std::string mac;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // A zero-length secret still needs a valid pointer.
    UCHAR emptyKey = 0;
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0,
                         key.empty() ? &emptyKey : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                         ULONG(key.size()), 0) == 0) {
        UCHAR digest[32];
        if (BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())), ULONG(message.size()),
                           0) == 0 &&
            BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0)
            mac.assign(reinterpret_cast<const char*>(digest), sizeof(digest));
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return mac;
}

}  // namespace morlet_test
