// Files beside the running test program: its pages, the page-side bridge script and the programs it
// starts. Any thread.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

// The folder of this program's executable, with a trailing backslash.
inline std::wstring BinFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder;
}

// Reads the file at relativePath in BinFolder() into *text; false (and *text untouched) when it cannot be
// opened.
inline bool ReadBinFile(const std::wstring& relativePath, std::string* text) {
    std::ifstream in((BinFolder() + relativePath).c_str(), std::ios::binary);
    if (!in) return false;
    std::stringstream body;
    body << in.rdbuf();
    *text = body.str();
    return true;
}
