#include "Ini.h"

#include <windows.h>

#include <cwchar>
#include <memory>

#include "Orvane.h"
#include "runtime_support/ModuleFolder.h"

namespace {
const DWORD kFirstReadSize = 512;
const size_t kMaxValueLength = 512;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
}  // namespace

CIni::CIni(const wchar_t* path) {
    const size_t length = path ? wcslen(path) : 0;
    m_path = new wchar_t[length + 1];
    if (length) wmemcpy(m_path, path, length);
    m_path[length] = L'\0';
}

CIni::~CIni() { delete[] m_path; }

wchar_t* CIni::GetString(const wchar_t* key) const {
    if (!key) {
        wchar_t* empty = new wchar_t[1];
        empty[0] = L'\0';
        return empty;
    }
    // The size doubles on each try (512, 1024, 2048, ...): a value of n characters takes about log2(n / 512)
    // reads, where growing by a fixed step would read the whole file again n / 512 times.
    DWORD size = kFirstReadSize;
    for (;;) {
        wchar_t* buffer = new wchar_t[size + 1];
        buffer[0] = L'\0';
        const DWORD length = GetPrivateProfileStringW(ShopSetting::kSection, key, L"", buffer, size, m_path);
        if (length + 1 < size || size > MAXDWORD / 2) return buffer;
        delete[] buffer;
        size *= 2;
    }
}

wchar_t* CIni::GetString(const wchar_t* key, size_t maxLength) const {
    const DWORD size = static_cast<DWORD>(maxLength + 1);
    wchar_t* buffer = new wchar_t[size];
    buffer[0] = L'\0';
    if (key) GetPrivateProfileStringW(ShopSetting::kSection, key, L"", buffer, size, m_path);
    return buffer;
}

bool ReadShopSettingFrom(const std::wstring& settingsFile, std::string key, std::string& value) {
    OutputDebugStringW(settingsFile.c_str());
    CIni ini(settingsFile.c_str());
    const std::wstring wideKey = Charset::UTF8ToUnicode(key);
    std::unique_ptr<wchar_t[]> read(ini.GetString(wideKey.c_str(), kMaxValueLength));
    std::wstring kept(read.get());
    // A high surrogate at the end lost its pair to the cut at kMaxValueLength characters (or never had
    // one): converted, it would become U+FFFD, a character the file does not hold.
    if (!kept.empty() && IsHighSurrogate(kept.back())) kept.pop_back();
    if (kept.empty()) return false;
    value = Charset::UnicodeToUTF8(kept);
    return true;
}

bool ReadShopSetting(std::string key, std::string& value) {
    return ReadShopSettingFrom(GetExeFolder() + ShopSetting::kFileName, std::move(key), value);
}

std::wstring GetExeFolder() { return FolderOfModule(nullptr); }
