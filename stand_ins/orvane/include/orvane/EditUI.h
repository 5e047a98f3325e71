// A one-line text input: takes the focus when pressed, types printable characters, Backspace deletes
// the last one; each change sends UIEVENT_TEXTCHANGED. Attribute "maxchar". Window's thread.
#pragma once

#include "orvane/LabelUI.h"

class ORVANE_API CEditUI : public CLabelUI {
public:
    CEditUI();
    const wchar_t* GetClassNameW() override;
    void SetAttribute(const wchar_t* name, const wchar_t* value) override;
    void Render(IRenderDC* dc, RECT& rcPaint) override;
    bool Event(TEventUI& event) override;

private:
    size_t m_maxChars;
};
