#pragma once

#include <string>

// Where a download of the suggested file name is saved: the user's documents folder, "\", and the name's
// base name made safe for the file system (no folders, drives or device names). UTF-8 in and out; empty
// when the documents folder cannot be determined.
std::string MakeDownloadPath(const std::string& fileName);
// The base-name part of MakeDownloadPath.
std::string SafeDownloadFileName(const std::string& fileName);
