/*
 * Turns a label into a text box that is edited at its end: a click takes focus, typed characters
 * are appended, and backspace removes the last one. Event changes the text through SetText and
 * then sends UIEVENT_TEXTCHANGED, while Render draws the label and adds a caret when focused.
 * Other event types and attributes go to CLabelUI.
 */
#include "orvane/EditUI.h"

#include "orvane/RenderDC.h"

CEditUI::CEditUI() : m_maxChars(255) {
    m_bkColor = 0xFFFFFFFF;
    m_borderColor = 0xFF808080;
    m_borderSize = 1;
    ModifyFlags(UIFLAG_TABSTOP, 0);
}

const wchar_t* CEditUI::GetClassNameW() { return L"Edit"; }

void CEditUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (name && _wcsicmp(name, L"maxchar") == 0) {
        // Zero, a negative number, a missing value or text that is no number gives 0, which Event
        // takes as no limit.
        const int n = value ? _wtoi(value) : 0;
        m_maxChars = n > 0 ? static_cast<size_t>(n) : 0;
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

void CEditUI::Render(IRenderDC* dc, RECT& rcPaint) {
    CLabelUI::Render(dc, rcPaint);
    if (IsFocused() && dc) {
        // A thin caret at the right end of the text box shows that typing goes here.
        RECT caret = {m_rcItem.right - 4, m_rcItem.top + 3, m_rcItem.right - 3, m_rcItem.bottom - 3};
        RECT area;
        if (IntersectRect(&area, &rcPaint, &caret)) dc->FillRect(area, m_textColor);
    }
}

bool CEditUI::Event(TEventUI& event) {
    if (!IsEnabled()) return CLabelUI::Event(event);
    switch (event.type) {
        case UIEVENT_BUTTONDOWN:
            SetFocus();
            return true;
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            Invalidate();
            return true;
        case UIEVENT_SETCURSOR:
            ::SetCursor(LoadCursorW(NULL, reinterpret_cast<LPCWSTR>(IDC_IBEAM)));
            return true;
        case UIEVENT_CHAR: {
            const wchar_t ch = static_cast<wchar_t>(event.wParam);
            std::wstring text = m_text;
            if (ch == L'\b') {
                // With nothing to delete, the key still counts as handled but no change is
                // notified; a full box is treated likewise below.
                if (text.empty()) return true;
                text.pop_back();
            } else if (ch >= L' ' && ch != 0x7F) {
                if (m_maxChars && text.size() >= m_maxChars) return true;
                text.push_back(ch);
            } else {
                // Other control characters, such as Enter or Tab, are reported as not handled.
                return false;
            }
            SetText(text.c_str());
            SendNotify(UIEVENT_TEXTCHANGED);
            return true;
        }
        default:
            return CLabelUI::Event(event);
    }
}
