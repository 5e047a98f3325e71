/*
 * Finds layout files in a list of folders and loads their text, and keeps two flags for other code
 * to read. AddSkinFolder fills the list, FindLayout searches it by priority, and LoadLayoutText
 * reads the file found. The list and flags are shared between threads under one mutex.
 */
#include "orvane/UIEngine.h"

#include <algorithm>

CUIRes::CUIRes() : m_highDpi(false), m_option(false) {}

bool CUIRes::AddSkinFolder(const wchar_t* folder, int kind) {
    if (folder == NULL || *folder == L'\0') return false;
    std::wstring path(folder);
    // FindLayout joins path and name directly, so the path must end in a separator.
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    std::lock_guard<std::mutex> guard(m_lock);
    m_folders.push_back(Folder{path, kind});
    return true;
}

std::wstring CUIRes::FindLayout(const wchar_t* name) const {
    if (name == NULL || *name == L'\0') return std::wstring();
    std::vector<Folder> folders;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The search works on a copy so that the lock is not held during disk access.
        folders = m_folders;
    }
    // Higher kinds first; among equal kinds the later added first.
    std::reverse(folders.begin(), folders.end());
    // With A of kind 1, B of kind 2 and C of kind 1 added in that order, the reversed list is C,
    // B, A and the stable sort gives B, C, A.
    std::stable_sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) { return a.kind > b.kind; });
    for (const Folder& folder : folders) {
        const std::wstring path = folder.path + name + L".json";
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return path;
    }
    return std::wstring();
}

bool CUIRes::LoadLayoutText(const wchar_t* name, std::string& text) const {
    const std::wstring path = FindLayout(name);
    if (path.empty()) return false;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // Files of 16 MiB (16777216 bytes) or more are refused, which also keeps the size within the
    // DWORD that ReadFile takes.
    bool ok = GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0 && size.QuadPart < (16 << 20);
    std::string data;
    if (ok) {
        data.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // An empty file counts as success; a short read counts as failure.
        ok = data.empty() ||
             (ReadFile(file, &data[0], static_cast<DWORD>(data.size()), &read, NULL) && read == data.size());
    }
    CloseHandle(file);
    if (!ok) return false;
    // A UTF-8 byte order mark is not part of the text.
    if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
    // The caller's text is changed only on success.
    text.swap(data);
    return true;
}

void CUIRes::SetHighDpiResources(bool enable) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_highDpi = enable;
}

bool CUIRes::IsHighDpiResources() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_highDpi;
}

void CUIRes::SetResourceOption(bool option) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_option = option;
}

bool CUIRes::GetResourceOption() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_option;
}

void CUIRes::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_folders.clear();
    m_highDpi = false;
    m_option = false;
}

CUIRes* GetUIRes() {
    static CUIRes resources;
    return &resources;
}
