#include "DownloadPath.h"

#include <windows.h>
#include <shlobj.h>

#include "TextConvert.h"

namespace {

bool IsDeviceName(const std::string& name) {
    // Windows treats these as devices whatever the extension: "con", "nul.txt", "COM1.log" ...
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (stem == device) return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    const std::string port = stem.substr(3);
    if (port.size() == 1) return port[0] >= '0' && port[0] <= '9';
    // The superscript digits one to three (U+00B9, U+00B2, U+00B3) name ports too.
    static const char* const kSuperscriptDigits[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    for (const char* digit : kSuperscriptDigits)
        if (port == digit) return true;
    return false;
}

}  // namespace

std::string SafeDownloadFileName(const std::string& fileName) {
    // Base name: whatever follows the last folder separator or drive colon.
    size_t cut = fileName.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') c = '_';
    }
    // Windows drops trailing dots and blanks, which turns ".." and "..." into nothing.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) return "download";
    if (IsDeviceName(name)) name.insert(0, "_");
    return name;
}

std::string MakeDownloadPath(const std::string& fileName) {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::string();
    return WideToUtf8(folder) + "\\" + SafeDownloadFileName(fileName);
}
