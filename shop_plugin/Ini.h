#pragma once
// Installation settings: section "Harnet" of "Harnet.ini" in the host program's folder.
#include <string>

// Keys of section "Harnet" and their defaults. Every key may be missing; an empty value counts as missing.
namespace ShopSetting {
constexpr const char* kCefCacheTime = "cefCacheTime";   // default "0"
constexpr const char* kStartX = "startx";               // default "0"
constexpr const char* kStartY = "starty";               // default "0"
constexpr const char* kWindowWidth = "window_width";    // default "600"
constexpr const char* kWindowHeight = "window_height";  // default "600"
constexpr const char* kWindowCenter = "window_center";  // default "0"
constexpr const char* kVyrAppId = "vyrappid";           // default kDefaultVyrAppId
constexpr const char* kShopUrl = "ShopURL";             // default empty
constexpr const char* kDefaultVyrAppId = "3f6c2a9e-8b41-4d57-a0e3-1c9d7b5f2e86";
constexpr const wchar_t* kFileName = L"Harnet.ini";
constexpr const wchar_t* kSection = L"Harnet";
}  // namespace ShopSetting

// Reader of one settings file; built and used on one thread, owned by its caller.
class CIni {
public:
    explicit CIni(const wchar_t* path);
    virtual ~CIni();

    // The value of key in section "Harnet", read whole whatever its length, as a new[] buffer the caller
    // frees with delete[]; empty when the key or the file is missing, or for a NULL key.
    wchar_t* GetString(const wchar_t* key) const;
    // The same, cut to its first maxLength characters, read in one go whatever the value's length.
    wchar_t* GetString(const wchar_t* key, size_t maxLength) const;

private:
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    wchar_t* m_path;
};

// Reads key (UTF-8) from "Harnet.ini" beside the running program. value holds the default on entry; a
// non-empty setting (at most its first 512 characters, a surrogate half left by that cut dropped) replaces
// it as UTF-8 and the result is true.
bool ReadShopSetting(std::string key, std::string& value);

// The same from the given settings file.
bool ReadShopSettingFrom(const std::wstring& settingsFile, std::string key, std::string& value);

// The running program's folder with its trailing separator.
std::wstring GetExeFolder();
