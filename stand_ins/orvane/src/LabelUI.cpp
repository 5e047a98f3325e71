/*
 * Stores new text through CControlUI, then calls Invalidate to have it redrawn.
 */
#include "orvane/LabelUI.h"

CLabelUI::CLabelUI() {}

const wchar_t* CLabelUI::GetClassNameW() { return L"Label"; }

void CLabelUI::SetText(const wchar_t* text) {
    CControlUI::SetText(text);
    Invalidate();
}
