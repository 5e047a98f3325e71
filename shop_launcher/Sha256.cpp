/*
 * Computes SHA-256 digests and HMAC-SHA-256 codes over data given in pieces of any size.
 * Sha256Context collects input in m_block, runs Compress on each full block, and pads the
 * remainder in Final. HmacSha256Context feeds the two key pads into an inner and an outer context
 * once and keeps copies of that state, from which its Final restores both for the next message. A
 * plain Sha256Context has no such reset and needs Init before it is used again after Final.
 * Results are raw bytes, not hex.
 */
#include "Sha256.h"

#include <cstring>

namespace morlet {
namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31, as a shift by 32 is undefined; the callers use constants from 2 to
// 25.
inline uint32_t RotateRight(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Works byte by byte, so neither the host's byte order nor alignment matters: 61 62 63 80 (hex)
// loads as 0x61626380.
inline uint32_t LoadBigEndian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBigEndian(uint32_t v, uint8_t* p) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

// The volatile pointer keeps the compiler from dropping these writes, as it may do with a memset
// on memory about to go out of use.
void WipeMemory(void* data, size_t size) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (size--) *p++ = 0;
}

Sha256Context::~Sha256Context() {
    WipeMemory(m_block, sizeof(m_block));
    WipeMemory(m_hash, sizeof(m_hash));
}

// m_block needs no clearing: Update overwrites it from the start, and Final zeroes what lies
// behind the buffered bytes.
void Sha256Context::Init() {
    m_totalLength = 0;
    m_bufferedLength = 0;
    std::memcpy(m_hash, kInitialHash, sizeof(m_hash));
}

void Sha256Context::Compress(const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
    // Each word depends on those 2, 7, 15 and 16 places back, so they are filled in rising order:
    // w[16] comes from w[0], w[1], w[9] and w[14]. Sums wrap at 32 bits, as the algorithm
    // requires.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_hash[0], b = m_hash[1], c = m_hash[2], d = m_hash[3];
    uint32_t e = m_hash[4], f = m_hash[5], g = m_hash[6], h = m_hash[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        // Takes the bit of f where e has a 1 and the bit of g where it has a 0.
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choose + kRoundConstants[i] + w[i];
        const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        // The shift runs from h down to a so that each old value is copied before it is
        // overwritten; t1 and t2 were computed from the old values above.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous hash, not replacing it, chains the blocks together.
    m_hash[0] += a;
    m_hash[1] += b;
    m_hash[2] += c;
    m_hash[3] += d;
    m_hash[4] += e;
    m_hash[5] += f;
    m_hash[6] += g;
    m_hash[7] += h;
    // The schedule begins with a plain copy of the block, which for HMAC can be key material.
    WipeMemory(w, sizeof(w));
}

void Sha256Context::Update(const void* data, size_t size) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // At least 1, because a full buffer is emptied below before the loop goes on. From an
        // empty buffer, 100 bytes compress one block of 64 and leave 36 waiting.
        const size_t room = kSha256BlockSize - m_bufferedLength;
        const size_t take = size < room ? size : room;
        std::memcpy(m_block + m_bufferedLength, in, take);
        m_bufferedLength += uint32_t(take);
        in += take;
        size -= take;
        if (m_bufferedLength == kSha256BlockSize) {
            Compress(m_block);
            m_totalLength += uint32_t(kSha256BlockSize);
            m_bufferedLength = 0;
        }
    }
}

void Sha256Context::Final(uint8_t digest[kSha256DigestSize]) {
    // The 0x80 marker and the 8-byte length need 9 bytes: 55 buffered bytes just fit into one
    // block, 56 need a second. m_block must therefore have room for two.
    const uint32_t blocks = m_bufferedLength > 55 ? 2 : 1;
    const uint32_t paddedLength = blocks * kSha256BlockSize;
    // m_totalLength counts compressed bytes only, so the buffered ones are added. For "abc" this
    // is 24, stored as 0x18 in the block's last byte.
    const uint32_t bitLength = (m_totalLength + m_bufferedLength) << 3;

    std::memset(m_block + m_bufferedLength, 0, paddedLength - m_bufferedLength);
    m_block[m_bufferedLength] = 0x80;
    // The high four bytes of the 64-bit length field stay zero.
    StoreBigEndian(bitLength, m_block + paddedLength - 4);
    for (uint32_t i = 0; i < blocks; ++i) Compress(m_block + i * kSha256BlockSize);

    for (int i = 0; i < 8; ++i) StoreBigEndian(m_hash[i], digest + 4 * i);
}

std::string Sha256(const void* data, size_t size) {
    Sha256Context context;
    context.Update(data, size);
    uint8_t digest[kSha256DigestSize];
    context.Final(digest);
    // The length is passed because a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

HmacSha256Context::HmacSha256Context(const std::string& key) {
    uint8_t paddedKey[kSha256BlockSize] = {};
    // A key longer than a block is replaced by its 32-byte digest; one of exactly 64 bytes is used
    // as it is. Zeros fill the rest.
    if (key.size() > kSha256BlockSize) {
        Sha256Context keyHash;
        keyHash.Update(key.data(), key.size());
        keyHash.Final(paddedKey);
    } else {
        std::memcpy(paddedKey, key.data(), key.size());
    }
    for (size_t i = 0; i < kSha256BlockSize; ++i) {
        m_innerPad[i] = uint8_t(paddedKey[i] ^ 0x36);
        m_outerPad[i] = uint8_t(paddedKey[i] ^ 0x5C);
    }
    WipeMemory(paddedKey, sizeof(paddedKey));

    m_inner.Update(m_innerPad, sizeof(m_innerPad));
    m_outer.Update(m_outerPad, sizeof(m_outerPad));
    // The pads fill a whole block, so they are already compressed and the copies hold finished
    // keyed states.
    m_innerKeyed = m_inner;
    m_outerKeyed = m_outer;
}

HmacSha256Context::~HmacSha256Context() {
    WipeMemory(m_innerPad, sizeof(m_innerPad));
    WipeMemory(m_outerPad, sizeof(m_outerPad));
}

void HmacSha256Context::Update(const void* data, size_t size) { m_inner.Update(data, size); }

std::string HmacSha256Context::Final() {
    uint8_t innerDigest[kSha256DigestSize];
    m_inner.Final(innerDigest);
    m_outer.Update(innerDigest, sizeof(innerDigest));
    uint8_t mac[kSha256DigestSize];
    m_outer.Final(mac);
    // Back to the keyed states, so the next Update starts a new message under the same key.
    m_inner = m_innerKeyed;
    m_outer = m_outerKeyed;
    return std::string(reinterpret_cast<const char*>(mac), sizeof(mac));
}

std::string HmacSha256(const std::string& message, const std::string& key) {
    HmacSha256Context context(key);
    context.Update(message.data(), message.size());
    return context.Final();
}

}  // namespace morlet
