// The JavaScript context of one document, on Duktape: window as the global object, navigator,
// document and its nodes, console, timers, selection, location, DOM events and the window's relations
// to the other frames of its page. Created and used on the renderer thread by the Page that owns it;
// value handles and the runtime's V8 classes refer to it through weak pointers, so they see when it is
// gone. All contexts of a thread share one Duktape heap (as a render process's frames share one V8
// isolate), each with its own thread and global environment, so that a frame's script can hold and call
// another frame's objects.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PageEngine.h"

struct duk_hthread;
typedef struct duk_hthread duk_context;

namespace cef_engine {

class Document;
class Node;
class ScriptContext;

// What the scripts of a document reach outside it; implemented by the Page.
class ScriptEnvironment {
public:
    virtual ~ScriptEnvironment() = default;
    virtual Document& document() = 0;
    virtual const std::string& url() const = 0;
    virtual void OpenWindow(const std::string& url, const std::wstring& name, const std::wstring& features) = 0;
    virtual void CloseWindow() = 0;
    virtual void Navigate(const std::string& url) = 0;
    virtual void ConsoleMessage(const std::string& level, const std::wstring& text) = 0;
    virtual void PostTimer(std::function<void()> task, int delayMs) = 0;
    virtual void ReportError(const PageScriptError& error) = 0;
    // A <script> element that has not run yet was put into the document by script.
    virtual void ScriptInserted(Node& script) = 0;

    // The frame tree around the document: the context of the parent frame (null for a main frame or
    // while the parent has none), the <iframe> element of the parent's document that holds this frame,
    // and the context of the frame an <iframe> element of this document holds (null while it has none).
    virtual ScriptContext* ParentFrame() { return nullptr; }
    virtual Node* FrameElement() { return nullptr; }
    virtual ScriptContext* ChildFrame(Node& iframe) {
        (void)iframe;
        return nullptr;
    }
    // True when the browser was created with web security disabled: every document reaches every frame.
    virtual bool UniversalAccess() { return false; }
};

// Lives exactly as long as the context is usable (handlers of native functions); released with it.
class ScriptAttachment {
public:
    virtual ~ScriptAttachment() = default;
};

// Fields of a DOM event fired by the engine (mouse, key, wheel, focus, load).
struct ScriptEventInit {
    std::wstring type;
    bool bubbles = true;
    bool cancelable = true;
    std::vector<std::pair<std::string, double>> numbers;      // clientX, button, keyCode, ...
    std::vector<std::pair<std::string, bool>> flags;          // ctrlKey, shiftKey, ...
    std::vector<std::pair<std::string, std::wstring>> texts;  // key
};

class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
public:
    static std::shared_ptr<ScriptContext> Create(ScriptEnvironment& environment, const std::wstring& userAgent);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // False once released.
    bool valid() const { return duk_ != nullptr; }
    // The context's own Duktape thread (its global environment); other contexts' script may run on
    // theirs with this context's objects.
    duk_context* duk() const { return duk_; }
    ScriptEnvironment& environment() const { return environment_; }

    // Drops every attachment, then the JavaScript heap. Afterwards nothing runs.
    void Release();

    // Runs code as a global script (its declarations become globals). Errors are reported to the
    // environment; returns false on error.
    bool RunScript(const std::wstring& code, const std::wstring& url, int startLine);

    // Compiles and runs code as a global script, leaving the completion value (true) or the error (false)
    // on the value stack. Nothing is reported.
    bool EvalOnStack(const std::wstring& code, const std::wstring& url, int startLine);

    // Calls the function at [-n-2] with the receiver at [-n-1] and n arguments above it; leaves the result
    // (true) or the error (false) in their place. Nothing is reported.
    bool CallOnStack(int argumentCount);

    // Reads the error on top of the stack (without removing it).
    PageScriptError ErrorFromStack();

    // Values kept beyond one call, for as long as this context lives: the value at stackIndex of the
    // stack of ctx (any thread of the heap) is stored under a number > 0.
    int Retain(duk_context* ctx, int stackIndex);
    void PushRetained(duk_context* ctx, int ref);
    void ReleaseRetained(int ref);

    // Script wrapper of a node of this document (the same object each time) on the stack of ctx; null
    // for nullptr.
    void PushNode(duk_context* ctx, Node* node);
    // Node of this document whose wrapper is at stackIndex of ctx's stack, or nullptr.
    Node* NodeAt(duk_context* ctx, int stackIndex);

    // The window object of target as the script of viewer may hold it: target's global object when
    // viewer may access target, otherwise viewer's cross-origin view of it; null for a null target.
    static void PushWindow(duk_context* ctx, ScriptContext* viewer, ScriptContext* target);
    // Whether the script of this context may use target's objects (the same-origin rule, or universal
    // access).
    bool CanAccess(const ScriptContext& target) const;
    // The context whose thread ctx is, or null (released contexts included).
    static ScriptContext* OfThread(duk_context* ctx);
    // The context of the native function being called on ctx (tagged by MarkOwned), or null once it is
    // released.
    static ScriptContext* OwnerOfCallee(duk_context* ctx);
    // Tags the native function at stackIndex of ctx's stack as this context's.
    void MarkOwned(duk_context* ctx, int stackIndex) const;

    // Fires a DOM event at target (bubbling through its ancestors, the document and window when
    // init.bubbles); nullptr targets window. Returns false when a handler cancelled it.
    bool DispatchEvent(Node* target, const ScriptEventInit& init);

    void AddAttachment(std::unique_ptr<ScriptAttachment> attachment);

    // One object a binding layer keeps per context (the runtime's V8 context object).
    ScriptAttachment* binding() const { return binding_.get(); }
    void SetBinding(std::unique_ptr<ScriptAttachment> binding) { binding_ = std::move(binding); }

    // The innermost context that is running script or was entered on this thread, or null: the
    // context of a native function while it runs, even when another context's script called it.
    static ScriptContext* Current();
    // The context entered last (script run, event, timer, Enter), or null: a function of another frame
    // that its script calls does not change it.
    static ScriptContext* Entered();

    // How a context became current: entered to run script, or a function of it called by script that
    // runs in another one.
    enum class Entry { Entered, Called };

    // Marks a context as running for the lifetime of the scope.
    class Scope {
    public:
        explicit Scope(ScriptContext* context, Entry entry = Entry::Entered);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ScriptContext* context_;
    };
    static void Push(ScriptContext* context, Entry entry = Entry::Entered);
    static void Pop(ScriptContext* context);

    // Used by the native functions of the heap.
    std::shared_ptr<Node> NodeBySerial(uint32_t serial) const;
    void ReportErrorOnStack();
    void RunTimer(int id);
    // This context's record in the heap (refs, node wrappers, prototypes, global) on ctx's stack.
    void PushRecord(duk_context* ctx) const;
    // The number of <iframe> elements of the document; window[i] for i below it.
    int FrameCount();
    ScriptContext* FrameAt(int index);
    // Keeps the index properties of the window (window[0], ...) as many as the frames.
    void UpdateFrameIndexes();
    static ScriptContext* ById(int id);
    int id() const { return id_; }

private:
    explicit ScriptContext(ScriptEnvironment& environment);
    bool Initialize(const std::wstring& userAgent);
    // Compiles code as a program, as a <script> element runs (a strict-mode script's declarations are
    // globals too; calling it gives the completion value).
    bool PushCompiled(const std::wstring& code, const std::wstring& url, int startLine);

    ScriptEnvironment& environment_;
    duk_context* duk_ = nullptr;
    int id_ = 0;
    int indexedFrames_ = 0;
    int nextRef_ = 1;
    std::map<uint32_t, std::shared_ptr<Node>> wrappedNodes_;
    std::vector<std::unique_ptr<ScriptAttachment>> attachments_;
    std::unique_ptr<ScriptAttachment> binding_;
};

// Pushes a UTF-16 text as a Duktape string / reads a value as UTF-16 text (ToString semantics, never
// throws: an error while converting gives its message).
void PushScriptString(duk_context* ctx, const std::wstring& text);
std::wstring ScriptValueToString(duk_context* ctx, int stackIndex);

}  // namespace cef_engine
