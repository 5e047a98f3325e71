/*
 * A button on top of the label: mouse events set a hot and a pushed flag, and drawing turns those
 * flags into a background colour. Event changes a flag and asks for a repaint, and Render reads
 * the flags later. A press followed by a release over the button runs Activate, which sends the
 * click to the window. While the button is disabled, events go straight to the label.
 */
#include "orvane/ButtonUI.h"

#include "orvane/RenderDC.h"

CButtonUI::CButtonUI() : m_bHot(false), m_bPushed(false), m_hotBkColor(0), m_pushedBkColor(0) {
    m_textFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    ModifyFlags(UIFLAG_TABSTOP, 0);
}

const wchar_t* CButtonUI::GetClassNameW() { return L"Button"; }

void CButtonUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (name && _wcsicmp(name, L"hotbkcolor") == 0) {
        ParseColor(value, m_hotBkColor);
    } else if (name && _wcsicmp(name, L"pushedbkcolor") == 0) {
        ParseColor(value, m_pushedBkColor);
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

void CButtonUI::Render(IRenderDC* dc, RECT& rcPaint) {
    const DWORD normal = m_bkColor;
    // Pushed wins over hot, and a state colour of 0 counts as unset. The chosen colour sits in
    // m_bkColor only during the base drawing.
    if (m_bPushed && m_pushedBkColor)
        m_bkColor = m_pushedBkColor;
    else if (m_bHot && m_hotBkColor)
        m_bkColor = m_hotBkColor;
    CLabelUI::Render(dc, rcPaint);
    m_bkColor = normal;
}

bool CButtonUI::Activate() {
    if (!IsEnabled() || !IsVisible()) return false;
    SendNotify(UIEVENT_CLICK);
    return true;
}

bool CButtonUI::Event(TEventUI& event) {
    if (!IsEnabled()) return CLabelUI::Event(event);
    switch (event.type) {
        case UIEVENT_MOUSEENTER:
            m_bHot = true;
            Invalidate();
            return true;
        case UIEVENT_MOUSELEAVE:
            m_bHot = false;
            Invalidate();
            return true;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            m_bPushed = true;
            Invalidate();
            return true;
        case UIEVENT_BUTTONUP: {
            // Read before it is cleared, so a release without an earlier press here does not
            // click.
            const bool wasPushed = m_bPushed;
            m_bPushed = false;
            Invalidate();
            // A click needs the release over the button; the notify may close the window, so it is last.
            if (wasPushed && PtInRect(&m_rcItem, event.ptMouse)) Activate();
            return true;
        }
        default:
            return CLabelUI::Event(event);
    }
}
