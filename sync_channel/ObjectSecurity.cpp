/*
 * Turns the user SID in the process token into an SDDL string and that into a security descriptor,
 * which one static object holds for every caller.
 */
#include "ObjectSecurity.h"

#include <sddl.h>

#include <string>

namespace {

// Holds a protected DACL that grants full access to the process's user and nobody else.
struct UserOnlyDescriptor {
    SECURITY_ATTRIBUTES attributes{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    UserOnlyDescriptor() {
        HANDLE token = nullptr;
        // Leaves descriptor null, so the attributes, still without nLength, are never handed out.
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD needed = 0;
        // Expected to fail: it only reports the buffer size, which varies with the SID's length.
        GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        std::string storage(needed ? needed : 1, '\0');
        LPWSTR sid = nullptr;
        if (GetTokenInformation(token, TokenUser, &storage[0], needed, &needed) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&storage[0])->User.Sid, &sid)) {
            // P blocks inherited entries; SID S-1-5-18 would give D:P(A;;GA;;;S-1-5-18).
            std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                      nullptr))
                descriptor = nullptr;
            LocalFree(sid);
        }
        CloseHandle(token);
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
};

}  // namespace

SECURITY_ATTRIBUTES* CurrentUserOnlyAttributes() {
    // Built by the first call, with concurrent callers waiting; a failure is kept too, not
    // retried.
    static UserOnlyDescriptor user;
    return user.descriptor ? &user.attributes : nullptr;
}
