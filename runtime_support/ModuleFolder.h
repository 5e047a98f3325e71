// The folder of a loaded module (a program or a library) with its trailing separator: where each deliverable
// finds the files that ship beside it. Header only, so that every deliverable can use it without linking
// anything more. Any thread.
#pragma once

#include <windows.h>

#include <string>

// The folder of module (null: the running program). The file name is read whole however long it is (up to
// the longest path Windows has); the text ends after its last '\' or '/', the first character never counting
// as one; a name without a separator stays whole. Empty when the name cannot be read.
inline std::wstring FolderOfModule(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
    for (size_t i = path.size() - 1; i > 0; --i) {
        if (path[i] == L'\\' || path[i] == L'/') {
            path.resize(i + 1);
            break;
        }
    }
    return path;
}

// The module that holds address (code or data of the caller's own module), or null.
inline HMODULE ModuleHoldingAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}
