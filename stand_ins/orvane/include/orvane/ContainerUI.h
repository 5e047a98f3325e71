// A control that holds and owns child controls and lays them out by their "pos". Window's thread.
#pragma once

#include <functional>
#include <vector>

#include "orvane/ControlUI.h"

class ORVANE_API CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;  // deletes the children
    CContainerUI(const CContainerUI&) = delete;
    CContainerUI& operator=(const CContainerUI&) = delete;

    const wchar_t* GetClassNameW() override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetRect(RECT& rect) override;
    void Render(IRenderDC* dc, RECT& rcPaint) override;
    CControlUI* FindControl(const wchar_t* name) override;
    bool Resize() override;

    // Takes ownership; the child (with its children) joins this container's window, and when that
    // window exists already, gets its Init. False for NULL.
    bool Add(CControlUI* child);
    // Removes (and deletes, after OnDestroy when it is in a window) the child.
    bool Remove(CControlUI* child);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CControlUI* GetItemAt(int index) const;

    // Calls visit on root and then on every descendant, parents before children, in layout order.
    static void VisitTree(CControlUI* root, const std::function<void(CControlUI*)>& visit);

    // The deepest visible, mouse-enabled control under pt (window coordinates), or NULL.
    CControlUI* HitTest(POINT pt);

private:
    static void AdoptSubtree(CControlUI* control, CWindowUI* window, CContainerUI* parent);

    std::vector<CControlUI*> m_items;
};
