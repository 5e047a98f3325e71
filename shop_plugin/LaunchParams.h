#pragma once
// The launch parameter table: the key/value pairs of the shop's command line ("|/key,value|/key,value").
#include <map>
#include <string>
#include <vector>

// Process-wide table of one module (each module that links it has its own). Created, filled and read on
// the module's main thread only (Shop's main thread, the plug-in's thread in Talvane); it takes no lock.
class LaunchParams {
public:
    // The module's table, created empty by the first call.
    static LaunchParams* Instance();
    // Deletes the module's table (when there is one); a later Instance() creates a new, empty one.
    static void DestroyInstance();

    virtual ~LaunchParams();

    // Adds the pairs of commandLine to the table (a later key replaces an earlier one). False, with the
    // table unchanged, for NULL or empty text; true otherwise, also when the text holds no pair.
    bool Parse(const wchar_t* commandLine);

    // Copies the value stored for key into value. False, value untouched, for a NULL, empty or absent key.
    bool Get(const wchar_t* key, std::wstring& value) const;

private:
    LaunchParams() = default;
    LaunchParams(const LaunchParams&) = delete;
    LaunchParams& operator=(const LaunchParams&) = delete;

    std::map<std::wstring, std::wstring> m_params;
    static LaunchParams* s_instance;
};

// The value stored for key in the module's table; empty when there is none.
std::wstring LaunchParam(const wchar_t* key);

// Every maximal run of characters not in delimiters, in order. An empty text gives one empty piece;
// a non-empty text made only of delimiters gives none.
std::vector<std::wstring> SplitByAny(const std::wstring& text, const std::wstring& delimiters);
