// Published test vectors for the launcher's encoders and digests.
#include "Sha256.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace morlet {
namespace {

// Checks the hash, HMAC, base64, URL and character set functions against fixed expected results.
// Digests are raw bytes, so they pass through ToHex before being compared with the hex text in the
// tables. Hashes are computed both in one call and piece by piece, because the streaming context
// has to buffer partial blocks and still reach the same digest. Further tests cover the reuse of a
// context and null or empty input.
std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a negative char would give a negative index into kDigits. The
    // byte 0xBA gives "ba".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

// Reads two digits per byte and ignores an odd one at the end. Text that is not hex makes
// std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The last piece is shortened to what is left, and an empty message goes straight to Final without
// an Update. pieceSize must not be 0, or the loop would never advance.
std::string HashInPieces(const std::string& message, size_t pieceSize) {
    Sha256Context context;
    for (size_t i = 0; i < message.size(); i += pieceSize)
        context.Update(message.data() + i, std::min(pieceSize, message.size() - i));
    unsigned char digest[kSha256DigestSize];
    context.Final(digest);
    return ToHex(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

struct DigestCase {
    std::string message;
    const char* digest;
};

// With the 0x80 byte and the 8-byte length, 56 bytes need 65, one more than a block holds, so the
// padding spills into a second block. Must stay above kDigestCases, which copies it during
// initialization.
const std::string kTwoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes

const DigestCase kDigestCases[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {kTwoBlockMessage, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(MorletSha256, PublishedExamplesOneShotAndInPieces) {
    for (const DigestCase& c : kDigestCases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        EXPECT_EQ(ToHex(Sha256(c.message.data(), c.message.size())), c.digest);
        // Pieces of 1 byte feed a, b and c separately; 7 and 63 bytes straddle block boundaries.
        for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(1000)}) {
            // Leaves out the 1-byte and 7-byte pieces for the million-character message, which
            // would take many calls and add little; 63, 64 and 1000 still run.
            if (c.message.size() > 100000 && piece < 63) continue;
            SCOPED_TRACE(piece);
            EXPECT_EQ(HashInPieces(c.message, piece), c.digest);
        }
    }
}

TEST(MorletSha256, ContextRestartsAfterInit) {
    Sha256Context context;
    context.Update("junk", 4);
    unsigned char digest[kSha256DigestSize];
    context.Final(digest);
    // Clears what "junk" left behind. The digest below matches that of "abc" alone only if no
    // earlier state remains.
    context.Init();
    context.Update("abc", 3);
    context.Final(digest);
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(digest), 32)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every message length around the padding boundaries (55/56 bytes: one or two final blocks) must agree
// between one-shot and byte-wise hashing, and distinct lengths must give distinct digests.
TEST(MorletSha256, PaddingBoundariesAgreeAcrossFeeding) {
    std::string previous;
    // The range crosses the padding boundary twice, at 55/56 and one block later at 119/120, as
    // well as the full blocks at 64 and 128.
    for (size_t length = 50; length <= 130; ++length) {
        const std::string message(length, 'q');
        const std::string oneShot = ToHex(Sha256(message.data(), message.size()));
        EXPECT_EQ(HashInPieces(message, 1), oneShot) << length;
        // Compares neighbouring lengths only, which is enough to notice a final byte that was
        // dropped.
        EXPECT_NE(oneShot, previous) << length;
        previous = oneShot;
    }
}

struct HmacCase {
    std::string key;
    std::string data;
    const char* mac;  // may be a prefix (truncated case)
};

const HmacCase kRfc4231Cases[] = {
    {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
    {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {std::string(131, '\xaa'),
     "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
     "hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

TEST(MorletHmacSha256, Rfc4231Cases) {
    int number = 1;
    for (const HmacCase& c : kRfc4231Cases) {
        SCOPED_TRACE(number++);
        // The data comes first and the key second; swapping them still compiles, as both are
        // strings.
        const std::string mac = HmacSha256(c.data, c.key);
        ASSERT_EQ(mac.size(), 32u);
        const std::string expected = c.mac;
        // Cuts the result to the length of the expected text. The truncated case lists 32 hex
        // digits, so only the first 16 bytes are compared there; the others compare all 32.
        EXPECT_EQ(ToHex(mac).substr(0, expected.size()), expected);
    }
}

TEST(MorletHmacSha256, EmptyKeyAndContextReuse) {
    // RFC 2104 with an all-zero padded key; a widely published value for the empty key and message.
    EXPECT_EQ(ToHex(HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");

    HmacSha256Context context("Jefe");
    const std::string message = "what do ya want for nothing?";
    // Feeds the 28 bytes as 10 and 18, so the message reaches the context in two parts.
    context.Update(message.data(), 10);
    context.Update(message.data() + 10, message.size() - 10);
    const std::string first = context.Final();
    // Final puts the context back to its keyed start, so the same message gives the same result
    // without naming the key again. Sha256Context is restarted with Init in the test above.
    context.Update(message.data(), message.size());
    EXPECT_EQ(context.Final(), first);
    EXPECT_EQ(ToHex(first), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(MorletBase64, Rfc4648ExamplesAndBinary) {
    // The byte strings are built with explicit lengths, as a plain literal of zero bytes would end
    // at the first one. The bytes FB FF BF split into 62, 63, 62, 63 and so reach the last two
    // characters of the alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0\0\0", 4), "AAAAAA=="},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.first), c.second) << c.first;
    // 32 digest bytes always give 44 characters with one '=' at the end.
    const std::string encoded = Base64Encode(HmacSha256("x", "y"));
    // Ten groups of 3 bytes give 40 characters, and the 2 bytes left over give 3 characters and
    // one '='.
    ASSERT_EQ(encoded.size(), 44u);
    EXPECT_EQ(encoded.back(), '=');
    EXPECT_NE(encoded[42], '=');
}

TEST(MorletUrlEncode, FormEncodingTable) {
    // A space becomes '+', while '~' and '*' are escaped, which sets form encoding apart from
    // plain percent encoding. Escapes work on single bytes with uppercase hex digits, so a lone E9
    // is accepted although it is not valid UTF-8.
    const std::pair<const char*, std::string> cases[] = {
        {"a b", "a+b"},
        {"a~b", "a%7Eb"},
        {"a*b", "a%2Ab"},
        {"\xE9", "%E9"},
        {"AZaz09-_.", "AZaz09-_."},
        {"YQ==", "YQ%3D%3D"},
        {"+/=", "%2B%2F%3D"},
        {"\x01\x7F\xFF", "%01%7F%FF"},
        {"a&b=c%d", "a%26b%3Dc%25d"},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.first), c.second) << (c.first ? c.first : "(null)");
}

TEST(MorletConversions, NullEmptyAndNonAscii) {
    // The cast selects the pointer overload; a bare nullptr would also fit the one for strings.
    EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(Utf8ToWide(""), L"");
    const std::wstring e = Utf8ToWide("\xC3\xA9");
    ASSERT_EQ(e.size(), 1u);  // no NUL carried into the result
    EXPECT_EQ(e[0], L'\u00E9');
    // A character outside the basic plane takes 4 bytes in UTF-8 and a surrogate pair, two
    // wchar_t, on Windows.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));

    EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(L"a\xD83D\xDE00z"), "a\xF0\x9F\x98\x80z");

    EXPECT_EQ(AnsiToWide(nullptr), L"");
    // Plain ASCII reads the same in the usual ANSI code pages, so the result does not depend on
    // the machine's locale.
    EXPECT_EQ(AnsiToWide("192.168.1.5"), L"192.168.1.5");
    EXPECT_EQ(AnsiToUtf8(nullptr), "");
    EXPECT_EQ(AnsiToUtf8("00:1A:2B"), "00:1A:2B");

    // Round trip of mixed text keeps every character.
    const std::wstring mixed = L"Ab\u00E9\u4E2D\xD83D\xDE00\"\\";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(mixed)), mixed);
}

}  // namespace
}  // namespace morlet
