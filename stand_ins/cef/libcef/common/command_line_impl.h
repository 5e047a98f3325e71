// CefCommandLineImpl: a program, its switches (in order) and its arguments. One thread at a time; the
// process's global command line is read-only after start-up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_stand_in {

class CefCommandLineImpl : public CefCommandLine {
public:
    bool IsValid() OVERRIDE { return true; }
    bool IsReadOnly() OVERRIDE { return read_only_; }
    CefRefPtr<CefCommandLine> Copy() OVERRIDE;
    void InitFromArgv(int argc, const char* const* argv) OVERRIDE;
    void InitFromString(const CefString& command_line) OVERRIDE;
    void Reset() OVERRIDE;
    void GetArgv(std::vector<CefString>& argv) OVERRIDE;
    CefString GetCommandLineString() OVERRIDE;
    CefString GetProgram() OVERRIDE { return program_; }
    void SetProgram(const CefString& program) OVERRIDE;
    bool HasSwitches() OVERRIDE { return !switches_.empty(); }
    bool HasSwitch(const CefString& name) OVERRIDE;
    CefString GetSwitchValue(const CefString& name) OVERRIDE;
    void GetSwitches(SwitchMap& switches) OVERRIDE;
    void AppendSwitch(const CefString& name) OVERRIDE;
    void AppendSwitchWithValue(const CefString& name, const CefString& value) OVERRIDE;
    bool HasArguments() OVERRIDE { return !arguments_.empty(); }
    void GetArguments(ArgumentList& arguments) OVERRIDE;
    void AppendArgument(const CefString& argument) OVERRIDE;
    void PrependWrapper(const CefString& wrapper) OVERRIDE;

    void SetReadOnly() { read_only_ = true; }
    // Quotes one argument the way CommandLineToArgvW reads it back.
    static std::wstring Quote(const std::wstring& arg);

private:
    void ParseArgs(const std::vector<std::wstring>& args);

    std::wstring program_;
    std::vector<std::wstring> wrappers_;
    std::vector<std::pair<std::wstring, std::wstring>> switches_;  // lower-case name, value
    std::vector<std::wstring> arguments_;
    bool read_only_ = false;
    IMPLEMENT_REFCOUNTING(CefCommandLineImpl);
};

// The process's global command line (parsed from GetCommandLineW on first use).
CefRefPtr<CefCommandLineImpl> GlobalCommandLine();

}  // namespace cef_stand_in
