#include "ShopLog.h"

#include <windows.h>

#include "Ini.h"

INITIALIZE_EASYLOGGINGPP

namespace {

// The library's own "default" logger writes to standard output: until SetupShopLog configures it, the
// module's logger writes nowhere. Runs during static initialisation, right after the library's storage
// above is made.
struct LogOffUntilSetUp {
    LogOffUntilSetUp() {
        el::Configurations off;
        off.setGlobally(el::ConfigurationType::Enabled, "false");
        off.setGlobally(el::ConfigurationType::ToFile, "false");
        off.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
        el::Loggers::reconfigureLogger("default", off);
    }
} g_logOffUntilSetUp;

// Narrows text to UTF-8; false for text that is not valid UTF-16 (a lone surrogate).
bool NarrowToUtf8(const std::wstring& text, std::string& narrow) {
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    narrow.resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.c_str(), static_cast<int>(text.size()), &narrow[0],
                            size, nullptr, nullptr) != size) {
        narrow.clear();
        return false;
    }
    return true;
}

// Narrows text in the code page (CP_ACP: the ANSI code page); false when a character has no exact
// narrow form.
bool NarrowExactly(const std::wstring& text, UINT codePage, std::string& narrow) {
    narrow.clear();
    if (text.empty()) return true;
    // UTF-8 (a Windows option for the ANSI code page) names every character exactly and takes neither
    // the best-fit flag nor the default-character report.
    if ((codePage == CP_ACP ? GetACP() : codePage) == CP_UTF8) return NarrowToUtf8(text, narrow);
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return false;
    narrow.resize(static_cast<size_t>(size));
    usedDefault = FALSE;
    const int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                            &narrow[0], size, nullptr, &usedDefault);
    if (written != size || usedDefault) {
        narrow.clear();
        return false;
    }
    return true;
}

std::wstring ShortPath(const std::wstring& path) {
    DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return std::wstring();
    std::wstring shortPath(size, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), &shortPath[0], size);
    if (written == 0 || written >= size) return std::wstring();
    shortPath.resize(written);
    return shortPath;
}

}  // namespace

std::string NarrowLogFolder(const std::wstring& folder, UINT codePage) {
    std::string narrow;
    if (NarrowExactly(folder, codePage, narrow)) return narrow;
    const std::wstring shortFolder = ShortPath(folder);
    if (!shortFolder.empty() && NarrowExactly(shortFolder, codePage, narrow)) return narrow;
    return std::string();
}

std::string BuildShopLogPath(const std::string& narrowFolder) {
    return narrowFolder + "\\shop_log_%datetime{%Y%M%d}.log";
}

bool ConfigureShopLog(const wchar_t* logFolder) {
    if (!logFolder) return false;

    el::Configurations configuration;
    configuration.setGlobally(el::ConfigurationType::Enabled, "false");
    configuration.setGlobally(el::ConfigurationType::ToFile, "false");
    configuration.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    configuration.setGlobally(el::ConfigurationType::Format, "%datetime %level: %msg");
    configuration.setGlobally(el::ConfigurationType::SubsecondPrecision, "3");
    configuration.setGlobally(el::ConfigurationType::PerformanceTracking, "false");
    configuration.setGlobally(el::ConfigurationType::MaxLogFileSize, "1048576");
    configuration.setGlobally(el::ConfigurationType::LogFlushThreshold, "0");

    // A folder that cannot be named in the ANSI code page gets no file: better no log than one written
    // to whatever the lossy name would resolve to.
    const std::string narrowFolder = NarrowLogFolder(logFolder);
    if (!narrowFolder.empty()) {
        configuration.setGlobally(el::ConfigurationType::Filename, BuildShopLogPath(narrowFolder));
        configuration.setGlobally(el::ConfigurationType::ToFile, "true");
        configuration.setGlobally(el::ConfigurationType::Enabled, "true");
    }
    el::Loggers::reconfigureLogger("default", configuration);
    return true;
}

void SetupShopLog() {
    const std::wstring folder = GetExeFolder() + L"log";
    CreateDirectoryW(folder.c_str(), nullptr);
    ConfigureShopLog(folder.c_str());
}
