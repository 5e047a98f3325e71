// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104) of the launcher's payload signature.
// Plain value types: any thread may use its own contexts; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morlet {

constexpr size_t kSha256DigestSize = 32;
constexpr size_t kSha256BlockSize = 64;

// Streaming SHA-256 state; owned by its caller, used on one thread at a time.
// The length is counted in 32 bits (messages below 2^29 bytes hash as the standard says).
class Sha256Context {
public:
    Sha256Context() { Init(); }
    ~Sha256Context();

    void Init();
    void Update(const void* data, size_t size);
    // Writes the 32 digest bytes; the context must be re-initialised before further use.
    void Final(uint8_t digest[kSha256DigestSize]);

private:
    void Compress(const uint8_t* block);

    uint32_t m_totalLength = 0;  // bytes already compressed
    uint32_t m_bufferedLength = 0;
    uint8_t m_block[2 * kSha256BlockSize] = {};
    uint32_t m_hash[8] = {};
};

// One-shot SHA-256 of a byte range: the 32 raw digest bytes.
std::string Sha256(const void* data, size_t size);

// HMAC-SHA-256 state: inner and outer hashes keyed once, reusable for several messages.
// Owned by its caller, used on one thread at a time; the key pads are wiped on destruction.
class HmacSha256Context {
public:
    explicit HmacSha256Context(const std::string& key);
    ~HmacSha256Context();
    HmacSha256Context(const HmacSha256Context&) = delete;
    HmacSha256Context& operator=(const HmacSha256Context&) = delete;

    void Update(const void* data, size_t size);
    // The 32 raw bytes of the MAC; the context is reset to the keyed state afterwards.
    std::string Final();

private:
    Sha256Context m_inner;
    Sha256Context m_outer;
    Sha256Context m_innerKeyed;
    Sha256Context m_outerKeyed;
    uint8_t m_innerPad[kSha256BlockSize] = {};
    uint8_t m_outerPad[kSha256BlockSize] = {};
};

// HMAC-SHA-256 of message under key: the 32 raw bytes.
std::string HmacSha256(const std::string& message, const std::string& key);

// Overwrites memory in a way the optimiser keeps (used for key material).
void WipeMemory(void* data, size_t size);

}  // namespace morlet
