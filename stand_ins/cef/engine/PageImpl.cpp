/*
 * Runs one document from parsing to closing. The constructor parses the HTML; Load creates the
 * script context, runs the page's scripts and sends the load events; from then on input calls find
 * a target node and reach script through Dispatch. Changes show up as a new document generation,
 * for which TellRepaint asks the host to paint, and Paint reports what differs from the last
 * picture. Script and host callbacks may close the page in the middle of a call, so code that goes
 * on afterwards checks closed_ and a weak reference to alive_, which expires with the page.
 */
#include "PageImpl.h"

#include <algorithm>
#include <cstring>

#include "PagePainter.h"
#include "PageUrl.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

// An empty or missing type means JavaScript. Other types, such as "application/json", mark data
// blocks that must not run.
bool IsScriptType(const std::wstring& type) {
    std::wstring t = AsciiLower(type);
    return t.empty() || t.find(L"javascript") != std::wstring::npos || t.find(L"ecmascript") != std::wstring::npos;
}

// A link takes focus only with an href. For tabindex the mere presence counts, not its value.
bool IsFocusable(const Node* node) {
    if (!node || !node->IsElement()) return false;
    const std::wstring& t = node->tag();
    return t == L"input" || t == L"textarea" || t == L"select" || t == L"button" ||
           (t == L"a" && node->HasAttribute(L"href")) || node->HasAttribute(L"tabindex");
}

// Decides which elements get typed text put into their value attribute by SendKeyEvent.
bool IsEditable(const Node* node) {
    return node && node->IsElement() && (node->tag() == L"input" || node->tag() == L"textarea");
}

// The DOM "key" of a Windows virtual-key code for key down/up.
std::wstring KeyName(int code) {
    switch (code) {
        case 0x08:
            return L"Backspace";
        case 0x09:
            return L"Tab";
        case 0x0D:
            return L"Enter";
        case 0x10:
            return L"Shift";
        case 0x11:
            return L"Control";
        case 0x12:
            return L"Alt";
        case 0x1B:
            return L"Escape";
        case 0x20:
            return L" ";
        case 0x25:
            return L"ArrowLeft";
        case 0x26:
            return L"ArrowUp";
        case 0x27:
            return L"ArrowRight";
        case 0x28:
            return L"ArrowDown";
        case 0x2E:
            return L"Delete";
        default:
            break;
    }
    // For digits and letters the virtual-key code equals the ASCII code of the digit or capital
    // letter. Letters are given in lower case: 0x41 yields "a".
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
        return std::wstring(1, static_cast<wchar_t>(code >= 'A' ? code - 'A' + 'a' : code));
    }
    return L"Unidentified";
}

}  // namespace

std::unique_ptr<Page> Page::Create(PageHost& host, const std::string& url, const std::string& html,
                                   const PageSettings& settings) {
    return std::unique_ptr<Page>(new PageImpl(host, url, html, settings));
}

PageImpl::PageImpl(PageHost& host, const std::string& url, const std::string& html, const PageSettings& settings)
    : host_(host), url_(url), settings_(settings) {
    document_.Parse(html);
    // The parsed state counts as already reported, so TellRepaint stays silent until something
    // changes the document.
    paintedGeneration_ = reportedGeneration_ = document_.generation();
}

PageImpl::~PageImpl() { Close(); }

void PageImpl::Load() {
    if (loaded_ || closed_) return;
    // Set before any callback, so a nested Load returns at once.
    loaded_ = true;
    // Frames come and go with their elements, while the script that moves them runs.
    document_.SetFrameObserver([this]() {
        // Frame indexes are brought up to date before the host hears of the change, so it finds
        // the script side current if it looks back into the page.
        if (closed_) return;
        if (script_) script_->UpdateFrameIndexes();
        host_.OnFrameElementsChanged(*this);
    });
    script_ = ScriptContext::Create(*this, settings_.userAgent);
    // Without a context no script runs and no event is sent, but the document can still be
    // painted.
    if (!script_) return;
    std::weak_ptr<int> alive = alive_;
    {
        // The context is entered during the notification, so the host can create values in it.
        std::shared_ptr<ScriptContext> script = script_;
        // The local reference keeps the context alive until the scope is left, even if Close
        // resets script_ during the callback.
        ScriptContext::Scope scope(script.get());
        host_.OnContextCreated(*this);
    }
    if (alive.expired() || closed_) return;
    RunScripts();
    if (alive.expired() || closed_) return;
    ScriptEventInit ready;
    ready.type = L"DOMContentLoaded";
    ready.cancelable = false;
    Dispatch(document_.root(), ready);
    ScriptEventInit load;
    load.type = L"load";
    load.bubbles = false;
    load.cancelable = false;
    Dispatch(nullptr, load);
    TellRepaint();
}

// Works on a list taken beforehand that holds the nodes, because a running script may change the
// tree. Scripts inserted meanwhile are not in the list; they come through ScriptInserted.
void PageImpl::RunScripts() {
    std::vector<std::shared_ptr<Node>> scripts;
    for (Node* node : document_.ElementsByTag(L"script")) scripts.push_back(node->shared_from_this());
    for (const auto& script : scripts) {
        if (closed_ || !script_ || !script_->valid()) return;
        // A script may already have been started by an earlier one, or carry the mark because
        // markup set by script never runs.
        if (script->script_started()) continue;
        RunScriptElement(*script);
    }
}

void PageImpl::RunScriptElement(Node& script) {
    // Marked before anything runs, so moving or reinserting the element from its own code does not
    // start it again. A script of a foreign type is marked as well.
    script.set_script_started();
    if (!IsScriptType(script.GetAttribute(L"type"))) return;
    // The script may remove its own element; this reference keeps the node valid for the event at
    // the end.
    std::shared_ptr<Node> keep = script.shared_from_this();
    if (!script.HasAttribute(L"src")) {
        script_->RunScript(script.TextContent(), Utf8ToUtf16(url_), 1);
        return;
    }
    // A relative src is resolved against the document's URL, and the result also names the script
    // in error reports.
    std::string src = ResolveUrl(url_, Utf16ToUtf8(script.GetAttribute(L"src")));
    std::string text;
    ScriptEventInit done;
    done.bubbles = false;
    done.cancelable = false;
    if (host_.FetchResource(src, text)) {
        // The fetch goes through the host, so the page may have been closed when it returns.
        if (closed_ || !script_) return;
        script_->RunScript(Utf8ToUtf16(text), Utf8ToUtf16(src), 1);
        done.type = L"load";
    } else {
        ConsoleMessage("error", L"Failed to load script " + Utf8ToUtf16(src));
        // A failed fetch does not stop the page: the element gets an "error" event and later
        // scripts still run.
        done.type = L"error";
    }
    Dispatch(&script, done);
}

// Inline code runs at once, inside the script that inserted it.
void PageImpl::ScriptInserted(Node& script) {
    if (script.script_started()) return;
    if (!script.HasAttribute(L"src")) {
        RunScriptElement(script);
        return;
    }
    // A script with a source loads after the inserting script has finished, as in browsers.
    script.set_script_started();
    // The element is marked when the task is queued, not when it runs, so a second insertion
    // queues nothing. The weak reference lets the node go if nobody else holds it by then.
    std::weak_ptr<Node> weak = script.shared_from_this();
    std::weak_ptr<int> alive = alive_;
    host_.PostTask(
        [this, weak, alive]() {
            auto node = weak.lock();
            // The alive check must come first, since closed_ is a member of a page that may be
            // gone.
            if (alive.expired() || closed_ || !node) return;
            // RunScriptElement does not test the started mark itself, which is why it runs here
            // although the mark was set above.
            RunScriptElement(*node);
            TellRepaint();
        },
        0);
}

std::vector<PageFrameElement> PageImpl::FrameElements() const {
    std::vector<PageFrameElement> frames;
    for (Node* node : document_.ElementsByTag(L"iframe")) {
        PageFrameElement frame;
        // FrameElement and ChildFrame find an iframe by this same number.
        frame.element = node->serial();
        // Without a src attribute the URL stays empty and is not resolved to the document's own
        // address.
        if (node->HasAttribute(L"src")) frame.src = ResolveUrl(url_, Utf16ToUtf8(node->GetAttribute(L"src")));
        frame.name = node->GetAttribute(L"name");
        frames.push_back(frame);
    }
    return frames;
}

ScriptContext* PageImpl::ParentFrame() {
    // The cast relies on Page::Create, which makes every page a PageImpl. The result is null
    // without a parent page and also once that page is closed, as Close drops its script_.
    auto* parent = static_cast<PageImpl*>(host_.ParentPage());
    return parent ? parent->script_.get() : nullptr;
}

Node* PageImpl::FrameElement() {
    auto* parent = static_cast<PageImpl*>(host_.ParentPage());
    if (!parent) return nullptr;
    const uint32_t id = host_.FrameElementId();
    // Looks the serial up in the parent's current tree, so an iframe that has been removed gives
    // null.
    for (Node* node : parent->document_.ElementsByTag(L"iframe")) {
        if (node->serial() == id) return node;
    }
    return nullptr;
}

ScriptContext* PageImpl::ChildFrame(Node& iframe) {
    auto* child = static_cast<PageImpl*>(host_.ChildPage(iframe.serial()));
    return child ? child->script_.get() : nullptr;
}

void PageImpl::Close() {
    if (closed_) return;
    // Set first, so a nested Close returns at once and the host's release callback cannot send
    // further events into the page.
    closed_ = true;
    document_.SetFrameObserver(nullptr);
    if (script_) {
        // Keeps the context alive through the notification and Release, whatever happens to
        // script_ in between.
        std::shared_ptr<ScriptContext> script = script_;
        if (loaded_) {
            ScriptContext::Scope scope(script.get());
            host_.OnContextReleased(*this);
        }
        // Must follow OnContextReleased, which the host is promised while the context is still
        // usable.
        script->Release();
        script_.reset();
    }
}

void PageImpl::ExecuteJavaScript(const std::wstring& code, const std::wstring& scriptUrl, int startLine) {
    if (closed_ || !script_) return;
    script_->RunScript(code, scriptUrl, startLine);
    TellRepaint();
}

void PageImpl::SelectAll() {
    if (document_.body()) document_.SelectAllChildren(document_.body());
}

void PageImpl::Paint(void* bgra, int width, int height, std::vector<PageRect>& dirtyRects) {
    dirtyRects.clear();
    // Returns with no dirty areas and keeps the previous picture for the next comparison.
    if (!bgra || width <= 0 || height <= 0) return;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> frame(count);
    PagePainter::Paint(document_, reinterpret_cast<uint8_t*>(frame.data()), width, height);
    // At the first paint frame_ is still empty, so the whole view is reported then too.
    if (width != frameWidth_ || height != frameHeight_ || frame_.size() != count) {
        dirtyRects.push_back({0, 0, width, height});
    } else {
        // An empty box: the minimums start beyond the view and the maximums before it, so maxX
        // stays -1 when no pixel differs.
        int minX = width, minY = height, maxX = -1, maxY = -1;
        for (int y = 0; y < height; ++y) {
            const uint32_t* now = frame.data() + static_cast<size_t>(y) * width;
            const uint32_t* before = frame_.data() + static_cast<size_t>(y) * width;
            // Comparing whole rows first spares the pixel loop for unchanged ones.
            if (std::memcmp(now, before, static_cast<size_t>(width) * 4) == 0) continue;
            for (int x = 0; x < width; ++x) {
                if (now[x] != before[x]) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
            minY = std::min(minY, y);
            // Rows are visited from top to bottom, so the latest changed row is the maximum.
            maxY = y;
        }
        // A single rectangle covers all changes. If only the pixels (3,2) and (7,5) differ, it is
        // x 3, y 2, width 5, height 4.
        if (maxX >= 0) dirtyRects.push_back({minX, minY, maxX - minX + 1, maxY - minY + 1});
    }
    // The whole picture is copied out even when nothing changed, so the host's buffer is complete
    // after every successful call.
    std::memcpy(bgra, frame.data(), count * 4);
    // The new picture becomes the one the next call compares with.
    frame_.swap(frame);
    frameWidth_ = width;
    frameHeight_ = height;
    // Changes up to here are in the picture, so TellRepaint speaks up again only for later ones.
    paintedGeneration_ = reportedGeneration_ = document_.generation();
}

// Asks once for each new generation it sees: with 10 reported and 12 current it stores 12 and
// notifies, and a second call at 12 does nothing. Storing before the callback keeps a nested call
// quiet.
void PageImpl::TellRepaint() {
    if (closed_) return;
    if (document_.generation() != reportedGeneration_) {
        reportedGeneration_ = document_.generation();
        host_.OnRepaintNeeded();
    }
}

bool PageImpl::Dispatch(Node* target, ScriptEventInit& init) {
    // Returns true, meaning not cancelled, when there is no script to object, so default actions
    // go ahead.
    if (closed_ || !script_) return true;
    return script_->DispatchEvent(target, init);
}

// Replaces the numbers and flags of init, so callers add their own fields, such as "detail" or
// "deltaX", after this call.
void PageImpl::MouseFields(ScriptEventInit& init, const PageMouseEvent& event, int button) const {
    init.numbers = {{"clientX", event.x}, {"clientY", event.y}, {"pageX", event.x}, {"pageY", event.y},
                    {"offsetX", event.x}, {"offsetY", event.y}, {"button", button}, {"which", button + 1}};
    // The DOM orders these bits as left 1, right 2, middle 4, unlike the event flags. Left and
    // middle held together give 1 | 4 = 5.
    int buttons = ((event.modifiers & PAGE_EVENTFLAG_LEFT_MOUSE_BUTTON) ? 1 : 0) |
                  ((event.modifiers & PAGE_EVENTFLAG_RIGHT_MOUSE_BUTTON) ? 2 : 0) |
                  ((event.modifiers & PAGE_EVENTFLAG_MIDDLE_MOUSE_BUTTON) ? 4 : 0);
    init.numbers.emplace_back("buttons", buttons);
    init.flags = {{"shiftKey", (event.modifiers & PAGE_EVENTFLAG_SHIFT_DOWN) != 0},
                  {"ctrlKey", (event.modifiers & PAGE_EVENTFLAG_CONTROL_DOWN) != 0},
                  {"altKey", (event.modifiers & PAGE_EVENTFLAG_ALT_DOWN) != 0}};
}

void PageImpl::SendMouseClickEvent(const PageMouseEvent& event, PageMouseButton button, bool mouseUp, int clickCount) {
    if (closed_ || !loaded_) return;
    std::weak_ptr<int> alive = alive_;
    Node* target = PagePainter::HitTest(document_, event.x, event.y);
    if (!target) return;
    // Handlers may remove the element, so it is held until the last event has been sent.
    std::shared_ptr<Node> keep = target->shared_from_this();
    int buttonNumber = button == PageMouseButton::Left ? 0 : button == PageMouseButton::Middle ? 1 : 2;
    ScriptEventInit init;
    MouseFields(init, event, buttonNumber);
    init.numbers.emplace_back("detail", clickCount);
    if (!mouseUp) {
        init.type = L"mousedown";
        // Remembered for the release: a click needs the press and the release on the same element.
        pressed_ = keep;
        Dispatch(target, init);
        if (alive.expired() || closed_) return;
        Node* focusTarget = nullptr;
        // Focus goes to the nearest focusable element at or above the point. If there is none,
        // focusTarget stays null and the press takes focus away from the old element.
        for (Node* n = target; n; n = n->parent()) {
            if (IsFocusable(n)) {
                focusTarget = n;
                break;
            }
        }
        if (focusTarget != document_.focused()) {
            std::shared_ptr<Node> previous = document_.focused() ? document_.focused()->shared_from_this() : nullptr;
            // The focus moves before the events are sent, so a blur handler already sees the new
            // state.
            document_.SetFocused(focusTarget);
            ScriptEventInit blur;
            blur.type = L"blur";
            blur.bubbles = false;
            if (previous) Dispatch(previous.get(), blur);
            ScriptEventInit focus;
            focus.type = L"focus";
            focus.bubbles = false;
            if (focusTarget && !alive.expired()) Dispatch(focusTarget, focus);
        }
    } else {
        init.type = L"mouseup";
        Dispatch(target, init);
        if (alive.expired() || closed_) return;
        std::shared_ptr<Node> pressed = pressed_.lock();
        // Each press is used up by one release, so a release without a press of its own makes no
        // click.
        pressed_.reset();
        if (pressed && pressed.get() == target) {
            // The right button gives "contextmenu" in place of "click", and the middle button
            // gives neither.
            init.type = button == PageMouseButton::Right ? L"contextmenu" : L"click";
            if (button != PageMouseButton::Middle) Dispatch(target, init);
            // The second release of a double click sends "click" first and then "dblclick".
            if (clickCount == 2 && button == PageMouseButton::Left && !alive.expired() && !closed_) {
                init.type = L"dblclick";
                Dispatch(target, init);
            }
        }
    }
    if (!alive.expired()) TellRepaint();
}

void PageImpl::SendMouseMoveEvent(const PageMouseEvent& event, bool mouseLeave) {
    if (closed_ || !loaded_) return;
    std::weak_ptr<int> alive = alive_;
    // hover_ is a weak reference, so an element that has been destroyed gets no "mouseout".
    std::shared_ptr<Node> previous = hover_.lock();
    ScriptEventInit init;
    MouseFields(init, event, 0);
    if (mouseLeave) {
        hover_.reset();
        if (previous) {
            init.type = L"mouseout";
            Dispatch(previous.get(), init);
        }
        if (!alive.expired()) TellRepaint();
        return;
    }
    Node* target = PagePainter::HitTest(document_, event.x, event.y);
    if (!target) return;
    std::shared_ptr<Node> keep = target->shared_from_this();
    if (previous.get() != target) {
        // Updated before the events, so a mouse move arriving from within a handler compares with
        // the new element.
        hover_ = keep;
        if (previous) {
            init.type = L"mouseout";
            Dispatch(previous.get(), init);
            if (alive.expired() || closed_) return;
        }
        init.type = L"mouseover";
        Dispatch(target, init);
        if (alive.expired() || closed_) return;
    }
    std::string cursor = PagePainter::CursorOf(target);
    // The host hears of the cursor only when it differs from the last one reported, not at every
    // move.
    if (cursor != cursor_) {
        cursor_ = cursor;
        host_.OnCursorChange(cursor);
        if (alive.expired() || closed_) return;
    }
    init.type = L"mousemove";
    Dispatch(target, init);
    if (!alive.expired()) TellRepaint();
}

void PageImpl::SendMouseWheelEvent(const PageMouseEvent& event, int deltaX, int deltaY) {
    if (closed_ || !loaded_) return;
    std::weak_ptr<int> alive = alive_;
    Node* target = PagePainter::HitTest(document_, event.x, event.y);
    if (!target) return;
    ScriptEventInit init;
    MouseFields(init, event, 0);
    init.type = L"wheel";
    // The runtime counts up as positive; the DOM counts down as positive.
    init.numbers.emplace_back("deltaX", -deltaX);
    init.numbers.emplace_back("deltaY", -deltaY);
    init.numbers.emplace_back("deltaMode", 0);
    // Keeps the runtime's sign, while deltaY is negated: a turn of 120 gives deltaY -120 and
    // wheelDelta 120. The deltaMode of 0 says the amounts are pixels.
    init.numbers.emplace_back("wheelDelta", deltaY);
    Dispatch(target, init);
    if (!alive.expired()) TellRepaint();
}

void PageImpl::SendKeyEvent(const PageKeyEvent& event) {
    if (closed_ || !loaded_) return;
    std::weak_ptr<int> alive = alive_;
    // Keys go to the focused element, or to the body when nothing has focus.
    Node* target = document_.focused() ? document_.focused() : document_.body();
    if (!target) return;
    std::shared_ptr<Node> keep = target->shared_from_this();
    ScriptEventInit init;
    init.flags = {{"shiftKey", (event.modifiers & PAGE_EVENTFLAG_SHIFT_DOWN) != 0},
                  {"ctrlKey", (event.modifiers & PAGE_EVENTFLAG_CONTROL_DOWN) != 0},
                  {"altKey", (event.modifiers & PAGE_EVENTFLAG_ALT_DOWN) != 0}};
    int code = event.windowsKeyCode;
    switch (event.type) {
        case PageKeyEventType::RawKeyDown:
        case PageKeyEventType::KeyDown: {
            init.type = L"keydown";
            init.numbers = {{"keyCode", code}, {"which", code}, {"charCode", 0}};
            init.texts = {{"key", KeyName(code)}};
            bool notCancelled = Dispatch(target, init);
            // The built-in action of Backspace, which a handler can prevent by cancelling the
            // keydown. "abc" becomes "ab" and an "input" event follows; an empty value changes
            // nothing and sends no event.
            if (notCancelled && code == 0x08 && IsEditable(target) && !alive.expired()) {
                std::wstring value = target->GetAttribute(L"value");
                if (!value.empty()) {
                    value.pop_back();
                    target->SetAttribute(L"value", value);
                    ScriptEventInit input;
                    input.type = L"input";
                    input.cancelable = false;
                    Dispatch(target, input);
                }
            }
            break;
        }
        case PageKeyEventType::KeyUp:
            init.type = L"keyup";
            init.numbers = {{"keyCode", code}, {"which", code}, {"charCode", 0}};
            init.texts = {{"key", KeyName(code)}};
            Dispatch(target, init);
            break;
        case PageKeyEventType::Char: {
            // As on Windows, the typed character travels in the key code of a character event.
            wchar_t typed = static_cast<wchar_t>(code);
            init.type = L"keypress";
            init.numbers = {{"keyCode", code}, {"which", code}, {"charCode", code}};
            init.texts = {{"key", code == 0x0D ? std::wstring(L"Enter") : std::wstring(1, typed)}};
            bool notCancelled = Dispatch(target, init);
            // Control characters below 0x20, such as Enter and Backspace, are reported as a
            // keypress but never added to the value. Other characters go to its end unless the
            // keypress was cancelled.
            if (notCancelled && typed >= 0x20 && IsEditable(target) && !alive.expired()) {
                target->SetAttribute(L"value", target->GetAttribute(L"value") + typed);
                ScriptEventInit input;
                input.type = L"input";
                // The value has already changed, so there is nothing left to cancel.
                input.cancelable = false;
                Dispatch(target, input);
            }
            break;
        }
    }
    if (!alive.expired()) TellRepaint();
}

// Only reports that the view gained or lost focus. The document's focused element stays as it is,
// so later keys still reach it.
void PageImpl::SendFocusEvent(bool setFocus) {
    if (closed_ || !loaded_) return;
    ScriptEventInit init;
    init.type = setFocus ? L"focus" : L"blur";
    init.bubbles = false;
    init.cancelable = false;
    Dispatch(nullptr, init);
}

// With the press forgotten, a later release sends "mouseup" but no click.
void PageImpl::SendCaptureLostEvent() { pressed_.reset(); }

void PageImpl::OpenWindow(const std::string& url, const std::wstring& name, const std::wstring& features) {
    host_.OnOpenWindow(url, name, features);
}

void PageImpl::CloseWindow() { host_.OnCloseWindow(); }

void PageImpl::Navigate(const std::string& url) { host_.OnNavigate(url); }

void PageImpl::ConsoleMessage(const std::string& level, const std::wstring& text) {
    host_.OnConsoleMessage(level, text);
}

void PageImpl::PostTimer(std::function<void()> task, int delayMs) {
    std::weak_ptr<int> alive = alive_;
    host_.PostTask(
        [this, alive, task]() {
            // The host may run the task after the page is closed or destroyed; alive is tested
            // first because closed_ lies in the page itself.
            if (alive.expired() || closed_) return;
            task();
            // The task may have ended the page, hence the second check. Changes it made to the
            // document are reported here, as no input call follows to do it.
            if (!alive.expired()) TellRepaint();
        },
        delayMs);
}

// The host gets each error twice: as a console line starting with "Uncaught", then with its source
// and line.
void PageImpl::ReportError(const PageScriptError& error) {
    host_.OnConsoleMessage("error", L"Uncaught " + error.message);
    host_.OnUncaughtException(*this, error);
}

}  // namespace cef_engine
