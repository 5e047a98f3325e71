/*
 * Runs a render process: it connects to the browser process over a pipe, keeps the browsers and
 * their frames, and drives a cef_engine::Page for each loaded document. CefExecuteProcess sets up
 * the shared RenderProcess and starts reading; the pipe's reader thread answers pending fetches
 * itself and posts the other messages to the renderer thread, where Dispatch hands them to a
 * CefRenderBrowserImpl. That object passes documents to its frames and input to the main page, and
 * the page's callbacks go back as wire messages. When the pipe closes, the remaining browsers are
 * destroyed on the renderer thread before the process leaves.
 */
#include "libcef/renderer/render_process.h"

#include <algorithm>

#include "libcef/common/command_line_impl.h"
#include "libcef/common/messages.h"
#include "libcef/common/values_impl.h"
#include "libcef/common/wire.h"

#include "CefPageBinding.h"

namespace cef_stand_in {

namespace {
RenderProcess* g_render = nullptr;
std::map<int, CefRefPtr<CefRenderBrowserImpl>> g_browsers;  // renderer thread only
// How long the renderer thread may take to leave its loop and tear down once the browser process is gone.
const DWORD kRendererStopMs = 2000;
const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/49.0.2623.110 "
    "Safari/537.36";
}  // namespace

RenderProcess* CurrentRenderProcess() { return g_render; }

namespace {

bool IsFeatureSeparator(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'=' || c == L',';
}

// A feature's number: an optional sign and decimal digits, 0 for anything else (or out of range).
int FeatureNumber(const std::wstring& text) {
    size_t i = text.empty() || (text[0] != L'+' && text[0] != L'-') ? 0 : 1;
    if (i == text.size()) return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return 0;
        value = value * 10 + (text[i] - L'0');
        // Checked after every digit, so value cannot overflow however long the text is. 2147483648
        // still passes because it is valid after a minus sign; the last line turns it into 0 when
        // it is positive.
        if (value > 2147483648LL) return 0;
    }
    if (text[0] == L'-') value = -value;
    return value > 2147483647LL ? 0 : static_cast<int>(value);
}

// Unknown keys, including the empty key left by trailing separators, change nothing. The text "no"
// goes through FeatureNumber and gives 0, as does any other word but "yes". Positions and sizes
// also raise their Set flag, so an explicit 0 differs from an absent key.
void SetWindowFeature(cef_popup_features_t& f, const std::wstring& key, const std::wstring& text) {
    // A key without a value means "yes".
    const int value = text.empty() || text == L"yes" ? 1 : FeatureNumber(text);
    if (key == L"left" || key == L"screenx") {
        f.x = value;
        f.xSet = 1;
    } else if (key == L"top" || key == L"screeny") {
        f.y = value;
        f.ySet = 1;
    } else if (key == L"width" || key == L"innerwidth") {
        f.width = value;
        f.widthSet = 1;
    } else if (key == L"height" || key == L"innerheight") {
        f.height = value;
        f.heightSet = 1;
    } else if (key == L"menubar") {
        f.menuBarVisible = value;
    } else if (key == L"toolbar") {
        f.toolBarVisible = value;
    } else if (key == L"location") {
        f.locationBarVisible = value;
    } else if (key == L"status") {
        f.statusBarVisible = value;
    } else if (key == L"fullscreen") {
        f.fullscreen = value;
    } else if (key == L"scrollbars") {
        f.scrollbarsVisible = value;
    }
}

// The features text of window.open, read as the runtime's engine reads it: without any, every bar shows; with
// some, only the bars they name show. Keys are case-blind; separators are blanks, '=' and ','.
cef_popup_features_t ParseWindowFeatures(const std::wstring& features) {
    cef_popup_features_t f = {};
    f.resizable = 1;
    const bool none = features.empty();
    f.menuBarVisible = f.statusBarVisible = f.toolBarVisible = f.locationBarVisible = f.scrollbarsVisible = none;
    std::wstring text = features;
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    const size_t length = text.size();
    // Each round reads one key and its value. For "width=300,menubar" the first round takes
    // "width" and "300"; the second takes "menubar" with an empty value, which counts as 1. Since
    // the text is not empty, the bars it leaves out stay 0.
    for (size_t i = 0; i < length;) {
        while (i < length && IsFeatureSeparator(text[i])) ++i;
        const size_t keyBegin = i;
        while (i < length && !IsFeatureSeparator(text[i])) ++i;
        const size_t keyEnd = i;
        while (i < length && text[i] != L'=' && text[i] != L',') ++i;
        while (i < length && IsFeatureSeparator(text[i]) && text[i] != L',') ++i;
        // The skip to '=' stops at a comma, so in "menubar,width=300" the first key gets an empty
        // value instead of running on into the next key.
        const size_t valueBegin = i;
        while (i < length && !IsFeatureSeparator(text[i])) ++i;
        SetWindowFeature(f, text.substr(keyBegin, keyEnd - keyBegin), text.substr(valueBegin, i - valueBegin));
    }
    return f;
}

// Fifteen 32-bit fields, 60 bytes, in a fixed order without tags: four pairs of value and Set
// flag, then seven flags. The flags are reduced to 0 or 1 here because the parser stores whatever
// number the text gave, such as 5 for "menubar=5".
void WriteWindowFeatures(WireWriter& w, const cef_popup_features_t& f) {
    w.I32(f.x);
    w.U32(f.xSet ? 1 : 0);
    w.I32(f.y);
    w.U32(f.ySet ? 1 : 0);
    w.I32(f.width);
    w.U32(f.widthSet ? 1 : 0);
    w.I32(f.height);
    w.U32(f.heightSet ? 1 : 0);
    for (int flag : {f.menuBarVisible, f.statusBarVisible, f.toolBarVisible, f.locationBarVisible, f.scrollbarsVisible,
                     f.resizable, f.fullscreen}) {
        w.U32(flag ? 1 : 0);
    }
}

}  // namespace

// A subframe is known by its id, its parent's id and the page element that holds it; the main
// frame has parent 0 and element 0. There is no page until LoadDocument.
CefRenderFrameImpl::CefRenderFrameImpl(CefRenderBrowserImpl* browser, int64 id, int64 parentId, uint32_t element,
                                       const std::string& name)
    : browser_(browser), id_(id), parent_id_(parentId), element_(element), name_(name) {}

// Closing comes first because CloseDocument and the callbacks it sets off still need browser_.
// Afterwards browser_ is null, which is what the other methods test before acting for a frame that
// may be detached.
void CefRenderFrameImpl::Detach() {
    CloseDocument();
    browser_ = nullptr;
}

CefRefPtr<CefBrowser> CefRenderFrameImpl::GetBrowser() { return browser_; }

CefRefPtr<CefFrame> CefRenderFrameImpl::GetParent() {
    return browser_ && parent_id_ ? browser_->GetFrame(parent_id_) : NULL;
}

void CefRenderFrameImpl::SelectAll() {
    if (browser_ && page_) page_->SelectAll();
}

void CefRenderFrameImpl::LoadURL(const CefString& url) {
    if (browser_) browser_->Navigate(id_, url.ToString());
}

void CefRenderFrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    if (browser_ && page_) page_->ExecuteJavaScript(code.ToWString(), script_url.ToWString(), start_line);
}

CefRefPtr<CefV8Context> CefRenderFrameImpl::GetV8Context() {
    if (browser_ && page_) return cef_engine::GetV8Context(*page_, browser_, this);
    return NULL;
}

void CefRenderFrameImpl::VisitDOM(CefRefPtr<CefDOMVisitor> visitor) {
    if (browser_ && page_ && visitor) cef_engine::VisitDOM(*page_, visitor);
}

// Replaces the current document. page_ is set before Load runs so that callbacks during loading
// find it, and browser_ and page_ are tested again afterwards because such a callback may have
// detached the frame or closed the document.
void CefRenderFrameImpl::LoadDocument(const std::string& url, const std::string& text) {
    CloseDocument();
    url_ = url;
    text_ = text;
    cef_engine::PageSettings settings;
    settings.userAgent = CefString(kUserAgent).ToWString();
    page_ = cef_engine::Page::Create(*this, url, text, settings);
    if (page_) page_->Load();
    if (browser_ && page_) browser_->SyncChildFrames(this);
}

void CefRenderFrameImpl::CloseDocument() {
    // The frames inside the document go first, as they do in browsers.
    if (browser_) browser_->DetachChildFrames(this);
    // page_ is emptied before Close, so a call that comes back in during closing finds no page and
    // cannot close it twice. In Detach browser_ is still set at this point, so OnContextReleased
    // reaches the handler.
    std::unique_ptr<cef_engine::Page> page = std::move(page_);
    if (page) page->Close();
}

// Asks the browser process for a resource and blocks until the answer or the end of the pipe. The
// Fetch lives on this stack frame while rp->fetches points to it, so the entry must be erased,
// under the mutex, before returning. The output text changes only on success.
bool CefRenderFrameImpl::FetchResource(const std::string& url, std::string& text) {
    RenderProcess* rp = CurrentRenderProcess();
    if (!rp) return false;
    RenderProcess::Fetch fetch;
    fetch.event = CreateEventW(NULL, TRUE, FALSE, NULL);
    uint32_t requestId;
    {
        std::lock_guard<std::mutex> lock(rp->fetchMutex);
        // Tested under the lock that also guards the insertion: the closing code sets closed and
        // signals the listed fetches under the same lock, so a fetch is either refused here or
        // woken there, and none slips in between.
        if (rp->closed) {
            CloseHandle(fetch.event);
            return false;
        }
        requestId = ++rp->nextFetch;
        rp->fetches[requestId] = &fetch;
    }
    WireWriter w;
    w.U32(requestId);
    w.Str(url);
    bool sent = rp->pipe->Send(kMsgFetch, w.data());
    if (sent) WaitForSingleObject(fetch.event, INFINITE);  // signalled by the answer or by the pipe closing
    {
        std::lock_guard<std::mutex> lock(rp->fetchMutex);
        // The reader thread writes its answer under this lock, so once the entry is gone it can no
        // longer touch fetch or its event.
        rp->fetches.erase(requestId);
    }
    CloseHandle(fetch.event);
    if (!fetch.done || !fetch.ok) return false;
    text = fetch.body;
    return true;
}

void CefRenderFrameImpl::OnContextCreated(cef_engine::Page& page) {
    RenderProcess* rp = CurrentRenderProcess();
    if (!browser_) return;
    CefRefPtr<CefV8Context> context = cef_engine::GetV8Context(page, browser_, this);
    if (rp && rp->handler && context) rp->handler->OnContextCreated(browser_, this, context);
}

void CefRenderFrameImpl::OnContextReleased(cef_engine::Page& page) {
    RenderProcess* rp = CurrentRenderProcess();
    if (!browser_) return;
    CefRefPtr<CefV8Context> context = cef_engine::GetV8Context(page, browser_, this);
    if (rp && rp->handler && context) rp->handler->OnContextReleased(browser_, this, context);
}

void CefRenderFrameImpl::OnUncaughtException(cef_engine::Page& page, const cef_engine::PageScriptError& error) {
    RenderProcess* rp = CurrentRenderProcess();
    if (!rp || !rp->handler || !browser_) return;
    CefRefPtr<CefV8Context> context = cef_engine::GetV8Context(page, browser_, this);
    rp->handler->OnUncaughtException(browser_, this, context, cef_engine::CreateV8Exception(error),
                                     cef_engine::CreateV8StackTrace(error));
}

// Ignores a page that is not the current one, such as one being closed or one still inside
// Page::Create; LoadDocument syncs the child frames itself after loading.
void CefRenderFrameImpl::OnFrameElementsChanged(cef_engine::Page& page) {
    if (browser_ && &page == page_.get()) browser_->SyncChildFrames(this);
}

cef_engine::Page* CefRenderFrameImpl::ParentPage() {
    CefRenderFrameImpl* parent = browser_ && parent_id_ ? browser_->FindFrame(parent_id_) : nullptr;
    return parent ? parent->page() : nullptr;
}

cef_engine::Page* CefRenderFrameImpl::ChildPage(uint32_t element) {
    CefRenderFrameImpl* child = browser_ ? browser_->FindChildFrame(id_, element) : nullptr;
    return child ? child->page() : nullptr;
}

bool CefRenderFrameImpl::WebSecurity() { return !browser_ || browser_->web_security(); }

void CefRenderFrameImpl::OnOpenWindow(const std::string& url, const std::wstring& targetName,
                                      const std::wstring& features) {
    if (!browser_) return;
    WireWriter w;
    w.Str(url);
    w.WStr(targetName);
    w.I64(id_);
    WriteWindowFeatures(w, ParseWindowFeatures(features));
    browser_->SendToBrowser(kMsgOpenWindow, w.data());
}

void CefRenderFrameImpl::OnCloseWindow() {
    if (browser_) browser_->RequestClose(*this);
}

void CefRenderFrameImpl::OnNavigate(const std::string& url) {
    if (browser_) browser_->Navigate(id_, url);
}

void CefRenderFrameImpl::OnConsoleMessage(const std::string& level, const std::wstring& message) {
    if (!browser_) return;
    WireWriter w;
    w.Str(level);
    w.WStr(message);
    browser_->SendToBrowser(kMsgConsole, w.data());
}

// Only the main frame's document is painted and takes input.
void CefRenderFrameImpl::OnCursorChange(const std::string& cssCursor) {
    if (!browser_ || !IsMain()) return;
    WireWriter w;
    w.Str(cssCursor);
    browser_->SendToBrowser(kMsgCursor, w.data());
}

void CefRenderFrameImpl::OnRepaintNeeded() {
    if (browser_ && IsMain()) browser_->SchedulePaint(false);
}

void CefRenderFrameImpl::PostTask(std::function<void()> task, int delayMs) {
    RenderProcess* rp = CurrentRenderProcess();
    if (rp && rp->renderer) rp->renderer->Post(std::move(task), delayMs);
}

// The main frame takes the browser's own id, which is how FindFrame and LoadDocument recognise it,
// and it is held in frame_ instead of subframes_.
CefRenderBrowserImpl::CefRenderBrowserImpl(int id, bool isPopup, bool webSecurity)
    : id_(id), is_popup_(isPopup), web_security_(webSecurity) {
    frame_ = new CefRenderFrameImpl(this, id, 0, 0, std::string());
}

CefRefPtr<CefFrame> CefRenderBrowserImpl::GetMainFrame() { return destroyed_ ? NULL : frame_.get(); }

CefRenderFrameImpl* CefRenderBrowserImpl::FindFrame(int64 identifier) const {
    if (identifier == id_) return frame_.get();
    auto it = subframes_.find(identifier);
    return it == subframes_.end() ? nullptr : it->second.get();
}

CefRenderFrameImpl* CefRenderBrowserImpl::FindChildFrame(int64 parentId, uint32_t element) const {
    for (const auto& entry : subframes_) {
        if (entry.second->parent_id() == parentId && entry.second->element() == element) return entry.second.get();
    }
    return nullptr;
}

CefRefPtr<CefFrame> CefRenderBrowserImpl::GetFrame(int64 identifier) {
    return destroyed_ ? NULL : FindFrame(identifier);
}

// The empty name stands for the main frame, so a subframe without a name cannot be reached this
// way; with duplicate names the first in the map's order wins.
CefRefPtr<CefFrame> CefRenderBrowserImpl::GetFrame(const CefString& name) {
    if (destroyed_) return NULL;
    if (name.empty()) return frame_.get();
    for (auto& entry : subframes_) {
        if (entry.second->GetName() == name) return entry.second.get();
    }
    return NULL;
}

void CefRenderBrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    identifiers.clear();
    if (destroyed_) return;
    identifiers.push_back(id_);
    for (auto& entry : subframes_) identifiers.push_back(entry.first);
}

// Names come in the same order as the ids of GetFrameIdentifiers, with the main frame first under
// an empty name.
void CefRenderBrowserImpl::GetFrameNames(std::vector<CefString>& names) {
    names.clear();
    if (destroyed_) return;
    names.push_back(CefString());
    for (auto& entry : subframes_) names.push_back(entry.second->GetName());
}

void CefRenderBrowserImpl::Reload() {
    if (!frame_->url().empty()) Navigate(id_, frame_->url());
}

// Drops messages silently once destroyed_ is set, so anything a browser still has to say must be
// sent before that.
void CefRenderBrowserImpl::SendToBrowser(uint32_t type, const std::string& payload) {
    RenderProcess* rp = CurrentRenderProcess();
    if (rp && !destroyed_) rp->pipe->Send(type, payload);
}

bool CefRenderBrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    RenderProcess* rp = CurrentRenderProcess();
    if (target_process != PID_BROWSER || !message || !rp || destroyed_) return false;
    WireWriter w;
    w.WStr(message->GetName());
    w.List(message->GetArgumentList());
    // Made read-only after it has been written, and even when Send then fails, so a message's
    // arguments cannot be refilled for another try. The cast requires the list to be a
    // CefListValueImpl.
    static_cast<CefListValueImpl*>(message->GetArgumentList().get())->SetReadOnly();
    return rp->pipe->Send(kMsgProcessMessage, w.data());
}

void CefRenderBrowserImpl::Navigate(int64 frameId, const std::string& url) {
    WireWriter w;
    w.Str(url);
    w.I64(frameId);
    SendToBrowser(kMsgNavigate, w.data());
}

void CefRenderBrowserImpl::RequestClose(CefRenderFrameImpl& frame) {
    // Only the main frame's window closes, and script may close only a window it opened or one whose history
    // holds a single entry.
    if (destroyed_ || !frame.IsMain()) return;
    if (!is_popup_ && history_length_ > 1) {
        frame.OnConsoleMessage("warn", L"Scripts may close only the windows that were opened by it.");
        return;
    }
    // The browser process hears it once the running script has returned.
    RenderProcess* rp = CurrentRenderProcess();
    // The captured reference keeps the browser alive until the task runs; if it has been destroyed
    // by then, SendToBrowser drops the message.
    CefRefPtr<CefRenderBrowserImpl> self(this);
    if (rp && rp->renderer) rp->renderer->Post([self]() { self->SendToBrowser(kMsgCloseContents, std::string()); });
}

// Frame id 0 and the browser's own id both mean the main frame. kMsgLoadDone goes out after the
// page's Load has returned, with navId echoed, and also when no page could be created. A frame id
// that is not listed gets no answer.
void CefRenderBrowserImpl::LoadDocument(int64 frameId, int64 navId, const std::string& url, const std::string& text,
                                        int historyLength) {
    if (destroyed_) return;
    const bool main = frameId == 0 || frameId == id_;
    // Set before the load because script in the document may ask to close the window, and
    // RequestClose reads this count.
    if (main) history_length_ = historyLength;
    // Holds a reference of its own, as the frame may be detached and dropped from subframes_ while
    // its document loads.
    CefRefPtr<CefRenderFrameImpl> frame = frame_;
    if (!main) {
        auto it = subframes_.find(frameId);
        frame = it == subframes_.end() ? NULL : it->second;
    }
    if (!frame) return;  // detached meanwhile
    if (main) loading_ = true;
    frame->LoadDocument(url, text);
    if (main) loading_ = false;
    WireWriter w;
    w.I64(navId);
    w.I64(frame->id());
    SendToBrowser(kMsgLoadDone, w.data());
    if (main) SchedulePaint(true);
}

// Brings subframes_ in line with the parent page's frame elements: frames whose element is gone
// are detached, and elements with a src but no frame get one. An element that already has a frame
// is left alone, so repeated calls attach nothing twice.
void CefRenderBrowserImpl::SyncChildFrames(CefRenderFrameImpl* parent) {
    if (destroyed_ || !parent->page()) return;
    std::vector<cef_engine::PageFrameElement> elements = parent->page()->FrameElements();
    // Ids are gathered first because DetachFrame erases from subframes_, which must not happen
    // during the loop over it.
    std::vector<int64> gone;
    for (auto& entry : subframes_) {
        if (entry.second->parent_id() != parent->id()) continue;
        bool present = false;
        for (const auto& e : elements) present = present || e.element == entry.second->element();
        if (!present) gone.push_back(entry.first);
    }
    for (int64 id : gone) DetachFrame(id);
    for (const auto& e : elements) {
        if (e.src.empty()) continue;  // an empty frame has no document of its own here
        if (FindChildFrame(parent->id(), e.element)) continue;
        // The browser id sits in the upper half and a counter in the lower: browser 2 with counter
        // 1 gives 8589934593. With a positive browser id the upper half is not zero, which keeps
        // these ids apart from the main frame's.
        const int64 frameId = (static_cast<int64>(id_) << 32) | ++next_subframe_;
        std::string name = CefString(e.name).ToString();
        subframes_[frameId] = new CefRenderFrameImpl(this, frameId, parent->id(), e.element, name);
        WireWriter w;
        w.I64(frameId);
        w.I64(parent->id());
        w.Str(name);
        w.Str(e.src);
        SendToBrowser(kMsgFrameAttached, w.data());
    }
}

void CefRenderBrowserImpl::DetachChildFrames(CefRenderFrameImpl* parent) {
    std::vector<int64> children;
    for (auto& entry : subframes_) {
        if (entry.second->parent_id() == parent->id()) children.push_back(entry.first);
    }
    for (int64 id : children) DetachFrame(id);
}

// Detach closes the document, which calls DetachChildFrames and comes back here for the inner
// frames, so their kMsgFrameDetached goes out before this one's.
void CefRenderBrowserImpl::DetachFrame(int64 frameId) {
    auto it = subframes_.find(frameId);
    if (it == subframes_.end()) return;
    CefRefPtr<CefRenderFrameImpl> frame = it->second;
    frame->Detach();  // releases its context and its own child frames while it is still listed
    subframes_.erase(frameId);
    WireWriter w;
    w.I64(frameId);
    SendToBrowser(kMsgFrameDetached, w.data());
}

// The order matters. The document closes while destroyed_ is false, so the messages about its
// frames still go out; the handler is told while GetMainFrame still works; only then does
// destroyed_ stop lookups and messages, and Detach cuts the main frame off. A second call does
// nothing.
void CefRenderBrowserImpl::Destroy() {
    if (destroyed_) return;
    frame_->CloseDocument();
    RenderProcess* rp = CurrentRenderProcess();
    if (rp && rp->handler) rp->handler->OnBrowserDestroyed(this);
    destroyed_ = true;
    frame_->Detach();
}

void CefRenderBrowserImpl::ExecuteJavaScript(int64 frameId, const CefString& code, const CefString& url, int line) {
    CefRefPtr<CefFrame> frame = GetFrame(frameId == 0 ? id_ : frameId);
    if (frame) frame->ExecuteJavaScript(code, url, line);
}

// Negative sizes leave the old view in place, and each side is capped at 8192, so 10000 by 600
// becomes 8192 by 600 and the pixel buffer needs at most 268435456 bytes.
void CefRenderBrowserImpl::SetViewSize(int width, int height) {
    if (width >= 0 && height >= 0) {
        view_width_ = std::min(width, 8192);
        view_height_ = std::min(height, 8192);
    }
    SchedulePaint(true);
}

// Merges requests: while a paint is pending, a further call posts no task and only adds its wish
// for a full paint to paint_full_.
void CefRenderBrowserImpl::SchedulePaint(bool full) {
    paint_full_ = paint_full_ || full;
    if (paint_pending_) return;
    paint_pending_ = true;
    RenderProcess* rp = CurrentRenderProcess();
    CefRefPtr<CefRenderBrowserImpl> self(this);
    if (rp && rp->renderer) rp->renderer->Post([self]() { self->Paint(false); });
}

// The argument is unused; paint_full_ carries the request. Both flags are cleared first, so a
// repaint asked for while painting posts a new task instead of being lost.
void CefRenderBrowserImpl::Paint(bool) {
    paint_pending_ = false;
    bool full = paint_full_;
    paint_full_ = false;
    RenderProcess* rp = CurrentRenderProcess();
    if (!rp || destroyed_ || view_width_ <= 0 || view_height_ <= 0) return;
    size_t size = static_cast<size_t>(view_width_) * static_cast<size_t>(view_height_) * 4;
    // At four bytes per pixel, 800 by 600 needs 1920000. A buffer of another size starts again
    // from zeros, so the whole view is reported and not just the parts the page calls dirty.
    if (pixels_.size() != size) {
        pixels_.assign(size, 0);
        full = true;
    }
    std::vector<std::vector<int>> rects;
    if (main_page()) {
        std::vector<cef_engine::PageRect> dirty;
        main_page()->Paint(pixels_.data(), view_width_, view_height_, dirty);
        for (const auto& r : dirty) rects.push_back({r.x, r.y, r.width, r.height});
    } else {
        std::fill(pixels_.begin(), pixels_.end(), static_cast<char>(0xFF));
    }
    if (full) rects.assign(1, {0, 0, view_width_, view_height_});
    if (rects.empty()) return;
    WireWriter w;
    w.I32(view_width_);
    w.I32(view_height_);
    w.U32(static_cast<uint32_t>(rects.size()));
    for (const auto& r : rects) {
        for (int v : r) w.I32(v);
    }
    // The rectangles only tell what changed: the entire buffer goes out with each message, so 800
    // by 600 with one rectangle takes 1920032 bytes.
    w.Bytes(pixels_.data(), pixels_.size());
    rp->pipe->Send(kMsgPaint, w.data());
}

void CefRenderBrowserImpl::HandleInput(uint32_t type, const std::string& payload) {
    cef_engine::Page* page = main_page();
    if (!page) return;
    WireReader r(payload);
    cef_engine::PageMouseEvent mouse;
    switch (type) {
        case kMsgMouseClick: {
            mouse.x = r.I32();
            mouse.y = r.I32();
            mouse.modifiers = r.U32();
            int button = r.I32();
            bool up = r.U32() != 0;
            int clicks = r.I32();
            // The number is checked before the cast, so only 0, 1 and 2 become button values; key
            // types are held to 0 to 3 in the same way.
            if (button < 0 || button > 2) return;
            page->SendMouseClickEvent(mouse, static_cast<cef_engine::PageMouseButton>(button), up, clicks);
            break;
        }
        case kMsgMouseMove: {
            mouse.x = r.I32();
            mouse.y = r.I32();
            mouse.modifiers = r.U32();
            page->SendMouseMoveEvent(mouse, r.U32() != 0);
            break;
        }
        case kMsgMouseWheel: {
            mouse.x = r.I32();
            mouse.y = r.I32();
            mouse.modifiers = r.U32();
            // Read into variables first, because C++ leaves open the order in which two reads
            // inside one argument list would run.
            int dx = r.I32();
            int dy = r.I32();
            page->SendMouseWheelEvent(mouse, dx, dy);
            break;
        }
        case kMsgKey: {
            cef_engine::PageKeyEvent key;
            int t = r.I32();
            if (t < 0 || t > 3) return;
            key.type = static_cast<cef_engine::PageKeyEventType>(t);
            key.modifiers = r.U32();
            key.windowsKeyCode = r.I32();
            key.nativeKeyCode = r.I32();
            key.isSystemKey = r.U32() != 0;
            key.character = static_cast<char16_t>(r.U32());
            key.unmodifiedCharacter = static_cast<char16_t>(r.U32());
            page->SendKeyEvent(key);
            break;
        }
        case kMsgFocus:
            page->SendFocusEvent(r.U32() != 0);
            break;
        case kMsgCaptureLost:
            page->SendCaptureLostEvent();
            break;
        default:
            break;
    }
}

namespace {

CefRefPtr<CefRenderBrowserImpl> FindBrowser(int id) {
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? NULL : it->second;
}

// Renderer thread: one message from the browser process.
void Dispatch(RenderProcess* rp, int& browserId, uint32_t type, const std::string& payload) {
    WireReader r(payload);
    // Messages after kMsgBrowserCreated are not matched by a browser id of their own; they go to
    // the browser that the last accepted kMsgBrowserCreated put in browserId. The reference also
    // keeps that browser alive while kMsgCloseBrowser removes it from the map.
    CefRefPtr<CefRenderBrowserImpl> browser = FindBrowser(browserId);
    switch (type) {
        case kMsgInit: {
            CefRefPtr<CefListValue> extra = r.List();
            static_cast<CefListValueImpl*>(extra.get())->SetReadOnly();
            if (rp->handler) {
                rp->handler->OnRenderThreadCreated(extra);
                rp->handler->OnWebKitInitialized();
            }
            break;
        }
        case kMsgBrowserCreated: {
            int id = r.I32();
            bool popup = r.U32() != 0;
            r.U32();  // windowless: the browser process paints
            bool webSecurity = r.U32() != 0;
            if (!r.ok() || FindBrowser(id)) break;
            browserId = id;
            CefRefPtr<CefRenderBrowserImpl> created = new CefRenderBrowserImpl(id, popup, webSecurity);
            g_browsers[id] = created;
            if (rp->handler) rp->handler->OnBrowserCreated(created.get());
            break;
        }
        case kMsgLoadDocument: {
            int64 nav = r.I64();
            std::string url = r.Str();
            std::string text = r.Str();
            r.I32();  // the status is the browser process's
            int64 frameId = r.I64();
            int historyLength = r.I32();
            if (browser && r.ok()) browser->LoadDocument(frameId, nav, url, text, historyLength);
            break;
        }
        case kMsgProcessMessage: {
            CefString name = r.WStr();
            CefRefPtr<CefListValue> args = r.List();
            if (!browser || !r.ok()) break;
            static_cast<CefListValueImpl*>(args.get())->SetReadOnly();
            CefRefPtr<CefProcessMessage> message = new CefProcessMessageImpl(name, args);
            if (rp->handler) rp->handler->OnProcessMessageReceived(browser.get(), PID_BROWSER, message);
            break;
        }
        case kMsgExecuteJavaScript: {
            CefString code = r.WStr();
            CefString url = r.WStr();
            int line = r.I32();
            int64 frameId = r.I64();
            if (browser && r.ok()) browser->ExecuteJavaScript(frameId, code, url, line);
            break;
        }
        case kMsgSelectAll:
            if (browser && browser->GetMainFrame()) browser->GetMainFrame()->SelectAll();
            break;
        case kMsgViewSize: {
            int w = r.I32();
            int h = r.I32();
            if (browser) browser->SetViewSize(w, h);
            break;
        }
        case kMsgCloseBrowser:
            if (browser) {
                browser->Destroy();
                g_browsers.erase(browserId);
            }
            break;
        default:
            if (browser) browser->HandleInput(type, payload);
            break;
    }
}

// Renderer thread: the browsers of the process go (their clients hear it on this thread).
void DestroyAllBrowsers() {
    for (auto& entry : g_browsers) entry.second->Destroy();
    g_browsers.clear();
}

// Pipe reader thread, once the browser process is gone or has closed the channel: the renderer thread was
// asked to quit; when it has not torn down within kRendererStopMs (a page script that never returns holds
// it), the process ends here, as the runtime's render processes never outlive their browser process.
void EndUnlessTornDown(HANDLE tornDown) {
    if (WaitForSingleObject(tornDown, kRendererStopMs) == WAIT_OBJECT_0) return;
    // Straight to the handle: the renderer thread may hold the C runtime's stream locks.
    static const char kText[] = "libcef: the renderer thread did not stop after its browser process went; ending\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof(kText) - 1, &written, NULL);
    // Ends the process without destructors or exit handlers, which could wait for the stuck
    // thread; the exit code is 0, as after a normal end.
    TerminateProcess(GetCurrentProcess(), 0);
}

class RenderSchemeRegistrar : public CefSchemeRegistrar {
public:
    bool AddCustomScheme(const CefString& scheme_name, bool, bool, bool) OVERRIDE { return !scheme_name.empty(); }

private:
    IMPLEMENT_REFCOUNTING(RenderSchemeRegistrar);
};

}  // namespace

}  // namespace cef_stand_in

using namespace cef_stand_in;

// Returns -1 when there is no type switch, so that the caller goes on as the browser process; 0
// for a render process that ended normally and for other process types; and 1 when the pipe name
// is refused or the connection fails. A render process stays inside this call until its loop ends.
int CefExecuteProcess(const CefMainArgs& /*args*/, CefRefPtr<CefApp> application, void* /*windows_sandbox_info*/) {
    CefRefPtr<CefCommandLineImpl> commandLine = GlobalCommandLine();
    CefString type = commandLine->GetSwitchValue("type");
    if (type.empty()) return -1;  // the browser process (or a program started by hand)
    if (application) {
        application->OnBeforeCommandLineProcessing(type, commandLine.get());
        application->OnRegisterCustomSchemes(new RenderSchemeRegistrar());
    }
    // The application may change switches only up to here; type was read earlier, so its changes
    // do not alter which kind of process this is.
    commandLine->SetReadOnly();
    if (type != CefString("renderer")) return 0;  // other secondary processes have nothing to do here

    std::wstring pipeName = commandLine->GetSwitchValue("cef-pipe").ToWString();
    DWORD browserPid =
        static_cast<DWORD>(wcstoul(commandLine->GetSwitchValue("cef-browser-pid").ToWString().c_str(), nullptr, 10));
    // Only the runtime's own pipes are accepted.
    static const wchar_t kPipePrefix[] = L"\\\\.\\pipe\\cef_renderer_";
    if (pipeName.compare(0, wcslen(kPipePrefix), kPipePrefix) != 0) return 1;
    std::unique_ptr<PipeChannel> pipe = PipeChannel::Connect(pipeName, browserPid, 20000);
    if (!pipe) {
        fprintf(stderr, "libcef: the render process could not reach its browser process (error %lu)\n", GetLastError());
        return 1;
    }

    RenderProcess rp;
    rp.app = application;
    rp.handler = application ? application->GetRenderProcessHandler() : NULL;
    rp.pipe = std::move(pipe);
    TaskThread renderer(TID_RENDERER);
    rp.renderer = &renderer;
    // Set before reading starts because the tasks reach the process through CurrentRenderProcess.
    // rp, the thread object and browserId are locals that the callbacks point to, so this function
    // must not return while those can still run.
    g_render = &rp;

    int browserId = 0;
    RenderProcess* process = &rp;
    TaskThread* loop = &renderer;
    HANDLE tornDown = CreateEventW(NULL, TRUE, FALSE, NULL);  // set by the main thread after its teardown
    rp.pipe->StartReading(
        [process, loop, &browserId](uint32_t type, const std::string& payload) {
            // Handled on the reader thread: the fetching thread is blocked in FetchResource, and
            // if that is the renderer thread, a posted reply would wait behind it for good.
            if (type == kMsgFetchReply) {
                WireReader r(payload);
                uint32_t id = r.U32();
                bool ok = r.U32() != 0;
                std::string body = r.Str();
                std::lock_guard<std::mutex> lock(process->fetchMutex);
                auto it = process->fetches.find(id);
                if (it != process->fetches.end()) {
                    it->second->done = true;
                    it->second->ok = ok && r.ok();
                    it->second->body = body;
                    SetEvent(it->second->event);
                }
                return;
            }
            // Copies the payload into the task, which runs later on the renderer thread; browserId
            // is read and written only there.
            loop->Post([process, &browserId, type, payload]() { Dispatch(process, browserId, type, payload); });
        },
        [process, loop, tornDown]() {
            {
                std::lock_guard<std::mutex> lock(process->fetchMutex);
                // The fetches are signalled without setting done, so those still unanswered return
                // false and a renderer thread blocked in one is free again for the last task.
                process->closed = true;
                for (auto& f : process->fetches) SetEvent(f.second->event);
            }
            // The browsers left go on the renderer thread, after the work queued before, as its last task.
            loop->Post([loop]() {
                DestroyAllBrowsers();
                loop->Quit();
            });
            EndUnlessTornDown(tornDown);
        });
    renderer.RunHere();

    // The browser process went away or closed the pipe: what is left was torn down by the loop's last task.
    SetEvent(tornDown);
    // tornDown has been set by now, so a reader thread waiting in EndUnlessTornDown can leave it;
    // the event's handle is closed only after the pipe.
    rp.pipe->Close();
    CloseHandle(tornDown);
    renderer.Stop();
    g_render = nullptr;
    return 0;
}
