// A control that shows a text (attributes "text", "textcolor", "font", "align"). Window's thread.
#pragma once

#include "orvane/ControlUI.h"

class ORVANE_API CLabelUI : public CControlUI {
public:
    CLabelUI();
    const wchar_t* GetClassNameW() override;
    using CControlUI::SetText;
    void SetText(const wchar_t* text) override;  // also redraws
};
