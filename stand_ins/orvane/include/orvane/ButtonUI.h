// A label that can be clicked: a left press and release over it sends UIEVENT_CLICK (type 1) to the
// window's OnNotify. Attributes "hotbkcolor", "pushedbkcolor". Window's thread.
#pragma once

#include "orvane/LabelUI.h"

class ORVANE_API CButtonUI : public CLabelUI {
public:
    CButtonUI();
    const wchar_t* GetClassNameW() override;
    void SetAttribute(const wchar_t* name, const wchar_t* value) override;
    void Render(IRenderDC* dc, RECT& rcPaint) override;
    bool Event(TEventUI& event) override;
    // Sends the click notification as a press and release would.
    bool Activate();

private:
    bool m_bHot;
    bool m_bPushed;
    DWORD m_hotBkColor;
    DWORD m_pushedBkColor;
};
