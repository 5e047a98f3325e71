/*
 * Splits a command line into wrappers, program, switches and arguments, and builds it back. Both
 * Init methods end in ParseArgs, which replaces the whole content, while GetArgv puts the parts in
 * order and GetCommandLineString quotes and joins them. Switch names are lower-cased on the way in
 * and on lookup, so they match regardless of ASCII case; values keep theirs. Once the read-only
 * flag is set, the changing methods return without effect and without reporting it.
 * GlobalCommandLine holds the one instance that the process shares.
 */
#include "libcef/common/command_line_impl.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <mutex>

namespace cef_stand_in {

namespace {
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) {
        // Only A to Z are changed, so the result does not depend on the locale.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return s;
}

std::vector<std::wstring> SplitWindowsCommandLine(const std::wstring& text) {
    std::vector<std::wstring> out;
    // Needed because CommandLineToArgvW answers an empty string with the path of the running
    // executable, which would then be taken for the program.
    if (text.empty()) return out;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(text.c_str(), &argc);
    if (!argv) return out;
    for (int i = 0; i < argc; ++i) out.push_back(argv[i]);
    // The array and its strings are one block, so a single LocalFree releases them, and the
    // strings must be copied out before it.
    LocalFree(argv);
    return out;
}
}  // namespace

CefRefPtr<CefCommandLine> CefCommandLineImpl::Copy() {
    // The read-only flag is not copied, so a copy of a read-only command line can be changed.
    CefRefPtr<CefCommandLineImpl> copy = new CefCommandLineImpl();
    copy->program_ = program_;
    copy->wrappers_ = wrappers_;
    copy->switches_ = switches_;
    copy->arguments_ = arguments_;
    return copy.get();
}

// The first entry is always the program, even if it starts with dashes. Existing content is
// cleared before the empty check, so an empty list leaves an empty command line.
void CefCommandLineImpl::ParseArgs(const std::vector<std::wstring>& args) {
    if (read_only_) return;
    program_.clear();
    switches_.clear();
    arguments_.clear();
    wrappers_.clear();
    if (args.empty()) return;
    program_ = args[0];
    bool switchesDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        // The first bare "--" is dropped and makes everything after it an argument: in "app --
        // --x", "--x" is an argument, not a switch. A second "--" is kept as an argument.
        if (!switchesDone && a == L"--") {
            switchesDone = true;
            continue;
        }
        if (!switchesDone && a.size() > 2 && a[0] == L'-' && a[1] == L'-') {
            std::wstring body = a.substr(2);
            // Splits at the first equals sign, so "--Foo=a=b" becomes the name "foo" with the
            // value "a=b". "--foo" and "--foo=" are both stored with an empty value. An item with
            // a single dash, such as "-x", goes to the arguments.
            size_t eq = body.find(L'=');
            if (eq == std::wstring::npos) {
                switches_.push_back({Lower(body), std::wstring()});
            } else {
                switches_.push_back({Lower(body.substr(0, eq)), body.substr(eq + 1)});
            }
        } else {
            arguments_.push_back(a);
        }
    }
}

void CefCommandLineImpl::InitFromArgv(int argc, const char* const* argv) {
    std::vector<std::wstring> args;
    // A null entry becomes an empty string, so the entries after it keep their positions.
    for (int i = 0; i < argc; ++i) args.push_back(CefString(argv[i] ? argv[i] : "").ToWString());
    ParseArgs(args);
}

void CefCommandLineImpl::InitFromString(const CefString& command_line) {
    ParseArgs(SplitWindowsCommandLine(command_line.ToWString()));
}

void CefCommandLineImpl::Reset() {
    if (read_only_) return;
    program_.clear();
    wrappers_.clear();
    switches_.clear();
    arguments_.clear();
}

std::wstring CefCommandLineImpl::Quote(const std::wstring& arg) {
    // Text without spaces, tabs or quotes is returned as it is, backslashes included. An empty
    // argument does get quotes, since it would otherwise vanish from the joined line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
            backslashes = 0;
            continue;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, L'\\');
    out += L'"';
    return out;
}

// Wrappers come before the program, so they are what gets launched. The "--" goes in only when
// there are arguments, and it keeps one that begins with dashes from being parsed as a switch
// later.
void CefCommandLineImpl::GetArgv(std::vector<CefString>& argv) {
    argv.clear();
    for (const std::wstring& w : wrappers_) argv.push_back(w);
    argv.push_back(program_);
    for (const auto& s : switches_)
        argv.push_back(s.second.empty() ? L"--" + s.first : L"--" + s.first + L"=" + s.second);
    if (!arguments_.empty()) argv.push_back(L"--");
    for (const std::wstring& a : arguments_) argv.push_back(a);
}

CefString CefCommandLineImpl::GetCommandLineString() {
    std::vector<CefString> argv;
    GetArgv(argv);
    std::wstring out;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) out += L' ';
        // Each item is quoted as a whole, so the switch foo with the value "a b" becomes "--foo=a
        // b", with the quotes around the name as well.
        out += Quote(argv[i].ToWString());
    }
    return out;
}

void CefCommandLineImpl::SetProgram(const CefString& program) {
    if (!read_only_) program_ = program.ToWString();
}

bool CefCommandLineImpl::HasSwitch(const CefString& name) {
    std::wstring key = Lower(name.ToWString());
    for (const auto& s : switches_) {
        if (s.first == key) return true;
    }
    return false;
}

CefString CefCommandLineImpl::GetSwitchValue(const CefString& name) {
    std::wstring key = Lower(name.ToWString());
    // The last occurrence wins, as when the switches are read into a map.
    for (auto it = switches_.rbegin(); it != switches_.rend(); ++it) {
        if (it->first == key) return it->second;
    }
    // An unknown switch and one without a value both give an empty string; HasSwitch tells them
    // apart.
    return CefString();
}

void CefCommandLineImpl::GetSwitches(SwitchMap& switches) {
    switches.clear();
    // Later entries overwrite earlier ones, so a repeated switch has the same value here as in
    // GetSwitchValue.
    for (const auto& s : switches_) switches[s.first] = s.second;
}

void CefCommandLineImpl::AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }

void CefCommandLineImpl::AppendSwitchWithValue(const CefString& name, const CefString& value) {
    if (read_only_ || name.empty()) return;
    // Adds an entry even when the name is already present; the new value then wins on lookup, but
    // GetArgv lists both. The name is expected without its leading dashes, which GetArgv adds.
    switches_.push_back({Lower(name.ToWString()), value.ToWString()});
}

void CefCommandLineImpl::GetArguments(ArgumentList& arguments) {
    arguments.clear();
    for (const std::wstring& a : arguments_) arguments.push_back(a);
}

void CefCommandLineImpl::AppendArgument(const CefString& argument) {
    if (!read_only_) arguments_.push_back(argument.ToWString());
}

void CefCommandLineImpl::PrependWrapper(const CefString& wrapper) {
    if (read_only_) return;
    std::vector<std::wstring> parts = SplitWindowsCommandLine(wrapper.ToWString());
    // The wrapper text may hold several words, which stay in order at the front. Prepending "a b"
    // and then "c" gives c, a, b, so the wrapper added last is outermost.
    wrappers_.insert(wrappers_.begin(), parts.begin(), parts.end());
}

CefRefPtr<CefCommandLineImpl> GlobalCommandLine() {
    static std::mutex mutex;
    static CefRefPtr<CefCommandLineImpl> global;
    // The lock makes sure the object is created and parsed once. It does not cover what callers do
    // with the shared object afterwards.
    std::lock_guard<std::mutex> lock(mutex);
    if (!global) {
        global = new CefCommandLineImpl();
        global->InitFromString(GetCommandLineW());
    }
    return global;
}

}  // namespace cef_stand_in

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new cef_stand_in::CefCommandLineImpl(); }

// Hands out the shared object itself, not a copy; a caller that wants to make changes of its own
// should use Copy.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() { return cef_stand_in::GlobalCommandLine().get(); }
