#pragma once
// The shop log: the "default" logger of easylogging++ writing the daily file "log\shop_log_<yyyymmdd>.log"
// beside the host program. Every statement is LOG(ERROR) and begins with the writing function's name.
//
// The library linking these sources (shop_common) holds the logging library's storage for the module it
// is linked into: each module (Shop, Talvane) has its own logger, and no other source of the module may
// initialise easylogging++ again.
#include <windows.h>

#include <string>

#include "easylogging++.h"

// Creates the folder "log" beside the running program and configures the logger to write there. Called
// first thing by the module's entry point, before any other thread logs.
void SetupShopLog();

// Applies the fixed configuration with the log file in logFolder (no trailing separator). False for NULL.
bool ConfigureShopLog(const wchar_t* logFolder);

// The narrow folder followed by "\shop_log_%datetime{%Y%M%d}.log".
std::string BuildShopLogPath(const std::string& narrowFolder);

// The folder as the logging library opens it: narrow text in the ANSI code page (or codePage). When a
// character has no exact form there, the folder's short (8.3) path is narrowed instead. Empty when
// neither survives.
std::string NarrowLogFolder(const std::wstring& folder, UINT codePage = CP_ACP);
