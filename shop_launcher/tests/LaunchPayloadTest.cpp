// Launch payload: JSON text, nonce, signature and the encryptstr transport form.
#include "LaunchPayload.h"
#include "Sha256.h"
#include "TextCodec.h"
#include "PayloadDecoding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <regex>
#include <string>

namespace morlet {
namespace {

using morlet_test::DecodeEncryptstr;
using morlet_test::ParseJson;
using morlet_test::SystemHmacSha256;

// Doubles as the list of required members: ExpectMemberOrder looks up each of them in this
// sequence.
const char* const kMemberOrder[] = {"balance", "client_ip", "mac", "role_name", "token", "nonce", "pay_sign"};

// Members must appear in the order the shop server reads them.
void ExpectMemberOrder(const std::string& json) {
    // Zero works as the start because index 0 holds the opening brace, so the first member is
    // found at 1 or later. The search text includes both quotes and the colon; a quote inside a
    // value is escaped with a backslash, so role or token text can't be mistaken for a member.
    size_t previous = 0;
    for (const char* member : kMemberOrder) {
        const size_t at = json.find(std::string("\"") + member + "\":");
        ASSERT_NE(at, std::string::npos) << member;
        EXPECT_GT(at, previous) << member;
        previous = at;
    }
}

TEST(MorletLaunchPayload, JsonTextHasFixedLayoutAndEscapes) {
    const std::wstring json = FormatLaunchPayloadJson(-1, L"192.168.1.5,10.0.0.7", L"00:1A:2B:3C:4D:5E",
                                                      L"Bo \"the\" \\ \x01\n", L"t\tok\x1f", L"42:abcdefgh", L"SIG=");
    EXPECT_EQ(json,
              L"{\"balance\":4294967295,\"client_ip\":\"192.168.1.5,10.0.0.7\",\"mac\":\"00:1A:2B:3C:4D:5E\","
              L"\"role_name\":\"Bo \\\"the\\\" \\\\ \\u0001\\n\",\"token\":\"t\\tok\\u001F\",\"nonce\":\"42:abcdefgh\","
              L"\"pay_sign\":\"SIG=\"}");
    Json::Value value;
    ASSERT_TRUE(ParseJson(WideToUtf8(json), value));
    EXPECT_EQ(value["role_name"].asString(), "Bo \"the\" \\ \x01\n");
    EXPECT_EQ(value["token"].asString(), "t\tok\x1f");
    EXPECT_EQ(value["balance"].asUInt(), 4294967295u);
}

// The texts grow on the way: 3000 characters of U+00E9 take 6000 UTF-8 bytes, and 2000 quotes
// become 4000 characters once escaped. The closing "end" and the short last member would be lost
// if a long value were cut off.
TEST(MorletLaunchPayload, LongValuesStayValidJson) {
    const std::wstring role(3000, L'\u00E9');
    const std::wstring token = std::wstring(2000, L'"') + L"end";
    const std::wstring json = FormatLaunchPayloadJson(7, L"", L"", role, token, L"1:00000000", L"x");
    Json::Value value;
    ASSERT_TRUE(ParseJson(WideToUtf8(json), value));
    EXPECT_EQ(Utf8ToWide(value["role_name"].asString()), role);
    EXPECT_EQ(Utf8ToWide(value["token"].asString()), token);
    EXPECT_EQ(value["pay_sign"].asString(), "x");
}

// The balance is written as the unsigned 32-bit value of the same bits, so -1 reads 4294967295 and
// INT_MIN reads 2147483648. Stamps keep their sign, down to INT64_MIN, which has no positive
// counterpart to negate.
TEST(MorletLaunchPayload, BalanceAndStampTexts) {
    const std::pair<int, std::wstring> balances[] = {
        {0, L"0"}, {16, L"16"}, {-1, L"4294967295"}, {INT_MAX, L"2147483647"}, {INT_MIN, L"2147483648"}};
    for (const auto& b : balances) EXPECT_EQ(BalanceText(b.first), b.second) << b.first;
    EXPECT_EQ(Int64ToText(-7), "-7");
    EXPECT_EQ(Int64ToText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Int64ToText(1700000000123LL), "1700000000123");
}

// Five characters come from the first value and three from the second, six bits each. The bits
// left over, 30 and 31 of the first and 18 upwards of the second, are set in one case to show that
// they are ignored. Indexes 0 to 9 give digits, 10 to 35 lower case and 36 to 61 upper case; 62
// and 63 give 'j' and 'J' again, as the last case shows.
TEST(MorletLaunchPayload, RandomTextUsesSixBitGroupsLowBitsFirst) {
    const uint32_t first = 1u | (2u << 6) | (3u << 12) | (4u << 18) | (5u << 24) | (3u << 30);
    const uint32_t second = 10u | (11u << 6) | (12u << 12) | (0x3FFFu << 18);
    const struct {
        uint32_t first, second;
        const char* text;
    } cases[] = {
        {0, 0, "00000000"},
        {first, second, "12345abc"},
        {62u | (63u << 6) | (36u << 12) | (61u << 18) | (35u << 24), 63u << 12, "jJAZz00J"},
    };
    for (const auto& c : cases) EXPECT_EQ(RandomTextFromValues(c.first, c.second), c.text);
}

TEST(MorletLaunchPayload, NonceHasStampColonAndEightAlphabetCharacters) {
    // Group 1 captures the stamp with its minus sign, to be compared with the decimal text of the
    // input.
    const std::wregex form(L"(-?[0-9]+):[0-9a-zA-Z]{8}");
    const std::pair<int64_t, std::wstring> stamps[] = {{42, L"42"}, {-7, L"-7"}, {0, L"0"}};
    for (const auto& s : stamps) {
        const std::optional<std::wstring> nonce = MakeNonce(s.first);
        ASSERT_TRUE(nonce.has_value());
        std::wsmatch match;
        ASSERT_TRUE(std::regex_match(*nonce, match, form)) << WideToUtf8(*nonce);
        EXPECT_EQ(match[1].str(), s.second);
    }
    // Random parts of separate calls differ (a repeat has a chance of 2^-48).
    EXPECT_NE(*MakeNonce(1), *MakeNonce(1));
}

// The signed message is the plain concatenation in UTF-8, without separators, so the order of the
// parts is all that defines it. The balance enters as its unsigned digits, and the quote in the
// role name enters as it is, without the JSON escape.
TEST(MorletLaunchPayload, PaySignIsHmacOfNonceBalanceIpsAndRole) {
    const std::wstring key = L"k\u00E9y";
    const std::wstring sign = MakePaySign(-1, key, L"42:abcdefgh", L"10.0.0.7", L"R\u00F6le\"");
    // 32 MAC bytes make ten full groups and a rest of two, so 11 * 4 = 44 characters with one '='
    // at the end.
    EXPECT_EQ(sign.size(), 44u);
    EXPECT_EQ(sign.back(), L'=');
    const std::string systemMac = SystemHmacSha256(
        "42:abcdefgh4294967295"
        "10.0.0.7"
        "R\xC3\xB6le\"",
        "k\xC3\xA9y");
    // Checked first, so that a failure of the system's HMAC isn't reported as a wrong signature.
    ASSERT_EQ(systemMac.size(), 32u) << "the system cannot compute HMAC-SHA-256";
    EXPECT_EQ(WideToUtf8(sign), Base64Encode(systemMac));
    // No adapters: the message is nonce + balance + role name.
    EXPECT_EQ(WideToUtf8(MakePaySign(5, L"key", L"1:x", L"", L"role")),
              Base64Encode(SystemHmacSha256("1:x5role", "key")));
}

struct PayloadCase {
    int64_t limit;
    int64_t stamp;
    bool built;
};

// The extreme pairs need a direct comparison: INT64_MIN minus INT64_MAX would wrap to 1 and look
// like a limit above the stamp.
TEST(MorletLaunchPayload, BuiltOnlyWhenLimitExceedsStamp) {
    const PayloadCase cases[] = {
        {5, 5, false},
        {1, 2, false},
        {6, 5, true},
        {-10, -20, true},
        {INT64_MIN, INT64_MAX, false},
        {INT64_MAX, INT64_MIN, true},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(Int64ToText(c.limit) + " vs " + Int64ToText(c.stamp));
        const std::optional<std::string> payload = BuildLaunchPayload(3, c.limit, c.stamp, L"t", L"k", L"r");
        // Not building is still a success with an empty text. A missing value means failure, on
        // which StartShop gives up, so the two must stay distinct.
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(!payload->empty(), c.built);
    }
}

// Follows the whole path back: transport form to JSON, JSON to values, values to signature. Role,
// token and key hold characters that need escaping in JSON or more than one byte in UTF-8, so a
// missed or doubled conversion step shows up.
TEST(MorletLaunchPayload, EncryptstrDecodesToSignedJson) {
    const std::wstring role = L"Zo\u00EB \"the\" \\ \u4E2D";
    const std::wstring token = L"tok+/=&\n";
    const std::wstring key = L"s\u00E9cret-key";
    const std::optional<std::string> encryptstr = BuildLaunchPayload(-1, 100, -7, token, key, role);
    ASSERT_TRUE(encryptstr.has_value());
    ASSERT_FALSE(encryptstr->empty());
    // The '+', '/' and '=' of base64 must appear as percent escapes, so the text can't contain a
    // comma, a '|' or a space that would disturb Shop's command line.
    EXPECT_TRUE(std::regex_match(*encryptstr, std::regex("[A-Za-z0-9%]+")));

    const std::string json = DecodeEncryptstr(*encryptstr);
    ASSERT_FALSE(json.empty());
    ASSERT_EQ(json.compare(0, 11, "{\"balance\":"), 0) << json;
    ExpectMemberOrder(json);
    Json::Value value;
    ASSERT_TRUE(ParseJson(json, value)) << json;
    // Together with the order check, which finds all seven names, this rules out additional
    // members.
    EXPECT_EQ(value.size(), 7u);
    EXPECT_EQ(value["balance"].asUInt(), 4294967295u);
    EXPECT_EQ(Utf8ToWide(value["role_name"].asString()), role);
    EXPECT_EQ(Utf8ToWide(value["token"].asString()), token);
    EXPECT_EQ(value["nonce"].asString().compare(0, 3, "-7:"), 0);

    // The server's check: HMAC over nonce, balance digits, client_ip and role_name from the payload itself.
    const std::string message = value["nonce"].asString() + std::to_string(value["balance"].asUInt()) +
                                value["client_ip"].asString() + value["role_name"].asString();
    const std::string systemMac = SystemHmacSha256(message, WideToUtf8(key));
    ASSERT_EQ(systemMac.size(), 32u);
    EXPECT_EQ(value["pay_sign"].asString(), Base64Encode(systemMac));

    // Each call draws a fresh nonce.
    const std::optional<std::string> again = BuildLaunchPayload(-1, 100, -7, token, key, role);
    ASSERT_TRUE(again.has_value());
    // The arguments are the same, so the difference comes from the nonce and from the signature
    // that covers it.
    EXPECT_NE(*again, *encryptstr);
}

}  // namespace
}  // namespace morlet
