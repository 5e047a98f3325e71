/*
 * Builds one set of security attributes from the SID of the process's user and gives each caller
 * the same pointer, or null if a step on the way failed.
 */
#include "PipeSecurity.h"

#include <sddl.h>

#include <string>

namespace {

struct UserAttributes {
    SECURITY_ATTRIBUTES attributes{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    UserAttributes() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD needed = 0;
        // Called without a buffer, this only reports the size needed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        std::string storage(needed ? needed : 1, '\0');
        LPWSTR sidText = nullptr;
        // The Sid pointer leads into storage, which must stay alive until the SID is converted to
        // text.
        if (GetTokenInformation(token, TokenUser, &storage[0], needed, &needed) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&storage[0])->User.Sid, &sidText)) {
            // Protected DACL: full access for this user alone.
            std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sidText) + L")";
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                      nullptr))
                descriptor = nullptr;
            LocalFree(sidText);
        }
        CloseHandle(token);
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
};

}  // namespace

SECURITY_ATTRIBUTES* CurrentUserOnlyAttributes() {
    // C++ initializes a local static once, even when several threads arrive together, so endpoints
    // can share it without a lock.
    static UserAttributes user;  // kept for the life of the process
    return user.descriptor ? &user.attributes : nullptr;
}
