#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_task.h"
#include "include/cef_v8.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_menu_model.h"

// What the fakes saw, one text line per call, in order. Any thread.
class CallLog {
public:
    // The line is built before the lock is taken, so lines from several threads stay whole and
    // stand in the order in which the threads got the lock.
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(line);
    }
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // adding lines.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    // Lets a test drop the lines of its set-up and compare only what follows.
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A browser host that records the input and commands the control gives it. Any thread.
class RecordingHost : public CefBrowserHost {
public:
    // The window may be null: the host then reports windowless rendering through
    // IsWindowRenderingDisabled.
    RecordingHost(CallLog* log, HWND window) : m_log(log), m_window(window) {}
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    void CloseBrowser(bool force) override { m_log->Add(std::string("close:") + (force ? "1" : "0")); }
    // Not logged; the focus lines come from SendFocusEvent alone.
    void SetFocus(bool) override {}
    void SetWindowVisibility(bool visible) override { m_log->Add(std::string("visibility:") + (visible ? "1" : "0")); }
    CefWindowHandle GetWindowHandle() override { return m_window; }
    CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
    CefRefPtr<CefClient> GetClient() override { return nullptr; }
    CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
    // As the runtime: the level is told on its UI thread only (0 elsewhere).
    double GetZoomLevel() override { return CefCurrentlyOn(TID_UI) ? m_zoom.load() : 0.0; }
    // Takes effect at once on the calling thread and leaves no log line. A test reads the level
    // back through GetZoomLevel on the UI thread, since other threads get 0 whatever was set.
    void SetZoomLevel(double level) override { m_zoom = level; }
    void StartDownload(const CefString&) override {}
    // Derived from the window given at construction, so this answer and GetWindowHandle cannot
    // disagree.
    bool IsWindowRenderingDisabled() override { return m_window == nullptr; }
    void WasResized() override { m_log->Add("resized"); }
    void WasHidden(bool) override {}
    void NotifyScreenInfoChanged() override {}
    void Invalidate(PaintElementType) override {}
    void SendKeyEvent(const CefKeyEvent& e) override;
    void SendMouseClickEvent(const CefMouseEvent& e, MouseButtonType type, bool up, int count) override;
    void SendMouseMoveEvent(const CefMouseEvent& e, bool leave) override;
    void SendMouseWheelEvent(const CefMouseEvent& e, int dx, int dy) override;
    void SendFocusEvent(bool focus) override { m_log->Add(std::string("focus:") + (focus ? "1" : "0")); }
    void SendCaptureLostEvent() override { m_log->Add("capturelost"); }
    void NotifyMoveOrResizeStarted() override {}
    int GetWindowlessFrameRate() override { return 30; }
    void SetWindowlessFrameRate(int) override {}

private:
    // Not owned; it must stay alive until the last reference to this host is gone.
    CallLog* m_log;
    HWND m_window;
    // Atomic because the level may be set on one thread while the UI thread reads it.
    std::atomic<double> m_zoom{0.0};
    IMPLEMENT_REFCOUNTING(RecordingHost);
};

// A main frame with a settable URL that records loads and scripts. Any thread.
class RecordingFrame : public CefFrame {
public:
    explicit RecordingFrame(CallLog* log) : m_log(log) {}
    // Sets what GetURL reports. LoadURL and LoadString only write to the log, so a test that wants
    // the page to appear navigated must call this itself.
    void SetUrl(const std::string& url) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_url = url;
    }
    bool IsValid() override { return true; }
    void SelectAll() override { m_log->Add("selectall"); }
    void GetSource(CefRefPtr<CefStringVisitor>) override {}
    void GetText(CefRefPtr<CefStringVisitor>) override {}
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    void LoadURL(const CefString& url) override { m_log->Add("load:" + url.ToString()); }
    // Markup and address are joined by "@": markup "x" for address "about:blank" gives
    // "loadstring:x@about:blank".
    void LoadString(const CefString& html, const CefString& url) override {
        m_log->Add("loadstring:" + html.ToString() + "@" + url.ToString());
    }
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int line) override {
        m_log->Add("script:" + code.ToString() + "|" + scriptUrl.ToString() + "|" + std::to_string(line));
    }
    bool IsMain() override { return true; }
    bool IsFocused() override { return false; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return 1; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    // Empty until SetUrl is called. The lock keeps a reader from seeing the string while another
    // thread replaces it.
    CefString GetURL() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return CefString(m_url);
    }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}

private:
    CallLog* m_log;
    std::mutex m_lock;
    std::string m_url;
    IMPLEMENT_REFCOUNTING(RecordingFrame);
};

// A browser made of the recording host and frame. Any thread.
class RecordingBrowser : public CefBrowser {
public:
    // The window goes to the host alone; leaving it null makes a windowless browser. The id is
    // what GetIdentifier and IsSame work with, so browsers meant to differ need different ids.
    RecordingBrowser(CallLog* log, int id, HWND window = nullptr, bool popup = false)
        : m_log(log),
          m_id(id),
          m_popup(popup),
          m_host(new RecordingHost(log, window)),
          m_frame(new RecordingFrame(log)) {}
    // Gives the frame by its own type, so that a test can reach SetUrl, which CefFrame lacks.
    CefRefPtr<RecordingFrame> Frame() { return m_frame; }
    // The same host on every call, so a zoom level set through one reference is seen through the
    // next.
    CefRefPtr<CefBrowserHost> GetHost() override { return m_host.get(); }
    // Fixed at true, as is CanGoForward, so neither stops a caller that checks before it
    // navigates.
    bool CanGoBack() override { return true; }
    void GoBack() override { m_log->Add("back"); }
    bool CanGoForward() override { return true; }
    void GoForward() override { m_log->Add("forward"); }
    bool IsLoading() override { return false; }
    void Reload() override { m_log->Add("reload"); }
    void ReloadIgnoreCache() override { m_log->Add("reloadnocache"); }
    void StopLoad() override { m_log->Add("stop"); }
    int GetIdentifier() override { return m_id; }
    // Compares ids and not objects: two fakes made with the same id count as the same browser, and
    // a null one matches none.
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return m_popup; }
    bool HasDocument() override { return true; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return m_frame.get(); }
    // Lookups by id or name find nothing; the frame is reached through GetMainFrame or
    // GetFocusedFrame.
    CefRefPtr<CefFrame> GetFrame(int64) override { return nullptr; }
    CefRefPtr<CefFrame> GetFrame(const CefString&) override { return nullptr; }
    size_t GetFrameCount() override { return 1; }
    // One entry of value 1, the id that RecordingFrame reports.
    void GetFrameIdentifiers(std::vector<int64>& ids) override { ids.assign(1, 1); }
    void GetFrameNames(std::vector<CefString>& names) override { names.clear(); }
    // Nothing is delivered or logged, and the caller is told that the sending failed.
    bool SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage>) override { return false; }

private:
    CallLog* m_log;
    int m_id;
    bool m_popup;
    CefRefPtr<RecordingHost> m_host;
    CefRefPtr<RecordingFrame> m_frame;
    IMPLEMENT_REFCOUNTING(RecordingBrowser);
};

// Context-menu parameters at a view point.
class PointMenuParams : public CefContextMenuParams {
public:
    // The point is handed back unchanged by GetXCoord and GetYCoord. The other answers describe a
    // click on plain page: no link, image, selection or editable field.
    PointMenuParams(int x, int y) : m_x(x), m_y(y) {}
    int GetXCoord() override { return m_x; }
    int GetYCoord() override { return m_y; }
    TypeFlags GetTypeFlags() override { return CM_TYPEFLAG_PAGE; }
    CefString GetLinkUrl() override { return CefString(); }
    CefString GetUnfilteredLinkUrl() override { return CefString(); }
    CefString GetSourceUrl() override { return CefString(); }
    bool HasImageContents() override { return false; }
    CefString GetPageUrl() override { return CefString(); }
    CefString GetFrameUrl() override { return CefString(); }
    CefString GetFrameCharset() override { return CefString(); }
    MediaType GetMediaType() override { return CM_MEDIATYPE_NONE; }
    MediaStateFlags GetMediaStateFlags() override { return CM_MEDIAFLAG_NONE; }
    CefString GetSelectionText() override { return CefString(); }
    CefString GetMisspelledWord() override { return CefString(); }
    // Empties the caller's list as well, so entries left from earlier use are not taken for
    // suggestions.
    bool GetDictionarySuggestions(std::vector<CefString>& s) override {
        s.clear();
        return false;
    }
    bool IsEditable() override { return false; }
    bool IsSpellCheckEnabled() override { return false; }
    EditStateFlags GetEditStateFlags() override { return CM_EDITFLAG_NONE; }

private:
    int m_x, m_y;
    IMPLEMENT_REFCOUNTING(PointMenuParams);
};

// A menu of a given number of items; Clear empties it.
class CountingMenu : public CefMenuModel {
public:
    // The count stands for items that were never added, so a test can start with a filled menu and
    // see whether the code under test emptied it.
    explicit CountingMenu(int count) : m_count(count) {}
    bool Clear() override {
        m_count = 0;
        return true;
    }
    int GetCount() override { return m_count; }
    // Separators count like items: a menu of 3, cleared and then given an item and a separator,
    // reports 2.
    bool AddSeparator() override {
        ++m_count;
        return true;
    }
    bool AddItem(int, const CefString&) override {
        ++m_count;
        return true;
    }
    bool AddCheckItem(int, const CefString&) override {
        ++m_count;
        return true;
    }
    bool InsertItemAt(int, int, const CefString&) override {
        ++m_count;
        return true;
    }
    // Removing one item is refused and leaves the count as it is; only Clear lowers it.
    bool Remove(int) override { return false; }
    bool RemoveAt(int) override { return false; }
    // No labels, commands or positions are kept, so searches by command or index find nothing.
    int GetIndexOf(int) override { return -1; }
    int GetCommandIdAt(int) override { return -1; }
    CefString GetLabel(int) override { return CefString(); }
    CefString GetLabelAt(int) override { return CefString(); }
    MenuItemType GetType(int) override { return MENUITEMTYPE_NONE; }
    MenuItemType GetTypeAt(int) override { return MENUITEMTYPE_NONE; }
    bool IsEnabled(int) override { return true; }
    bool SetEnabled(int, bool) override { return false; }

private:
    int m_count;
    IMPLEMENT_REFCOUNTING(CountingMenu);
};
