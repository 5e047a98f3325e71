// Builds a control tree from a layout's JSON text. Used by CWindowUI::Create on the window's thread.
#pragma once

#include <string>

#include "orvane/ContainerUI.h"

class CWindowUI;

// Window settings a layout may carry.
struct LayoutWindowInfo {
    SIZE size = {0, 0};
    std::wstring title;
    DWORD bkColor = 0xFFFFFFFF;
    bool layered = false;
};

class LayoutBuilder {
public:
    // The root container (owned by the caller) or NULL when the text is no layout.
    static CContainerUI* Build(const std::string& json, CWindowUI* window, LayoutWindowInfo& info);
};
