#include "ShopLog.h"

#include <windows.h>

#include "Ini.h"

INITIALIZE_EASYLOGGINGPP

namespace {

// Narrows text in the ANSI code page; false when a character has no exact narrow form.
bool NarrowExactly(const std::wstring& text, std::string& narrow)
{
    narrow.clear();
    if (text.empty())
        return true;
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault)
        return false;
    narrow.resize(static_cast<size_t>(size));
    usedDefault = FALSE;
    const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(),
                                            static_cast<int>(text.size()), &narrow[0], size, nullptr, &usedDefault);
    if (written != size || usedDefault) {
        narrow.clear();
        return false;
    }
    return true;
}

std::wstring ShortPath(const std::wstring& path)
{
    DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return std::wstring();
    std::wstring shortPath(size, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), &shortPath[0], size);
    if (written == 0 || written >= size)
        return std::wstring();
    shortPath.resize(written);
    return shortPath;
}

}  // namespace

std::string NarrowLogFolder(const std::wstring& folder)
{
    std::string narrow;
    if (NarrowExactly(folder, narrow))
        return narrow;
    const std::wstring shortFolder = ShortPath(folder);
    if (!shortFolder.empty() && NarrowExactly(shortFolder, narrow))
        return narrow;
    return std::string();
}

std::string BuildShopLogPath(const std::string& narrowFolder)
{
    return narrowFolder + "\\shop_log_%datetime{%Y%M%d}.log";
}

bool ConfigureShopLog(const wchar_t* logFolder)
{
    if (!logFolder)
        return false;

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

void SetupShopLog()
{
    const std::wstring folder = GetExeFolder() + L"log";
    CreateDirectoryW(folder.c_str(), nullptr);
    ConfigureShopLog(folder.c_str());
}
