/*
 * Builds the signed JSON text for a launch and packs it for use in a URL. BuildLaunchPayload
 * gathers the adapter lists, draws a nonce, has MakePaySign compute an HMAC-SHA-256 over nonce,
 * balance, IP list and role name, and then formats and encodes the whole. The signature and the
 * JSON must be made from the same values, or a receiver cannot recompute the signature.
 * _CRT_RAND_S has to stand before the first include, since <cstdlib> declares rand_s only when it
 * is defined.
 */
#define _CRT_RAND_S
#include "LaunchPayload.h"

#include "AdapterList.h"
#include "Sha256.h"
#include "TextCodec.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace morlet {
namespace {

// The 62 digits and letters are followed by a second 'j' and 'J' to reach 64 entries, so any 6-bit
// value is a valid index.
const char kNonceAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZjJ";
// 65 because sizeof counts the terminating null as well.
static_assert(sizeof(kNonceAlphabet) == 65, "the nonce alphabet has 64 entries");

// One 32-bit value from the C run time's cryptographic source, else from the system's crypto provider.
bool SecureRandomValue(uint32_t& value) {
    unsigned int drawn = 0;
    if (rand_s(&drawn) == 0) {
        value = drawn;
        return true;
    }
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT asks for no stored key container, and CRYPT_SILENT keeps the provider
    // from showing a window.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return false;
    const bool ok = CryptGenRandom(provider, sizeof(drawn), reinterpret_cast<BYTE*>(&drawn)) != FALSE;
    CryptReleaseContext(provider, 0);
    if (ok) value = drawn;
    return ok;
}

}  // namespace

std::string RandomTextFromValues(uint32_t first, uint32_t second) {
    std::string text;
    for (uint32_t value : {first, second}) {
        // A 32-bit value holds five whole 6-bit groups; its top two bits go unused. With first = 1
        // and second = 0x41 the groups are 1,0,0,0,0 and 1,1,0, giving "10000110".
        for (int i = 0; i < 5 && text.size() < 8; ++i) {
            text += kNonceAlphabet[value & 0x3F];
            value >>= 6;
        }
    }
    return text;
}

std::optional<std::string> RandomText8() {
    uint32_t first = 0;
    uint32_t second = 0;
    if (!SecureRandomValue(first) || !SecureRandomValue(second)) return std::nullopt;
    return RandomTextFromValues(first, second);
}

// MakePaySign and FormatLaunchPayloadJson both use this, so the digits signed are the digits sent.
std::wstring BalanceText(int value) { return std::to_wstring(static_cast<uint32_t>(value)); }

std::string Int64ToText(int64_t value) { return std::to_string(static_cast<long long>(value)); }

std::optional<std::wstring> MakeNonce(int64_t stamp) {
    const std::optional<std::string> random = RandomText8();
    if (!random) return std::nullopt;
    return Utf8ToWide(Int64ToText(stamp)) + L":" + Utf8ToWide(*random);
}

std::wstring MakePaySign(int balanceValue, const std::wstring& signKey, const std::wstring& nonce,
                         const std::wstring& clientIpList, const std::wstring& roleName) {
    const std::wstring message = nonce + BalanceText(balanceValue) + clientIpList + roleName;
    std::string key = WideToUtf8(signKey);
    const std::string mac = HmacSha256(WideToUtf8(message), key);
    // Clears the UTF-8 copy of the key made here; signKey stays with the caller. The test avoids
    // taking key[0] of an empty text.
    if (!key.empty()) WipeMemory(&key[0], key.size());
    return Utf8ToWide(Base64Encode(mac));
}

std::wstring EscapeJsonString(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'"':
                out += L"\\\"";
                break;
            case L'\\':
                out += L"\\\\";
                break;
            case L'\b':
                out += L"\\b";
                break;
            case L'\f':
                out += L"\\f";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\t':
                out += L"\\t";
                break;
            default:
                if (c < 0x20) {
                    wchar_t escape[8];
                    std::swprintf(escape, 8, L"\\u%04X", unsigned(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Escaping happens here, after signing: a role name with a quote is signed as it is and gains a
// backslash only in the JSON, so a receiver must parse first and verify afterwards.
std::wstring FormatLaunchPayloadJson(int balanceValue, const std::wstring& clientIpList, const std::wstring& macList,
                                     const std::wstring& roleName, const std::wstring& token, const std::wstring& nonce,
                                     const std::wstring& paySign) {
    // No length cap: a cut would leave invalid JSON and a payload that fails its signature.
    return L"{\"balance\":" + BalanceText(balanceValue) + L",\"client_ip\":\"" + EscapeJsonString(clientIpList) +
           L"\",\"mac\":\"" + EscapeJsonString(macList) + L"\",\"role_name\":\"" + EscapeJsonString(roleName) +
           L"\",\"token\":\"" + EscapeJsonString(token) + L"\",\"nonce\":\"" + EscapeJsonString(nonce) +
           L"\",\"pay_sign\":\"" + EscapeJsonString(paySign) + L"\"}";
}

std::optional<std::string> BuildLaunchPayload(int balanceValue, int64_t limit, int64_t stamp, const std::wstring& token,
                                              const std::wstring& signKey, const std::wstring& roleName) {
    // Equal values count as expired too. The empty text is a result of its own, distinct from the
    // nullopt of a failed nonce.
    if (!(limit > stamp)) return std::string();

    std::vector<AdapterInfoRecord> adapters;
    // With no adapters found both lists are empty, and the payload is still built and signed.
    QueryAdapters(adapters);
    std::wstring clientIpList;
    std::wstring macList;
    BuildAdapterLists(adapters, clientIpList, macList);

    const std::optional<std::wstring> nonce = MakeNonce(stamp);
    if (!nonce) return std::nullopt;
    const std::wstring paySign = MakePaySign(balanceValue, signKey, *nonce, clientIpList, roleName);

    const std::wstring json =
        FormatLaunchPayloadJson(balanceValue, clientIpList, macList, roleName, token, *nonce, paySign);
    // URL encoding comes last because base64 text can hold '+', '/' and '=', which have meanings
    // of their own in a URL.
    return UrlEncode(Base64Encode(WideToUtf8(json)).c_str());
}

}  // namespace morlet
