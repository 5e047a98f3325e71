/*
 * Appends values to the end of one byte vector and reads them back in order from a separate read
 * position. Nothing in the bytes records types or counts, so the reader must ask for the same
 * sequence the writer produced. Writes leave the read position alone.
 */
#include "SyncMessageBuffer.h"

#include <cstring>

SyncMessageBuffer::SyncMessageBuffer() : m_readPos(0) { m_data.reserve(kReserved); }

void SyncMessageBuffer::WriteInt32(int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    // Shifting fixes the byte order whatever the host's: 258 (0x102) is stored as 02 01 00 00.
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    m_data.insert(m_data.end(), bytes, bytes + 4);
}

void SyncMessageBuffer::WriteByte(uint8_t value) { m_data.push_back(value); }

void SyncMessageBuffer::WriteBytes(const void* data, uint32_t count) {
    if (!data || count == 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), bytes, bytes + count);
}

void SyncMessageBuffer::WriteString(const std::string& value) {
    // A NUL inside the value is copied too; ReadString would stop there and leave the rest for the
    // next read.
    m_data.insert(m_data.end(), value.begin(), value.end());
    m_data.push_back(0);
}

void SyncMessageBuffer::WriteString(const char* value) {
    if (value) m_data.insert(m_data.end(), value, value + strlen(value));
    m_data.push_back(0);
}

bool SyncMessageBuffer::ReadInt32(int32_t& value) {
    if (GetRemaining() < 4) return false;
    const uint8_t* p = m_data.data() + m_readPos;
    // Widened to unsigned first, since a p[3] of 128 or more shifted as int would run into the
    // sign bit.
    value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    m_readPos += 4;
    return true;
}

bool SyncMessageBuffer::ReadByte(uint8_t& value) {
    if (GetRemaining() < 1) return false;
    value = m_data[m_readPos++];
    return true;
}

void SyncMessageBuffer::ReadString(std::string& value) {
    value.clear();
    uint32_t end = m_readPos;
    const uint32_t length = GetLength();
    while (end < length && m_data[end] != 0) ++end;
    value.assign(reinterpret_cast<const char*>(m_data.data()) + m_readPos, end - m_readPos);
    // Steps over the NUL only if one was found: "ab" with its NUL read from 0 leaves position 3,
    // without it 2, so GetRemaining never wraps below zero.
    m_readPos = end < length ? end + 1 : end;
}

void SyncMessageBuffer::Clear() {
    m_data.clear();
    m_readPos = 0;
}

void SyncMessageBuffer::Swap(SyncMessageBuffer& other) {
    m_data.swap(other.m_data);
    std::swap(m_readPos, other.m_readPos);
}
