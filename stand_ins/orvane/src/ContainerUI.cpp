/*
 * Holds child controls and passes window pointers, visibility, rectangles, painting, name lookup
 * and hit tests down the tree. A container owns its children: Add takes a control over, and Remove
 * and the destructor delete it. The order of m_items is the drawing order, so hit tests walk it
 * backwards.
 */
#include "orvane/ContainerUI.h"

#include <algorithm>

#include "orvane/WindowUI.h"

CContainerUI::CContainerUI() {}

CContainerUI::~CContainerUI() {
    // A child still has its window and parent pointers here, and its destructor calls the window
    // through them, so the window must outlive its controls.
    for (CControlUI* child : m_items) delete child;
    m_items.clear();
}

const wchar_t* CContainerUI::GetClassNameW() { return L"Container"; }

void CContainerUI::VisitTree(CControlUI* root, const std::function<void(CControlUI*)>& visit) {
    if (root == NULL) return;
    visit(root);
    if (CContainerUI* container = dynamic_cast<CContainerUI*>(root)) {
        // A copy: a visitor may not change the list it walks, but must not crash the walk if it does.
        const std::vector<CControlUI*> children = container->m_items;
        for (CControlUI* child : children) VisitTree(child, visit);
    }
}

// Recursion is needed because a subtree may have been put together before it had a window; its
// inner controls then still hold a null window pointer.
void CContainerUI::AdoptSubtree(CControlUI* control, CWindowUI* window, CContainerUI* parent) {
    control->SetOwner(window, parent);
    if (CContainerUI* container = dynamic_cast<CContainerUI*>(control)) {
        for (CControlUI* child : container->m_items) AdoptSubtree(child, window, container);
    }
}

bool CContainerUI::Add(CControlUI* child) {
    if (child == NULL) return false;
    // Pointers and inherited visibility are set before Init runs, so Init can already reach the
    // window and parent.
    AdoptSubtree(child, m_pWindow, this);
    child->SetInternVisible(IsVisible());
    m_items.push_back(child);
    // Added to a live window: the new controls get their Init now (Create does it for the layout).
    if (m_pWindow && m_pWindow->GetHWND()) {
        VisitTree(child, [](CControlUI* control) { control->Init(); });
    }
    return true;
}

bool CContainerUI::Remove(CControlUI* child) {
    auto it = std::find(m_items.begin(), m_items.end(), child);
    if (it == m_items.end()) return false;
    // The child leaves the list first but keeps its pointers, so it can still invalidate its area
    // through the window.
    m_items.erase(it);
    child->Invalidate();
    if (m_pWindow) {
        m_pWindow->ReleaseControl(child);
        // The whole subtree leaves the window, parents before children.
        VisitTree(child, [](CControlUI* control) { control->OnDestroy(); });
    }
    delete child;
    return true;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) return NULL;
    return m_items[static_cast<size_t>(index)];
}

void CContainerUI::SetVisible(bool visible) {
    // The base goes first because the loop passes on the resulting IsVisible.
    CControlUI::SetVisible(visible);
    for (CControlUI* child : m_items) child->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (CControlUI* child : m_items) child->SetInternVisible(IsVisible());
}

void CContainerUI::SetRect(RECT& rect) {
    CControlUI::SetRect(rect);
    // The base returns early on an unchanged rectangle, but children are still laid out, so a new
    // child position takes effect.
    for (CControlUI* child : m_items) {
        RECT rc = child->CalcRect(m_rcItem);
        child->SetRect(rc);
    }
}

void CContainerUI::Render(IRenderDC* dc, RECT& rcPaint) {
    RECT area;
    if (!IntersectRect(&area, &rcPaint, &m_rcItem)) return;
    CControlUI::Render(dc, rcPaint);
    for (CControlUI* child : m_items) {
        if (!child->IsVisible()) continue;
        RECT childArea;
        // Each level narrows the area: with painting limited to x 50 to 100, a child at 80 to 150
        // gets 80 to 100.
        if (!IntersectRect(&childArea, &area, &child->GetRect())) continue;
        child->Render(dc, childArea);
    }
}

CControlUI* CContainerUI::FindControl(const wchar_t* name) {
    if (CControlUI* self = CControlUI::FindControl(name)) return self;
    for (CControlUI* child : m_items) {
        if (CControlUI* found = child->FindControl(name)) return found;
    }
    return NULL;
}

bool CContainerUI::Resize() {
    if (m_pWindow == NULL) return false;
    // Without a parent only the window's root has something to lay out; other controls just report
    // true.
    if (m_pParent == NULL) {
        if (m_pWindow->GetRoot() == this) m_pWindow->Relayout();
        return true;
    }
    RECT rc = CalcRect(m_pParent->GetRect());
    SetRect(rc);
    return true;
}

CControlUI* CContainerUI::HitTest(POINT pt) {
    if (!IsVisible() || !PtInRect(&m_rcItem, pt)) return NULL;
    // Later children are drawn on top, so they are hit first.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        CControlUI* child = *it;
        if (!child->IsVisible()) continue;
        if (CContainerUI* container = dynamic_cast<CContainerUI*>(child)) {
            // A container that finds nothing returns NULL, and the search goes on to the siblings
            // below it.
            if (CControlUI* hit = container->HitTest(pt)) return hit;
        } else if (child->IsMouseEnabled() && PtInRect(&child->GetRect(), pt)) {
            return child;
        }
    }
    return IsMouseEnabled() ? this : NULL;
}
