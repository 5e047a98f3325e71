// The page engine of the browser runtime stand-in: one loaded document with its JavaScript context,
// painter and input. Free of process plumbing: the render process creates a Page per document it loads,
// implements PageHost, and drives everything from its renderer thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cef_engine {

class Page;

// A rectangle in page pixels (origin top-left).
struct PageRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Modifier bits of input events: the values of the runtime's cef_event_flags_t.
enum PageEventFlags : uint32_t {
    PAGE_EVENTFLAG_SHIFT_DOWN = 1 << 1,
    PAGE_EVENTFLAG_CONTROL_DOWN = 1 << 2,
    PAGE_EVENTFLAG_ALT_DOWN = 1 << 3,
    PAGE_EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    PAGE_EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    PAGE_EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
};

// Same order and values as the runtime's cef_mouse_button_type_t.
enum class PageMouseButton { Left = 0, Middle = 1, Right = 2 };

// Same order and values as the runtime's cef_key_event_type_t.
enum class PageKeyEventType { RawKeyDown = 0, KeyDown = 1, KeyUp = 2, Char = 3 };

struct PageMouseEvent {
    int x = 0;
    int y = 0;
    uint32_t modifiers = 0;
};

struct PageKeyEvent {
    PageKeyEventType type = PageKeyEventType::RawKeyDown;
    uint32_t modifiers = 0;
    int windowsKeyCode = 0;  // for Char events this is the typed character, as on Windows
    int nativeKeyCode = 0;
    bool isSystemKey = false;
    char16_t character = 0;
    char16_t unmodifiedCharacter = 0;
};

// A script error that no page code caught.
struct PageScriptError {
    std::wstring message;
    std::wstring sourceUrl;
    int line = 0;
    std::wstring sourceLine;
};

// An <iframe> element of a document; the frame it holds shows src.
struct PageFrameElement {
    uint32_t element = 0;  // identifies the element within its document for as long as it is there
    std::string src;       // the src attribute resolved against the document URL, "" without one
    std::wstring name;     // the name attribute
};

// Implemented by the render process; every call comes on the renderer thread, from inside a Page call.
// A callback must not close or destroy the Page that called it (post a task for that instead); script may
// be running below it.
class PageHost {
public:
    virtual ~PageHost() = default;

    // Loads a sub-resource (script src) synchronously. url is absolute; text is the body (UTF-8).
    // Returns false when the resource cannot be loaded.
    virtual bool FetchResource(const std::string& url, std::string& text) = 0;

    // The document's JavaScript context exists and no page script has run yet; it is entered during the
    // call, so values can be created in it. The render process gets the CefV8Context with
    // cef_engine::GetV8Context (CefPageBinding.h) to call OnContextCreated.
    virtual void OnContextCreated(Page& page) = 0;
    // The context goes away (page closed or replaced): called while it is still usable; afterwards the
    // function handlers it holds are released.
    virtual void OnContextReleased(Page& page) = 0;
    virtual void OnUncaughtException(Page& page, const PageScriptError& error) {
        (void)page;
        (void)error;
    }

    // An <iframe> element entered or left the document after Load began (script inserted or removed it),
    // told during that change. The host compares Page::FrameElements with the frames it keeps for the page
    // and may close the pages of frames that went (never this page).
    virtual void OnFrameElementsChanged(Page& page) { (void)page; }

    // The frame tree, for window.parent, top, frames, frameElement and an <iframe>'s contentWindow: the
    // page of the parent frame (null for a main frame, or while the parent frame has no page), the element
    // of the parent's document that holds this frame (a PageFrameElement::element of the parent page), and
    // the page shown by one of this document's <iframe> elements (null while that frame has none).
    virtual Page* ParentPage() { return nullptr; }
    virtual uint32_t FrameElementId() { return 0; }
    virtual Page* ChildPage(uint32_t element) {
        (void)element;
        return nullptr;
    }
    // False for a browser created with web security disabled: then every document's script may use every
    // other frame's objects, whatever its origin; otherwise only those of frames of its own origin.
    virtual bool WebSecurity() { return true; }

    // window.open(url, name, features): url resolved against the document URL; features as the script gave them
    // ("" without).
    virtual void OnOpenWindow(const std::string& url, const std::wstring& targetName, const std::wstring& features) = 0;
    // window.close() on the document's window. The host decides whether script may close it.
    virtual void OnCloseWindow() {}
    // location.href = url: url resolved against the document URL. The host decides whether to navigate.
    virtual void OnNavigate(const std::string& url) { (void)url; }
    // console.log and friends; level "log", "info", "warn", "error" or "debug".
    virtual void OnConsoleMessage(const std::string& level, const std::wstring& message) = 0;
    // The pointer entered an element whose cursor (CSS keyword, e.g. "pointer", "text", "default") differs
    // from the current one.
    virtual void OnCursorChange(const std::string& cssCursor) = 0;
    // The painted picture changed: the host calls Page::Paint later (not from inside this call).
    virtual void OnRepaintNeeded() = 0;

    // Runs task on the renderer thread's queue after delayMs milliseconds (setTimeout). The task checks
    // itself whether its page still exists.
    virtual void PostTask(std::function<void()> task, int delayMs) = 0;
};

struct PageSettings {
    std::wstring userAgent;  // initial navigator.userAgent
};

// One document. Created, used and destroyed on the renderer thread; owned by the render process.
class Page {
public:
    // Parses html (UTF-8) loaded from url. Nothing runs yet; host must outlive the page.
    static std::unique_ptr<Page> Create(PageHost& host, const std::string& url, const std::string& html,
                                        const PageSettings& settings);
    virtual ~Page() = default;

    // Creates the context (PageHost::OnContextCreated), runs the scripts in document order (src scripts
    // fetched through the host), then completes the load (DOMContentLoaded, load). Called once.
    virtual void Load() = 0;
    // Releases the context (PageHost::OnContextReleased, then the handlers are dropped). Idempotent;
    // the destructor calls it too. Afterwards scripts and events do nothing.
    virtual void Close() = 0;

    virtual const std::string& GetUrl() const = 0;

    // The document's <iframe> elements in tree order.
    virtual std::vector<PageFrameElement> FrameElements() const = 0;

    // Runs code in the document's context, as a script of that url starting at line. Errors go to
    // PageHost::OnUncaughtException. Does nothing before Load or after Close.
    virtual void ExecuteJavaScript(const std::wstring& code, const std::wstring& scriptUrl, int startLine) = 0;

    // Selects the whole document (like Ctrl+A).
    virtual void SelectAll() = 0;

    // Paints the document into a top-down 32-bit BGRA buffer of width x height (stride width * 4).
    // dirtyRects receives the areas that differ from the previous Paint: the whole view at the first
    // paint or when the size changed, nothing when the picture is unchanged.
    virtual void Paint(void* bgra, int width, int height, std::vector<PageRect>& dirtyRects) = 0;

    // Input, as DOM events on the element under the point (mouse) or the focused element (keys).
    virtual void SendMouseClickEvent(const PageMouseEvent& event, PageMouseButton button, bool mouseUp,
                                     int clickCount) = 0;
    virtual void SendMouseMoveEvent(const PageMouseEvent& event, bool mouseLeave) = 0;
    virtual void SendMouseWheelEvent(const PageMouseEvent& event, int deltaX, int deltaY) = 0;
    virtual void SendKeyEvent(const PageKeyEvent& event) = 0;
    virtual void SendFocusEvent(bool setFocus) = 0;
    virtual void SendCaptureLostEvent() = 0;
};

}  // namespace cef_engine
