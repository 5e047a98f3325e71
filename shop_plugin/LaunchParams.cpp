/*
 * Turns the command line text into a map from key to value and answers lookups from it. Parse
 * strips the outer quotes, has SplitByAny cut the text at each bar, and stores the pieces that
 * begin with a slash and have a key. Lookups see only what was parsed since the table was last
 * created.
 */
#include "LaunchParams.h"

LaunchParams* LaunchParams::s_instance = nullptr;

LaunchParams* LaunchParams::Instance() {
    if (!s_instance) s_instance = new LaunchParams();
    return s_instance;
}

void LaunchParams::DestroyInstance() {
    delete s_instance;
    // Without the reset, the next Instance() would hand out the deleted table.
    s_instance = nullptr;
}

LaunchParams::~LaunchParams() = default;

bool LaunchParams::Parse(const wchar_t* commandLine) {
    if (!commandLine || !*commandLine) return false;

    std::wstring text(commandLine);
    // Only quotes at the two ends go; text made only of quotes becomes empty and yields no pair.
    const size_t lastNonQuote = text.find_last_not_of(L'"');
    text.erase(lastNonQuote == std::wstring::npos ? 0 : lastNonQuote + 1);
    const size_t firstNonQuote = text.find_first_not_of(L'"');
    text.erase(0, firstNonQuote == std::wstring::npos ? text.size() : firstNonQuote);

    for (const std::wstring& piece : SplitByAny(text, L"|")) {
        if (piece.empty() || piece[0] != L'/') continue;
        // Only the first comma separates, so "/a,1,2" stores "1,2" under "a", and "/b" stores an
        // empty value. "/,x" has its comma at 1, hence no key, and is skipped.
        const size_t comma = piece.find(L',', 1);
        if (comma == 1) continue;
        std::wstring key = comma == std::wstring::npos ? piece.substr(1) : piece.substr(1, comma - 1);
        if (key.empty()) continue;
        m_params[key] = comma == std::wstring::npos ? std::wstring() : piece.substr(comma + 1);
    }
    return true;
}

bool LaunchParams::Get(const wchar_t* key, std::wstring& value) const {
    if (!key || !*key) return false;
    auto it = m_params.find(key);
    if (it == m_params.end()) return false;
    value = it->second;
    return true;
}

std::wstring LaunchParam(const wchar_t* key) {
    // Stays empty when Get fails, so callers cannot tell an absent key from one stored without a
    // value.
    std::wstring value;
    LaunchParams::Instance()->Get(key, value);
    return value;
}

std::vector<std::wstring> SplitByAny(const std::wstring& text, const std::wstring& delimiters) {
    std::vector<std::wstring> pieces;
    if (text.empty()) {
        pieces.emplace_back();
        return pieces;
    }
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::wstring::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        pieces.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) break;
        // Skips a whole run of delimiters, so "a||b" gives "a" and "b" with no empty piece
        // between.
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}
