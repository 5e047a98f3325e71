// Windows-specific C++ types of the runtime: main arguments and window information.
#ifndef CEF_INCLUDE_INTERNAL_CEF_WIN_H_
#define CEF_INCLUDE_INTERNAL_CEF_WIN_H_

#include <windows.h>

#include "include/internal/cef_types_win.h"
#include "include/internal/cef_types_wrappers.h"

typedef HCURSOR CefCursorHandle;
typedef MSG* CefEventHandle;
typedef HWND CefWindowHandle;

struct CefMainArgsTraits {
    typedef cef_main_args_t struct_type;
    static inline void init(struct_type*) {}
    static inline void clear(struct_type*) {}
    // The instance handle is a plain value: copying it transfers no ownership, and clear has
    // nothing to release.
    static inline void set(const struct_type* src, struct_type* target, bool) { target->instance = src->instance; }
};

class CefMainArgs : public CefStructBase<CefMainArgsTraits> {
public:
    typedef CefStructBase<CefMainArgsTraits> parent;
    CefMainArgs() : parent() {}
    explicit CefMainArgs(const cef_main_args_t& r) : parent(r) {}
    // Being explicit, this copy constructor permits CefMainArgs b(a) but not passing an object by
    // value or writing CefMainArgs b = a.
    explicit CefMainArgs(const CefMainArgs& r) : parent(r) {}
    // The base is zeroed first, so the handle must be stored afterwards in the body.
    explicit CefMainArgs(HINSTANCE hInstance) : parent() { instance = hInstance; }
};

struct CefWindowInfoTraits {
    typedef cef_window_info_t struct_type;
    static inline void init(struct_type*) {}
    // Frees the title alone. The window, parent and menu handles are not destroyed with this
    // description of them.
    static inline void clear(struct_type* s) { cef_string_clear(&s->window_name); }
    // Handles are copied as values, so both structures then refer to the same windows; the title
    // gets its own buffer when copy is set.
    static inline void set(const struct_type* src, struct_type* target, bool copy) {
        target->ex_style = src->ex_style;
        cef_string_set(src->window_name.str, src->window_name.length, &target->window_name, copy);
        target->style = src->style;
        target->x = src->x;
        target->y = src->y;
        target->width = src->width;
        target->height = src->height;
        target->parent_window = src->parent_window;
        target->menu = src->menu;
        target->windowless_rendering_enabled = src->windowless_rendering_enabled;
        target->transparent_painting_enabled = src->transparent_painting_enabled;
        target->window = src->window;
    }
};

class CefWindowInfo : public CefStructBase<CefWindowInfoTraits> {
public:
    typedef CefStructBase<CefWindowInfoTraits> parent;
    CefWindowInfo() : parent() {}
    explicit CefWindowInfo(const cef_window_info_t& r) : parent(r) {}
    // Explicit as in CefMainArgs; code that passes window information to a task therefore shares
    // one object instead.
    explicit CefWindowInfo(const CefWindowInfo& r) : parent(r) {}

    // A child window of parent at windowRect (client coordinates of the parent).
    void SetAsChild(CefWindowHandle parent, RECT windowRect) {
        style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
        parent_window = parent;
        x = windowRect.left;
        y = windowRect.top;
        // A RECT stores edges, not extents: left 10 and right 110 give a width of 100.
        width = windowRect.right - windowRect.left;
        height = windowRect.bottom - windowRect.top;
    }
    // A top-level pop-up window owned by parent.
    void SetAsPopup(CefWindowHandle parent, const CefString& windowName) {
        style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
        parent_window = parent;
        // Windows picks whatever is left at CW_USEDEFAULT; RequestPopup later overwrites the
        // values the page asked for.
        x = CW_USEDEFAULT;
        y = CW_USEDEFAULT;
        width = CW_USEDEFAULT;
        height = CW_USEDEFAULT;
        cef_string_copy(windowName.c_str(), windowName.length(), &window_name);
    }
    // No window: frames go to the client's CefRenderHandler. parent is used for screen placement of
    // dialogs and menus.
    void SetAsWindowless(CefWindowHandle parent, bool transparent) {
        // Leaves style, position and size as they were, since no window is created from them.
        windowless_rendering_enabled = TRUE;
        parent_window = parent;
        transparent_painting_enabled = transparent;
    }

private:
    // Passes 1 as the copy flag, so the title outlives the string it came from.
    static void cef_string_copy(const char16* src, size_t len, cef_string_t* target) {
        cef_string_set(src, len, target, 1);
    }
};

#endif  // CEF_INCLUDE_INTERNAL_CEF_WIN_H_
