// Growable byte buffer of sync-channel payloads and pipe notices: 32-bit little-endian integers,
// NUL-terminated strings and raw bytes. Used by one thread at a time; owned by its creator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SyncMessageBuffer {
public:
    static const uint32_t kReserved = 1000;

    SyncMessageBuffer();

    void WriteInt32(int32_t value);
    void WriteByte(uint8_t value);
    void WriteBytes(const void* data, uint32_t count);
    // The string's bytes followed by one NUL; NULL or "" writes the NUL alone.
    void WriteString(const std::string& value);
    void WriteString(const char* value);

    // Read at the read position and advance; false (position unchanged) when too few bytes remain.
    bool ReadInt32(int32_t& value);
    bool ReadByte(uint8_t& value);
    // Bytes up to the next NUL (consumed, not stored) or the end; empty when nothing remains.
    void ReadString(std::string& value);

    const uint8_t* GetData() const { return m_data.data(); }
    uint32_t GetLength() const { return static_cast<uint32_t>(m_data.size()); }
    uint32_t GetReadPosition() const { return m_readPos; }
    uint32_t GetRemaining() const { return GetLength() - m_readPos; }
    // Empties the buffer: length 0, read position 0.
    void Clear();
    void Swap(SyncMessageBuffer& other);

private:
    std::vector<uint8_t> m_data;
    uint32_t m_readPos;
};
