// The signed launch payload handed to the shop's web site, and its transport text "encryptstr".
// Plain functions on the thread that calls startShop; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morlet {

// The encryptstr text: form-URL-encoded base64 of the UTF-8 JSON payload; empty when limit is not
// greater than stamp. nullopt when no secure random value could be had for the nonce.
std::optional<std::string> BuildLaunchPayload(int balanceValue, int64_t limit, int64_t stamp, const std::wstring& token,
                                              const std::wstring& signKey, const std::wstring& roleName);

// The JSON payload text (members in the order the shop server reads them), strings escaped as JSON requires.
std::wstring FormatLaunchPayloadJson(int balanceValue, const std::wstring& clientIpList, const std::wstring& macList,
                                     const std::wstring& roleName, const std::wstring& token, const std::wstring& nonce,
                                     const std::wstring& paySign);

// stamp in signed decimal, ':' and 8 random characters; nullopt without a secure random source.
std::optional<std::wstring> MakeNonce(int64_t stamp);

// Base64 of HMAC-SHA-256(nonce + BalanceText + clientIpList + roleName, signKey), all as UTF-8.
std::wstring MakePaySign(int balanceValue, const std::wstring& signKey, const std::wstring& nonce,
                         const std::wstring& clientIpList, const std::wstring& roleName);

// 8 characters of the nonce alphabet from the system's cryptographic generator; nullopt when it fails.
std::optional<std::string> RandomText8();

// The 8 nonce characters taken from two random values: 5 from the low 30 bits of the first, 3 from the
// low 18 bits of the second, 6 bits each, low bits first.
std::string RandomTextFromValues(uint32_t first, uint32_t second);

// The balance as unsigned 32-bit decimal (-1 gives 4294967295).
std::wstring BalanceText(int value);

std::string Int64ToText(int64_t value);

// A wide text escaped for the inside of a JSON string.
std::wstring EscapeJsonString(const std::wstring& text);

}  // namespace morlet
