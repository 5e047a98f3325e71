// The process-wide UI engine (control classes, message loop, display options) and resources (skin
// folders holding layouts). Both exist for the whole process; configure them on the UI thread.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orvane/OrvaneDefs.h"

class CControlUI;

// Makes a new control on the heap (NULL when out of memory).
typedef CControlUI* (*ControlFactory)();

class ORVANE_API CUIEngine {
public:
    CUIEngine();
    CUIEngine(const CUIEngine&) = delete;
    CUIEngine& operator=(const CUIEngine&) = delete;

    // The module handle of the program (the executable unless SetInstanceHandle changed it).
    HINSTANCE GetInstanceHandle() const;
    void SetInstanceHandle(HINSTANCE instance);

    // Display options, recorded for whoever asks.
    bool IsHighDpiEnabled() const;
    void SetLanguageFlag(bool rightToLeft);
    bool GetLanguageFlag() const;
    void ApplyDpiSettings();
    void SetDpiScale(int scale, bool enable);
    int GetDpiScale() const;

    // Layout elements of this class name (case-insensitive) are made by the factory; a registered name
    // replaces the built-in class of the same name. False for an empty name or NULL factory.
    bool RegisterControlClass(const wchar_t* className, ControlFactory factory);
    // A new control of the class (registered or built-in: Control, Container, Label, Button, Edit), or
    // NULL for an unknown class.
    CControlUI* CreateControl(const wchar_t* className);

    // Runs the calling thread's message loop until WM_QUIT; returns the quit code. Once it has returned
    // (until the thread runs it again), notifications that other threads send to the thread's windows are
    // dropped instead of waiting for a loop that no longer runs (see CControlUI::SendNotify).
    int RunMessageLoop();
    // True when RunMessageLoop has returned on that thread and was not started again.
    bool HasLoopEnded(DWORD threadId) const;
    // Forgets the registered classes and options.
    void Uninitialize();

private:
    mutable std::mutex m_lock;
    HINSTANCE m_instance;
    bool m_rightToLeft;
    bool m_dpiEnabled;
    int m_dpiScale;
    std::map<std::wstring, ControlFactory> m_factories;
    std::set<DWORD> m_endedLoops;
};

class ORVANE_API CUIRes {
public:
    CUIRes();
    CUIRes(const CUIRes&) = delete;
    CUIRes& operator=(const CUIRes&) = delete;

    // Adds a folder (ending in a backslash or not) that holds layouts as "<name>.json". Folders of a
    // higher kind are searched first, among equal kinds the later added. False for empty text.
    bool AddSkinFolder(const wchar_t* folder, int kind);
    // The path of the layout file, or empty text when no folder holds it.
    std::wstring FindLayout(const wchar_t* name) const;
    // Reads the layout file's text (UTF-8); false when it cannot be found or read.
    bool LoadLayoutText(const wchar_t* name, std::string& text) const;

    void SetHighDpiResources(bool enable);
    bool IsHighDpiResources() const;
    void SetResourceOption(bool option);
    bool GetResourceOption() const;
    // Forgets the folders and options.
    void Clear();

private:
    struct Folder {
        std::wstring path;
        int kind;
    };
    mutable std::mutex m_lock;
    std::vector<Folder> m_folders;
    bool m_highDpi;
    bool m_option;
};

// Never NULL.
ORVANE_API CUIEngine* GetUIEngine();
ORVANE_API CUIRes* GetUIRes();
