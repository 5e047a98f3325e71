/*
 * Base behaviour of every control: attributes from text, placement by anchor, drawing, visibility
 * and enabling, and the link to the window. SetAttribute stores the anchor and four numbers,
 * CalcRect turns them into a rectangle inside the parent, and SetRect stores the result and
 * repaints. Focus, invalidation and notifications go through m_pWindow, so without a window they
 * do nothing. Hiding or disabling a control also makes the window drop its references to it.
 */
#include "orvane/ControlUI.h"

#include <cwchar>
#include <cwctype>

#include "orvane/ContainerUI.h"
#include "orvane/RenderDC.h"
#include "orvane/WindowUI.h"

namespace {

bool IsTrueText(const wchar_t* value) { return value && (_wcsicmp(value, L"true") == 0 || wcscmp(value, L"1") == 0); }

// Reads up to four comma-separated integers; missing or unreadable numbers count as 0.
void ReadFour(const wchar_t* text, int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
    const wchar_t* p = text;
    for (int i = 0; i < 4 && p && *p; ++i) {
        wchar_t* end = NULL;
        long v = wcstol(p, &end, 10);
        out[i] = static_cast<int>(v);
        // The next number is found by its comma and not by where parsing stopped, so "5px,7" gives
        // 5, 7, 0, 0 and "5,,7" gives 5, 0, 7, 0.
        const wchar_t* comma = wcschr(p, L',');
        p = comma ? comma + 1 : NULL;
    }
}

}  // namespace

CViewUI::CViewUI() : m_rcItem(), m_bVisible(true), m_bInternVisible(true) {}

CViewUI::~CViewUI() {}

// The default anchor is fill with four zero margins, so a control without a "pos" attribute covers
// its whole parent.
CControlUI::CControlUI()
    : m_pWindow(NULL),
      m_pParent(NULL),
      m_bMouseEnabled(true),
      m_bEnabled(true),
      m_flags(0),
      m_bkColor(0),
      m_textColor(0xFF000000),
      m_borderColor(0),
      m_borderSize(0),
      m_fontHeight(14),
      m_textFormat(DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS),
      m_anchor(UIPOS_FILL),
      m_pos() {}

CControlUI::CControlUI(const CControlUI& other) : CViewUI(other) {
    // Assignment does not touch m_pParent, so it must be set here. The copy belongs to no tree,
    // and without a parent its destructor does not call the window.
    m_pParent = NULL;
    m_pWindow = NULL;
    *this = other;
}

CControlUI& CControlUI::operator=(const CControlUI& other) {
    if (this == &other) return *this;
    m_rcItem = other.m_rcItem;
    m_bVisible = other.m_bVisible;
    m_bInternVisible = other.m_bInternVisible;
    m_name = other.m_name;
    m_text = other.m_text;
    m_pWindow = other.m_pWindow;  // same window, but not part of its tree
    m_bMouseEnabled = other.m_bMouseEnabled;
    m_bEnabled = other.m_bEnabled;
    m_flags = other.m_flags;
    m_bkColor = other.m_bkColor;
    m_textColor = other.m_textColor;
    m_borderColor = other.m_borderColor;
    m_borderSize = other.m_borderSize;
    m_fontHeight = other.m_fontHeight;
    m_textFormat = other.m_textFormat;
    m_anchor = other.m_anchor;
    for (int i = 0; i < 4; ++i) m_pos[i] = other.m_pos[i];
    return *this;
}

CControlUI::~CControlUI() {
    // Lets the window forget its focus, hot and pushed pointers before the memory goes away.
    if (m_pWindow && m_pParent) m_pWindow->ReleaseControl(this);
}

const wchar_t* CControlUI::GetClassNameW() { return L"Control"; }

bool CControlUI::ParseColor(const wchar_t* text, DWORD& argb) {
    if (text == NULL) return false;
    while (iswspace(*text)) ++text;
    const wchar_t* digits = NULL;
    if (text[0] == L'#') {
        digits = text + 1;
    } else if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        digits = text + 2;
    } else {
        return false;
    }
    size_t n = 0;
    while (iswxdigit(digits[n])) ++n;
    // Counts only the leading hex digits, so text after them is ignored. On any failure argb keeps
    // its old value.
    if (n != 6 && n != 8) return false;
    DWORD value = static_cast<DWORD>(wcstoul(std::wstring(digits, n).c_str(), NULL, 16));
    // Six digits mean opaque: "#102030" becomes 0xFF102030, while eight digits bring their own
    // alpha.
    argb = n == 6 ? (value | 0xFF000000u) : value;
    return true;
}

void CControlUI::SetPos(UIPosAnchor anchor, int x, int y, int w, int h) {
    m_anchor = anchor;
    m_pos[0] = x;
    m_pos[1] = y;
    m_pos[2] = w;
    m_pos[3] = h;
}

RECT CControlUI::CalcRect(const RECT& p) const {
    // Negative sizes count as 0 for the corner anchors. The fill case reads m_pos directly,
    // because there the last two numbers are right and bottom margins and may be negative.
    const int x = m_pos[0], y = m_pos[1], w = m_pos[2] > 0 ? m_pos[2] : 0, h = m_pos[3] > 0 ? m_pos[3] : 0;
    RECT rc = p;
    switch (m_anchor) {
        case UIPOS_FILL:
            // In a parent of 0,0,200,100 the numbers 10,10,20,20 give 10,10,180,80. Margins larger
            // than the parent collapse to an empty rectangle at the left or top edge.
            rc = {p.left + x, p.top + y, p.right - m_pos[2], p.bottom - m_pos[3]};
            if (rc.right < rc.left) rc.right = rc.left;
            if (rc.bottom < rc.top) rc.bottom = rc.top;
            break;
        case UIPOS_LT:
            rc = {p.left + x, p.top + y, p.left + x + w, p.top + y + h};
            break;
        case UIPOS_RT:
            // x counts inwards from the right edge: with p.right 200, x 10 and w 50 the control
            // spans 140 to 190.
            rc = {p.right - x - w, p.top + y, p.right - x, p.top + y + h};
            break;
        case UIPOS_LB:
            rc = {p.left + x, p.bottom - y - h, p.left + x + w, p.bottom - y};
            break;
        case UIPOS_RB:
            rc = {p.right - x - w, p.bottom - y - h, p.right - x, p.bottom - y};
            break;
    }
    return rc;
}

void CControlUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (name == NULL) return;
    // The parsing below searches and compares the value without further null checks.
    if (value == NULL) value = L"";
    DWORD color = 0;
    if (_wcsicmp(name, L"name") == 0) {
        m_name = value;
    } else if (_wcsicmp(name, L"text") == 0) {
        SetText(value);
    } else if (_wcsicmp(name, L"pos") == 0) {
        // "<anchor>|x,y,w,h" or "x,y,w,h" (anchored left-top).
        UIPosAnchor anchor = UIPOS_LT;
        const wchar_t* numbers = value;
        const wchar_t* bar = wcschr(value, L'|');
        if (bar) {
            // An unknown tag before the bar keeps the left-top anchor, and the numbers after it
            // still count.
            std::wstring tag(value, bar - value);
            if (_wcsicmp(tag.c_str(), L"RT") == 0)
                anchor = UIPOS_RT;
            else if (_wcsicmp(tag.c_str(), L"LB") == 0)
                anchor = UIPOS_LB;
            else if (_wcsicmp(tag.c_str(), L"RB") == 0)
                anchor = UIPOS_RB;
            else if (_wcsicmp(tag.c_str(), L"FILL") == 0)
                anchor = UIPOS_FILL;
            numbers = bar + 1;
        }
        int v[4];
        ReadFour(numbers, v);
        SetPos(anchor, v[0], v[1], v[2], v[3]);
    } else if (_wcsicmp(name, L"visible") == 0) {
        SetVisible(IsTrueText(value));
    } else if (_wcsicmp(name, L"enabled") == 0) {
        SetEnabled(IsTrueText(value));
    } else if (_wcsicmp(name, L"mouse") == 0) {
        SetMouseEnabled(IsTrueText(value));
    } else if (_wcsicmp(name, L"bkcolor") == 0) {
        // An unreadable colour leaves the current one in place; the other colour attributes work
        // the same way.
        if (ParseColor(value, color)) m_bkColor = color;
    } else if (_wcsicmp(name, L"textcolor") == 0) {
        if (ParseColor(value, color)) m_textColor = color;
    } else if (_wcsicmp(name, L"bordercolor") == 0) {
        if (ParseColor(value, color)) m_borderColor = color;
    } else if (_wcsicmp(name, L"bordersize") == 0) {
        m_borderSize = _wtoi(value);
    } else if (_wcsicmp(name, L"font") == 0) {
        m_fontHeight = _wtoi(value);
    } else if (_wcsicmp(name, L"align") == 0) {
        // DT_LEFT is 0, so clearing the other two bits is what really selects left alignment.
        m_textFormat &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (_wcsicmp(value, L"center") == 0)
            m_textFormat |= DT_CENTER;
        else if (_wcsicmp(value, L"right") == 0)
            m_textFormat |= DT_RIGHT;
        else
            m_textFormat |= DT_LEFT;
    }
}

void CControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    m_bVisible = visible;
    // A hidden control must not stay focused, hot or pushed. The repaint below also runs when
    // hiding, so that what lies underneath is drawn again.
    if (!IsVisible() && m_pWindow) m_pWindow->ReleaseControl(this);
    Invalidate();
}

void CControlUI::SetInternVisible(bool visible) {
    // Carries the parent's visibility and leaves m_bVisible alone, so a child hidden by itself
    // stays hidden when its parent is shown again. No repaint is requested here; a container's
    // SetVisible has already invalidated its own area.
    m_bInternVisible = visible;
    if (!IsVisible() && m_pWindow) m_pWindow->ReleaseControl(this);
}

void CControlUI::SetRect(RECT& rect) {
    if (EqualRect(&rect, &m_rcItem)) return;
    // Invalidate uses m_rcItem, so it is called once for the old place and once for the new one.
    Invalidate();
    m_rcItem = rect;
    Invalidate();
}

void CControlUI::Render(IRenderDC* dc, RECT& rcPaint) {
    if (dc == NULL) return;
    RECT area;
    if (!IntersectRect(&area, &rcPaint, &m_rcItem)) return;
    // The clip limits drawing to the part being repainted, while the calls below keep using the
    // full rectangle so that text and border stay in position.
    dc->SetClip(area);
    // A background of 0, the default, has alpha 0 and draws nothing, so the parent shows through.
    dc->FillRect(m_rcItem, m_bkColor);
    if (!m_text.empty()) {
        RECT textBox = m_rcItem;
        InflateRect(&textBox, -2, 0);
        dc->DrawString(m_text.c_str(), textBox, m_bEnabled ? m_textColor : 0xFF808080u, m_textFormat, m_fontHeight);
    }
    // Drawn last, so the border lies over background and text.
    if (m_borderSize > 0) dc->DrawBorder(m_rcItem, m_borderColor, m_borderSize);
    dc->ClearClip();
}

bool CControlUI::Event(TEventUI& event) {
    if (event.type == UIEVENT_SETCURSOR) {
        ::SetCursor(LoadCursorW(NULL, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
        return true;
    }
    return false;
}

void CControlUI::Init() {}

void CControlUI::OnDestroy() {}

void CControlUI::SetFocus() {
    if (m_pWindow) m_pWindow->SetFocusControl(this);
}

bool CControlUI::IsFocused() const { return m_pWindow && m_pWindow->GetFocusControl() == this; }

void CControlUI::KillFocus() {
    // IsFocused is true only with a window, so the pointer needs no check of its own.
    if (IsFocused()) m_pWindow->SetFocusControl(NULL);
}

void CControlUI::SetEnabled(bool enabled) {
    if (m_bEnabled == enabled) return;
    m_bEnabled = enabled;
    // Also takes focus away, along with the hot and pushed state the window keeps.
    if (!enabled && m_pWindow) m_pWindow->ReleaseControl(this);
    Invalidate();
}

// Only stores the text, with null counting as empty; it requests no repaint.
void CControlUI::SetText(const wchar_t* text) { m_text = text ? text : L""; }

CControlUI* CControlUI::FindControl(const wchar_t* name) {
    // Unnamed controls never match, not even a search for an empty name.
    if (name && !m_name.empty() && _wcsicmp(name, m_name.c_str()) == 0) return this;
    return NULL;
}

bool CControlUI::Resize() {
    if (m_pWindow == NULL) return false;
    if (m_pParent == NULL && m_pWindow->GetRoot() == this) {
        m_pWindow->Relayout();
    } else if (m_pParent) {
        RECT rc = CalcRect(m_pParent->GetRect());
        SetRect(rc);
    }
    return true;
}

void CControlUI::Invalidate(bool erase) {
    // A control that has not been laid out yet has an empty rectangle, so there is nothing to
    // repaint.
    if (m_pWindow == NULL || IsRectEmpty(&m_rcItem)) return;
    m_pWindow->Invalidate(m_rcItem, erase);
}

bool CControlUI::SendNotify(UINT type, WPARAM wParam, LPARAM lParam) {
    if (m_pWindow == NULL) return false;
    TEventUI event;
    event.type = type;
    event.sender = this;
    event.wParam = wParam;
    event.lParam = lParam;
    // The cursor position is taken now, at sending time, and converted to client coordinates once
    // the window exists.
    GetCursorPos(&event.ptMouse);
    if (m_pWindow->GetHWND()) ScreenToClient(m_pWindow->GetHWND(), &event.ptMouse);
    // Nothing of this control is used after delivery, because a handler may remove it. The event
    // is a local, valid only until this call returns.
    return m_pWindow->DeliverNotify(event);
}

void CControlUI::SetOwner(CWindowUI* window, CContainerUI* parent) {
    // Sets this control's pointers only; AdoptSubtree repeats the call for the controls below it.
    m_pWindow = window;
    m_pParent = parent;
}
