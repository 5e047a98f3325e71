// Encodings of the channel's byte buffer: exact bytes written, and reads that stop at the data's end.
#include "SyncMessageBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies exactly GetLength() bytes from the start of the data, so comparing the result checks
// length and content together.
std::vector<uint8_t> Bytes(const SyncMessageBuffer& buffer) {
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

struct WriteCase {
    const char* what;
    std::function<void(SyncMessageBuffer&)> write;
    // Expected bytes in order. An empty list makes the loop below check only for a length of 32,
    // so it can't stand for "nothing written".
    std::vector<uint8_t> bytes;
};

TEST(SyncMessageBuffer, WritesExactBytes) {
    const WriteCase cases[] = {
        {"int32 little-endian", [](SyncMessageBuffer& b) { b.WriteInt32(0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"negative int32", [](SyncMessageBuffer& b) { b.WriteInt32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"byte", [](SyncMessageBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"std::string with NUL", [](SyncMessageBuffer& b) { b.WriteString(std::string("ab")); }, {'a', 'b', 0}},
        {"empty string is the NUL alone", [](SyncMessageBuffer& b) { b.WriteString(""); }, {0}},
        {"null string is the NUL alone",
         [](SyncMessageBuffer& b) { b.WriteString(static_cast<const char*>(nullptr)); },
         {0}},
        {"UTF-8 bytes kept", [](SyncMessageBuffer& b) { b.WriteString("\xC3\xA9"); }, {0xC3, 0xA9, 0}},
        {"raw bytes, none for count 0",
         [](SyncMessageBuffer& b) {
             // The count decides, not the literal's end: 'z' is left out and no NUL is added.
             b.WriteBytes("xyz", 2);
             b.WriteBytes("q", 0);
         },
         {'x', 'y'}},
        {"sync notice is 32 bytes",
         [](SyncMessageBuffer& b) {
             // 4 bytes for the integer, 27 for the characters and 1 for the NUL make 32.
             b.WriteInt32(3);
             b.WriteString("cef.JsBridgeSyncMessageName");
         },
         {}},
    };
    for (const WriteCase& c : cases) {
        // A fresh buffer for each case, so bytes of one case never add to the next.
        SyncMessageBuffer buffer;
        c.write(buffer);
        if (c.bytes.empty())
            EXPECT_EQ(buffer.GetLength(), 32u) << c.what;
        else
            EXPECT_EQ(Bytes(buffer), c.bytes) << c.what;
    }
}

TEST(SyncMessageBuffer, ReadsBackAndFailsWithoutMovingAtTheEnd) {
    SyncMessageBuffer buffer;
    // The writes take 4 + 6 + 1 + 1 + 3 = 15 bytes, and the reads below must follow the same order
    // and types.
    buffer.WriteInt32(-7);
    buffer.WriteString("first");
    buffer.WriteString("");
    buffer.WriteByte(200);
    buffer.WriteBytes("tai", 3);  // no NUL: read up to the end

    int32_t number = 0;
    uint8_t byte = 0;
    std::string text;
    ASSERT_TRUE(buffer.ReadInt32(number));
    EXPECT_EQ(number, -7);
    buffer.ReadString(text);
    EXPECT_EQ(text, "first");
    // The empty string still uses up its NUL; if it didn't, the ReadByte below would get 0 instead
    // of 200.
    buffer.ReadString(text);
    EXPECT_EQ(text, "");
    ASSERT_TRUE(buffer.ReadByte(byte));
    EXPECT_EQ(byte, 200);
    EXPECT_FALSE(buffer.ReadInt32(number));  // only 3 bytes remain
    // Gets all of "tai" only because the failed integer read consumed none of the 3 bytes.
    buffer.ReadString(text);
    EXPECT_EQ(text, "tai");
    EXPECT_EQ(buffer.GetRemaining(), 0u);
    const uint32_t end = buffer.GetReadPosition();
    EXPECT_FALSE(buffer.ReadByte(byte));
    EXPECT_FALSE(buffer.ReadInt32(number));
    // text still holds "tai" here, so the empty result shows that a read at the end clears its
    // output.
    buffer.ReadString(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(buffer.GetReadPosition(), end);
}

TEST(SyncMessageBuffer, ShortIntegerReadLeavesPositionForByteReads) {
    SyncMessageBuffer buffer;
    buffer.WriteBytes("\x01\x02\x03", 3);
    int32_t number = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(buffer.ReadInt32(number));
    EXPECT_EQ(buffer.GetReadPosition(), 0u);
    // Yields the first byte, 1, which a partly consuming integer read would have skipped.
    ASSERT_TRUE(buffer.ReadByte(byte));
    EXPECT_EQ(byte, 1);
}

}  // namespace
