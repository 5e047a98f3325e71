// Controls: CViewUI (geometry and visibility) and CControlUI (the base of every control). Controls
// are created, configured, laid out and destroyed on their window's thread; a window owns its
// control tree (a container owns its children). Only SendNotify may be called from other threads.
#pragma once

#include <string>

#include "orvane/OrvaneDefs.h"

class CWindowUI;
class CContainerUI;
class IRenderDC;

// Geometry and visibility of a control. Rectangles are in the window's client coordinates.
class ORVANE_API CViewUI {
public:
    CViewUI();
    virtual ~CViewUI();

    const RECT& GetRect() const { return m_rcItem; }
    RECT* GetRectPtr() { return &m_rcItem; }
    int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
    int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
    // Shown: its own flag and every ancestor shown.
    bool IsVisible() const { return m_bVisible && m_bInternVisible; }

protected:
    RECT m_rcItem;
    bool m_bVisible;
    bool m_bInternVisible;
};

// Where a control sits in its parent (attribute "pos": "<anchor>|x,y,w,h" or "FILL|l,t,r,b").
enum UIPosAnchor {
    UIPOS_FILL,  // no pos, or FILL: the parent's rectangle less the margins l, t, r, b
    UIPOS_LT,    // x, y from the parent's left and top edges
    UIPOS_RT,    // x from the parent's right edge to the control's right edge, y from the top
    UIPOS_LB,    // x from the left, y from the parent's bottom edge to the control's bottom edge
    UIPOS_RB     // x from the right, y from the bottom
};

// Control flags (ModifyFlags).
enum UIControlFlags {
    UIFLAG_TABSTOP = 0x01,    // takes the focus when pressed
    UIFLAG_SETCURSOR = 0x02,  // wants UIEVENT_SETCURSOR
    UIFLAG_WANTRETURN = 0x04
};

// The base of every control. Window's thread; owned by its parent container (the root by its window).
class ORVANE_API CControlUI : public CViewUI {
public:
    CControlUI();
    // Copies the control's state; the copy belongs to no parent.
    CControlUI(const CControlUI& other);
    CControlUI& operator=(const CControlUI& other);
    ~CControlUI() override;

    // Layout class name ("Control" here).
    virtual const wchar_t* GetClassNameW();
    // Attributes known to every control: name, text, pos, visible, enabled, mouse, bkcolor, textcolor,
    // bordercolor, bordersize, font (height in pixels), align (left|center|right). Others are ignored.
    virtual void SetAttribute(const wchar_t* name, const wchar_t* value);
    virtual void SetVisible(bool visible = true);
    // Visibility of the ancestors (called by a container on its children).
    virtual void SetInternVisible(bool visible = true);
    // Places the control (window client coordinates).
    virtual void SetRect(RECT& rect);
    // Draws the part rcPaint (window coordinates) of the control: background, text, border.
    virtual void Render(IRenderDC* dc, RECT& rcPaint);
    // Input from the window (UIEVENT_*); true when the control handled it.
    virtual bool Event(TEventUI& event);
    // Once, after the layout is built and the window exists.
    virtual void Init();
    // When the control leaves its window, before it is deleted.
    virtual void OnDestroy();
    // Makes this control the window's focused control.
    virtual void SetFocus();
    virtual void SetText(const wchar_t* text);
    // This control when its name matches (case-insensitive), else a descendant's match, else NULL.
    virtual CControlUI* FindControl(const wchar_t* name);
    // Lays out the control (and its children) again in its current rectangle; true when it has a window.
    virtual bool Resize();

    void SetText(const std::wstring& text) { SetText(text.c_str()); }
    const wchar_t* GetText() const { return m_text.c_str(); }
    const wchar_t* GetId() const { return m_name.c_str(); }
    void SetId(const wchar_t* name) { m_name = name ? name : L""; }

    CWindowUI* GetWindow() const { return m_pWindow; }
    CContainerUI* GetParent() const { return m_pParent; }

    // Delivers {type, this, wParam, lParam} to the window's OnNotify and returns its result. From
    // another thread the call is carried to the window's thread and waits until it was handled.
    // False when the control has no window (or the window no handle), and from another thread once
    // the window thread's RunMessageLoop has returned (nothing would serve the call any more).
    bool SendNotify(UINT type, WPARAM wParam = 0, LPARAM lParam = 0);

    bool IsFocused() const;
    // Takes the focus away from this control (no effect when it has no focus).
    void KillFocus();
    void SetMouseEnabled(bool enabled) { m_bMouseEnabled = enabled; }
    bool IsMouseEnabled() const { return m_bMouseEnabled; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    void ModifyFlags(UINT add, UINT remove) { m_flags = (m_flags & ~remove) | add; }
    UINT GetFlags() const { return m_flags; }
    // Redraws the control's rectangle.
    void Invalidate(bool erase = false);

    void SetBkColor(DWORD argb) { m_bkColor = argb; }
    DWORD GetBkColor() const { return m_bkColor; }
    void SetTextColor(DWORD argb) { m_textColor = argb; }
    DWORD GetTextColor() const { return m_textColor; }

    // Position in the parent as the "pos" attribute sets it.
    void SetPos(UIPosAnchor anchor, int x, int y, int w, int h);
    UIPosAnchor GetPosAnchor() const { return m_anchor; }
    // The rectangle this control takes inside parentRect.
    RECT CalcRect(const RECT& parentRect) const;

    // Used by the window and containers when the control joins or leaves a tree.
    void SetOwner(CWindowUI* window, CContainerUI* parent);

    // Reads "#AARRGGBB", "#RRGGBB" (opaque) or "0x..." into argb; false for other text.
    static bool ParseColor(const wchar_t* text, DWORD& argb);

protected:
    std::wstring m_name;
    std::wstring m_text;
    CWindowUI* m_pWindow;
    CContainerUI* m_pParent;
    bool m_bMouseEnabled;
    bool m_bEnabled;
    UINT m_flags;
    DWORD m_bkColor;
    DWORD m_textColor;
    DWORD m_borderColor;
    int m_borderSize;
    int m_fontHeight;
    UINT m_textFormat;
    UIPosAnchor m_anchor;
    int m_pos[4];
};
