// The Page of the engine: document, script context, painter state and input state of one loaded
// document. Renderer thread only; owned by the render process through the Page interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Dom.h"
#include "PageEngine.h"
#include "ScriptContext.h"

namespace cef_engine {

class PageImpl : public Page, private ScriptEnvironment {
public:
    PageImpl(PageHost& host, const std::string& url, const std::string& html, const PageSettings& settings);
    ~PageImpl() override;

    void Load() override;
    void Close() override;
    const std::string& GetUrl() const override { return url_; }
    std::vector<PageFrameElement> FrameElements() const override;
    void ExecuteJavaScript(const std::wstring& code, const std::wstring& scriptUrl, int startLine) override;
    void SelectAll() override;
    void Paint(void* bgra, int width, int height, std::vector<PageRect>& dirtyRects) override;
    void SendMouseClickEvent(const PageMouseEvent& event, PageMouseButton button, bool mouseUp,
                             int clickCount) override;
    void SendMouseMoveEvent(const PageMouseEvent& event, bool mouseLeave) override;
    void SendMouseWheelEvent(const PageMouseEvent& event, int deltaX, int deltaY) override;
    void SendKeyEvent(const PageKeyEvent& event) override;
    void SendFocusEvent(bool setFocus) override;
    void SendCaptureLostEvent() override;

    // For the runtime's V8 and DOM classes.
    Document& document() override { return document_; }
    // The live context, or null before Load and after Close.
    std::shared_ptr<ScriptContext> script() const { return script_; }
    PageHost& host() const { return host_; }

private:
    // ScriptEnvironment
    const std::string& url() const override { return url_; }
    void OpenWindow(const std::string& url, const std::wstring& name, const std::wstring& features) override;
    void CloseWindow() override;
    void Navigate(const std::string& url) override;
    void ConsoleMessage(const std::string& level, const std::wstring& text) override;
    void PostTimer(std::function<void()> task, int delayMs) override;
    void ReportError(const PageScriptError& error) override;
    void ScriptInserted(Node& script) override;
    ScriptContext* ParentFrame() override;
    Node* FrameElement() override;
    ScriptContext* ChildFrame(Node& iframe) override;
    bool UniversalAccess() override { return !host_.WebSecurity(); }

    // Runs one script element: inline text, or its src loaded through the host.
    void RunScriptElement(Node& script);

    void RunScripts();
    bool Dispatch(Node* target, ScriptEventInit& init);
    void MouseFields(ScriptEventInit& init, const PageMouseEvent& event, int button) const;
    void TellRepaint();

    PageHost& host_;
    std::string url_;
    PageSettings settings_;
    Document document_;
    std::shared_ptr<ScriptContext> script_;
    bool loaded_ = false;
    bool closed_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::weak_ptr<Node> hover_;
    std::weak_ptr<Node> pressed_;
    std::string cursor_ = "default";

    std::vector<uint32_t> frame_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    uint64_t paintedGeneration_ = 0;
    uint64_t reportedGeneration_ = 0;
};

}  // namespace cef_engine
