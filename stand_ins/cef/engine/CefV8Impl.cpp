// The runtime's V8 and DOM classes on the page engine. Everything here runs on the renderer thread.
// Kept in one file so that a program linking any of it gets all of it.
#include "CefPageBinding.h"

#include <duktape.h>

#include <exception>

#include "Dom.h"
#include "PageImpl.h"
#include "PageUrl.h"
#include "ScriptContext.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

// Key of the property where CreateFunction stores the address of a function's FunctionRecord;
// InvokeHandler and GetFunctionHandler read it back. Duktape hides keys that start with the byte
// 0xFF, so the property does not show up when the function's keys are listed and ordinary page
// script has no way to name it.
const char kHandlerRecord[] =
    "\xFF"
    "handlerRecord";

class V8ContextImpl;
class V8ValueImpl;

std::wstring ToWide(const CefString& text) { return text.ToWString(); }

// ---- exceptions and stack traces ----

// An error caught from script; immutable, owned by reference counting.
class V8ExceptionImpl : public CefV8Exception {
public:
    explicit V8ExceptionImpl(const PageScriptError& error) : error_(error) {}
    // The prefix is added on each read and error_ keeps the bare text: "x is not defined" is
    // reported as "Uncaught x is not defined".
    CefString GetMessage() override { return L"Uncaught " + error_.message; }
    CefString GetSourceLine() override { return error_.sourceLine; }
    CefString GetScriptResourceName() override { return error_.sourceUrl; }
    int GetLineNumber() override { return error_.line; }
    // Of the place of an error, the script, the line number and the line's text are reported; the
    // positions and columns are plain zeros, so callers cannot use them to mark a spot within the
    // line.
    int GetStartPosition() override { return 0; }
    int GetEndPosition() override { return 0; }
    int GetStartColumn() override { return 0; }
    int GetEndColumn() override { return 0; }

private:
    PageScriptError error_;
    IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

// One frame: where an error was raised. Immutable.
class V8StackFrameImpl : public CefV8StackFrame {
public:
    V8StackFrameImpl(const std::wstring& url, int line) : url_(url), line_(line) {}
    bool IsValid() override { return true; }
    CefString GetScriptName() override { return url_; }
    CefString GetScriptNameOrSourceURL() override { return url_; }
    CefString GetFunctionName() override { return CefString(); }
    int GetLineNumber() override { return line_; }
    int GetColumn() override { return 0; }
    bool IsEval() override { return false; }
    bool IsConstructor() override { return false; }

private:
    std::wstring url_;
    int line_;
    IMPLEMENT_REFCOUNTING(V8StackFrameImpl);
};

// A list of frames that is filled with Add before it is handed out. CreateV8StackTrace puts in one
// frame, GetCurrent none, so callers must be ready for a frame count of 0.
class V8StackTraceImpl : public CefV8StackTrace {
public:
    void Add(CefRefPtr<CefV8StackFrame> frame) { frames_.push_back(frame); }
    bool IsValid() override { return true; }
    int GetFrameCount() override { return static_cast<int>(frames_.size()); }
    CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
        // The range test comes before the cast to size_t: a negative index would turn into a huge
        // one. An index outside the list gives null.
        return index >= 0 && index < GetFrameCount() ? frames_[static_cast<size_t>(index)] : nullptr;
    }

private:
    std::vector<CefRefPtr<CefV8StackFrame>> frames_;
    IMPLEMENT_REFCOUNTING(V8StackTraceImpl);
};

// ---- contexts ----

// The runtime's view of one ScriptContext. Held by the context itself (as its binding) and by anyone who
// got it; invalid once the document is gone.
class V8ContextImpl : public CefV8Context {
public:
    // The context is taken as a weak pointer because the ScriptContext owns this object through
    // its ContextBinding; a strong pointer back would form a cycle that keeps both alive for good.
    V8ContextImpl(std::weak_ptr<ScriptContext> script, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
        : script_(std::move(script)), browser_(browser), frame_(frame) {}

    // Each use of the context goes through this check or its own lock. Null covers two cases: the
    // ScriptContext is destroyed, or it still exists (someone holds a shared_ptr) but its document
    // has ended. The returned shared_ptr keeps it alive while the caller works.
    std::shared_ptr<ScriptContext> script() const {
        auto script = script_.lock();
        return script && script->valid() ? script : nullptr;
    }

    // Not used by the system: tasks for the renderer thread go through CefPostTask(TID_RENDERER).
    CefRefPtr<CefTaskRunner> GetTaskRunner() override { return nullptr; }
    bool IsValid() override { return script() != nullptr; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    CefRefPtr<CefFrame> GetFrame() override { return frame_; }
    // Defined further down, like Eval, because both need the complete V8ValueImpl.
    CefRefPtr<CefV8Value> GetGlobal() override;
    // Makes the context current until the matching Exit. Calls may nest: each successful Enter
    // adds one entry to entered_, and each needs its own Exit. After a false return nothing was
    // pushed, so Exit must not be called for it.
    bool Enter() override {
        auto script = this->script();
        if (!script) return false;
        ScriptContext::Push(script.get());
        entered_.push_back(script);
        return true;
    }
    // Works from entered_ and not from script(), so that a context whose document ended between
    // Enter and Exit is still popped; otherwise it would stay on the stack of contexts. Without an
    // open Enter it does nothing and returns false.
    bool Exit() override {
        if (entered_.empty()) return false;
        ScriptContext::Pop(entered_.back().get());
        entered_.pop_back();
        return true;
    }
    // Compares the ScriptContexts behind the two objects. It locks without asking valid(), so a
    // context that has ended but still exists still equals itself. The test of mine matters: two
    // destroyed contexts both lock to null and would otherwise count as the same.
    bool IsSame(CefRefPtr<CefV8Context> that) override {
        V8ContextImpl* other = static_cast<V8ContextImpl*>(that.get());
        if (!other) return false;
        auto mine = script_.lock();
        return mine && mine == other->script_.lock();
    }
    bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

private:
    std::weak_ptr<ScriptContext> script_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    // One strong reference per open Enter, so the ScriptContext cannot be destroyed while it is on
    // the stack of contexts.
    std::vector<std::shared_ptr<ScriptContext>> entered_;
    IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// Kept by a ScriptContext: its runtime context object.
struct ContextBinding : ScriptAttachment {
    CefRefPtr<V8ContextImpl> context;
};

// Returns the one V8ContextImpl of a ScriptContext and creates it on the first call. Browser and
// frame are stored at that moment and ignored later, which is why GetCurrentContext and
// GetEnteredContext can pass null once GetV8Context has run for the document.
CefRefPtr<V8ContextImpl> BindingOf(ScriptContext* script, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
    if (!script || !script->valid()) return nullptr;
    // The cast relies on ContextBinding being the type stored as a binding, as the SetBinding call
    // below does.
    if (auto* binding = static_cast<ContextBinding*>(script->binding())) return binding->context;
    std::unique_ptr<ContextBinding> binding(new ContextBinding);
    binding->context = new V8ContextImpl(script->shared_from_this(), browser, frame);
    // The reference is copied before the binding is moved away; after the move the local binding
    // is null and could not be read for the result.
    CefRefPtr<V8ContextImpl> context = binding->context;
    script->SetBinding(std::move(binding));
    return context;
}

// A native function's handler, alive as long as its context.
struct FunctionRecord : ScriptAttachment {
    CefString name;
    CefRefPtr<CefV8Handler> handler;
};

// ---- values ----

// A JavaScript value: primitives are kept by value, objects through a reference in their context.
class V8ValueImpl : public CefV8Value {
public:
    // Number covers int, unsigned and double alike, as in JavaScript; IsInt and IsUInt look at the
    // stored number. Object also stands for functions, arrays, dates and the Duktape buffers,
    // pointers and light functions that FromStack meets.
    enum class Kind { Undefined, Null, Bool, Number, String, Object };

    static CefRefPtr<V8ValueImpl> Primitive(Kind kind) { return new V8ValueImpl(kind); }
    static CefRefPtr<V8ValueImpl> MakeBool(bool b) {
        auto value = Primitive(Kind::Bool);
        value->bool_ = b;
        return value;
    }
    static CefRefPtr<V8ValueImpl> MakeNumber(double n) {
        auto value = Primitive(Kind::Number);
        value->number_ = n;
        return value;
    }
    static CefRefPtr<V8ValueImpl> MakeString(const std::wstring& text) {
        auto value = Primitive(Kind::String);
        value->string_ = text;
        return value;
    }
    // An object made by make on the current context's stack; null outside of any context.
    template <typename Make>
    static CefRefPtr<V8ValueImpl> MakeInCurrent(Make make) {
        // The lambda must leave the finished object on top of the stack. Whatever it leaves below
        // that is dropped by resetting to the old top, so it need not tidy up. FromStack has to
        // run before the reset, as it is what retains the object.
        ScriptContext* script = ScriptContext::Current();
        if (!script || !script->valid()) return nullptr;
        duk_context* ctx = script->duk();
        duk_idx_t top = duk_get_top(ctx);
        make(*script, ctx);
        CefRefPtr<V8ValueImpl> value = FromStack(*script, -1);
        duk_set_top(ctx, top);
        return value;
    }

    // Takes the value at stackIndex of script's stack (the stack is left as it was).
    static CefRefPtr<V8ValueImpl> FromStack(ScriptContext& script, int stackIndex) {
        return FromStack(script, script.duk(), stackIndex);
    }
    // Takes the value at stackIndex of ctx's stack (any thread of the heap), kept by script.
    static CefRefPtr<V8ValueImpl> FromStack(ScriptContext& script, duk_context* ctx, int stackIndex) {
        // Primitives are copied out, so they outlive the context and can be pushed into another
        // one. The last group is kept as a reference in script. Both undefined and an index with
        // no value end in the default branch.
        switch (duk_get_type(ctx, stackIndex)) {
            case DUK_TYPE_NULL:
                return Primitive(Kind::Null);
            case DUK_TYPE_BOOLEAN: {
                auto value = Primitive(Kind::Bool);
                value->bool_ = duk_get_boolean(ctx, stackIndex) != 0;
                return value;
            }
            case DUK_TYPE_NUMBER: {
                auto value = Primitive(Kind::Number);
                value->number_ = duk_get_number(ctx, stackIndex);
                return value;
            }
            case DUK_TYPE_STRING: {
                auto value = Primitive(Kind::String);
                value->string_ = ScriptValueToString(ctx, stackIndex);
                return value;
            }
            case DUK_TYPE_OBJECT:
            case DUK_TYPE_BUFFER:
            case DUK_TYPE_POINTER:
            case DUK_TYPE_LIGHTFUNC: {
                auto value = Primitive(Kind::Object);
                // The value holds its context weakly: a native object that keeps the value does
                // not keep the document's script alive. Retain gives the number under which the
                // context holds the object, which the destructor gives back.
                value->script_ = script.shared_from_this();
                value->ref_ = script.Retain(ctx, stackIndex);
                return value;
            }
            default:
                return Primitive(Kind::Undefined);
        }
    }

    ~V8ValueImpl() override {
        // For primitives script_ is empty and nothing happens. The lock is used without valid(),
        // so the reference is also released in a context that has ended but still exists; if the
        // context is destroyed there is nothing to give back.
        if (auto script = script_.lock()) script->ReleaseRetained(ref_);
    }

    // Pushes the value onto ctx's stack (any thread of the heap); objects of a dead context give undefined.
    void Push(duk_context* ctx) const {
        // Pushes exactly one value in every branch. Callers count on that when they work out stack
        // positions and pop counts, so a dead object must still push something.
        switch (kind_) {
            case Kind::Undefined:
                duk_push_undefined(ctx);
                return;
            case Kind::Null:
                duk_push_null(ctx);
                return;
            case Kind::Bool:
                duk_push_boolean(ctx, bool_);
                return;
            case Kind::Number:
                duk_push_number(ctx, number_);
                return;
            case Kind::String:
                PushScriptString(ctx, string_);
                return;
            case Kind::Object:
                // The reference is looked up in the value's own context, even when ctx belongs to
                // another one. This is how a function or argument from one frame reaches a call in
                // another frame.
                if (auto script = this->script())
                    script->PushRetained(ctx, ref_);
                else
                    duk_push_undefined(ctx);
                return;
        }
    }

    // Null for primitives too, since their script_ is never set. Methods that test only this
    // pointer therefore also turn down values that are not objects.
    std::shared_ptr<ScriptContext> script() const {
        auto script = script_.lock();
        return script && script->valid() ? script : nullptr;
    }

    bool IsValid() override { return kind_ != Kind::Object || script() != nullptr; }
    bool IsUndefined() override { return kind_ == Kind::Undefined; }
    bool IsNull() override { return kind_ == Kind::Null; }
    bool IsBool() override { return kind_ == Kind::Bool; }
    bool IsInt() override {
        return kind_ == Kind::Number && number_ == static_cast<double>(static_cast<int32>(number_)) &&
               number_ >= -2147483648.0 && number_ <= 2147483647.0;
    }
    // The range is tested before the cast, because converting a double outside the target's range
    // is undefined in C++. 4294967295 passes; -1 fails the range; 1.5 fails because the cast gives
    // 1; NaN fails the first comparison.
    bool IsUInt() override {
        return kind_ == Kind::Number && number_ >= 0 && number_ <= 4294967295.0 &&
               number_ == static_cast<double>(static_cast<uint32>(number_));
    }
    bool IsDouble() override { return kind_ == Kind::Number; }
    // Looks the constructor up in the global object of the value's own context. The object test
    // comes first in the lambda so that IsInstance gets an object to work on.
    bool IsDate() override {
        return ObjectTest([](duk_context* ctx) { return duk_is_object(ctx, -1) && IsInstance(ctx, "Date"); });
    }
    bool IsString() override { return kind_ == Kind::String; }
    bool IsObject() override { return kind_ == Kind::Object; }
    bool IsArray() override {
        return ObjectTest([](duk_context* ctx) { return duk_is_array(ctx, -1) != 0; });
    }
    bool IsFunction() override {
        return ObjectTest([](duk_context* ctx) { return duk_is_function(ctx, -1) != 0; });
    }

    // Compares like JavaScript's strict equality: the kinds must match, NaN is not the same as
    // itself, and 0 equals -0. Two separate wrappers of one script object are the same, because
    // objects are compared in the engine and not by wrapper or ref_.
    bool IsSame(CefRefPtr<CefV8Value> that) override {
        V8ValueImpl* other = static_cast<V8ValueImpl*>(that.get());
        if (!other || other->kind_ != kind_) return false;
        switch (kind_) {
            case Kind::Undefined:
            case Kind::Null:
                return true;
            case Kind::Bool:
                return bool_ == other->bool_;
            case Kind::Number:
                return number_ == other->number_;
            case Kind::String:
                return string_ == other->string_;
            case Kind::Object:
                break;
        }
        auto script = this->script();
        // Both contexts must be alive. Push gives undefined for a dead object, and two of those
        // would compare as equal.
        if (!script || !other->script()) return false;
        ScriptContext::Scope scope(script.get());
        duk_context* ctx = script->duk();
        Push(ctx);
        other->Push(ctx);
        bool same = duk_strict_equals(ctx, -1, -2) != 0;
        duk_pop_2(ctx);
        return same;
    }

    bool GetBoolValue() override { return kind_ == Kind::Bool ? bool_ : false; }
    int32 GetIntValue() override { return kind_ == Kind::Number ? static_cast<int32>(number_) : 0; }
    uint32 GetUIntValue() override { return kind_ == Kind::Number ? static_cast<uint32>(number_) : 0; }
    double GetDoubleValue() override { return kind_ == Kind::Number ? number_ : 0.0; }
    CefTime GetDateValue() override { return CefTime(); }
    CefString GetStringValue() override { return kind_ == Kind::String ? CefString(string_) : CefString(); }

    bool IsUserCreated() override { return false; }
    // exception_ holds the error of the last Call on this value. A new call clears it before it
    // runs, so it must be read before the function is called again.
    bool HasException() override { return exception_ != nullptr; }
    CefRefPtr<CefV8Exception> GetException() override { return exception_; }
    bool ClearException() override {
        exception_ = nullptr;
        return true;
    }
    bool WillRethrowExceptions() override { return rethrow_; }
    bool SetRethrowExceptions(bool rethrow) override {
        rethrow_ = rethrow;
        return true;
    }

    // The key form passes -1 as index, which tells PushKey to use the name. The index forms must
    // therefore turn down negative numbers themselves: otherwise index -1 would look up the
    // property with the empty name.
    bool HasValue(const CefString& key) override { return KeyOperation(key, -1, Operation::Has); }
    bool HasValue(int index) override { return index >= 0 && KeyOperation(CefString(), index, Operation::Has); }
    // True also when there was no such property, as Duktape reports a missing key as deleted. A
    // property that may not be deleted makes Duktape raise an error, which KeyOperation turns into
    // false.
    bool DeleteValue(const CefString& key) override { return KeyOperation(key, -1, Operation::Delete); }
    bool DeleteValue(int index) override { return index >= 0 && KeyOperation(CefString(), index, Operation::Delete); }
    CefRefPtr<CefV8Value> GetValue(const CefString& key) override { return Get(key, -1); }
    CefRefPtr<CefV8Value> GetValue(int index) override { return index >= 0 ? Get(CefString(), index) : nullptr; }

    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override {
        return Set(key, -1, value, attribute);
    }
    bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
        return index >= 0 && Set(CefString(), index, value, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    bool SetValue(const CefString& key, AccessControl settings, PropertyAttribute attribute) override {
        (void)key;
        (void)settings;
        (void)attribute;
        return false;  // objects made here have no accessor
    }

    // Adds the object's own enumerable keys to the list without emptying it first. Primitives and
    // dead objects return false and leave the list alone.
    bool GetKeys(std::vector<CefString>& keys) override {
        auto script = this->script();
        if (!script) return false;
        duk_context* ctx = script->duk();
        Push(script->duk());
        duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
        // The stack is [object enumerator] here. With the last argument 0, duk_next pushes the key
        // alone, so one pop per round is enough; at the end it pushes nothing, and duk_pop_2
        // removes the enumerator and the object.
        while (duk_next(ctx, -1, 0)) {
            keys.push_back(ScriptValueToString(ctx, -1));
            duk_pop(ctx);
        }
        duk_pop_2(ctx);
        return true;
    }

    // The data is kept in this wrapper and not in the script object. Another V8ValueImpl made for
    // the same object, for example by GetValue, has its own empty userData_.
    bool SetUserData(CefRefPtr<CefBase> user_data) override {
        if (kind_ != Kind::Object) return false;
        userData_ = user_data;
        return true;
    }
    CefRefPtr<CefBase> GetUserData() override { return userData_; }
    int GetExternallyAllocatedMemory() override { return 0; }
    int AdjustExternallyAllocatedMemory(int change_in_bytes) override {
        (void)change_in_bytes;
        return 0;
    }

    // IsArray already pushes and pops the object once; it is pushed again here to read its length.
    // Anything other than a live array gives 0.
    int GetArrayLength() override {
        auto script = this->script();
        if (!script || !IsArray()) return 0;
        Push(script->duk());
        int length = static_cast<int>(duk_get_length(script->duk(), -1));
        duk_pop(script->duk());
        return length;
    }

    CefString GetFunctionName() override {
        CefRefPtr<CefV8Value> name = IsFunction() ? GetValue(CefString(L"name")) : nullptr;
        return name ? name->GetStringValue() : CefString();
    }

    // Gives the handler for functions made by CreateFunction. On a script function the property is
    // missing, duk_get_pointer gives null for undefined, and the result is null.
    CefRefPtr<CefV8Handler> GetFunctionHandler() override {
        auto script = this->script();
        if (!script || !IsFunction()) return nullptr;
        duk_context* ctx = script->duk();
        Push(script->duk());
        duk_get_prop_string(ctx, -1, kHandlerRecord);
        FunctionRecord* record = static_cast<FunctionRecord*>(duk_get_pointer(ctx, -1));
        duk_pop_2(ctx);
        return record ? record->handler : nullptr;
    }

    // Null means that the call did not give a result: the value is no live function, the script
    // threw, or the document ended during the call. After a throw, GetException tells the error. A
    // function that returns nothing gives an Undefined value, not null.
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
        auto script = this->script();
        if (!script) return nullptr;
        return Call(*script, object, arguments);
    }

    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList& arguments) override {
        V8ContextImpl* impl = static_cast<V8ContextImpl*>(context.get());
        auto script = impl ? impl->script() : nullptr;
        // Both contexts must be alive: the given one runs the call and keeps its result, and this
        // value's own one holds the function.
        if (!script || !this->script()) return nullptr;
        return Call(*script, object, arguments);
    }

private:
    explicit V8ValueImpl(Kind kind) : kind_(kind) {}

    enum class Operation { Has, Delete };

    // Expects the object on top of the stack and leaves the stack as it was. With the constructor
    // pushed, the object is at -2. duk_is_function is tested first because duk_instanceof raises
    // an error when its right side is not callable, which can happen if the page replaced the
    // global.
    static bool IsInstance(duk_context* ctx, const char* constructor) {
        duk_get_global_string(ctx, constructor);
        bool result = duk_is_function(ctx, -1) && duk_instanceof(ctx, -2, -1);
        duk_pop(ctx);
        return result;
    }

    // Runs a test with the object at index -1. The test must leave the stack as it found it, since
    // a single pop follows.
    template <typename Test>
    bool ObjectTest(Test test) {
        auto script = this->script();
        if (!script || kind_ != Kind::Object) return false;
        Push(script->duk());
        bool result = test(script->duk());
        duk_pop(script->duk());
        return result;
    }

    // The index wins when it is 0 or more; otherwise the name is used, which may be empty.
    void PushKey(duk_context* ctx, const CefString& key, int index) const {
        if (index >= 0)
            duk_push_uint(ctx, static_cast<duk_uint_t>(index));
        else
            PushScriptString(ctx, ToWide(key));
    }

    // A safe call sees the caller's whole value stack with its arguments on top, so the object is addressed
    // from the top: [... object key] or [... object key value].
    static duk_ret_t SafeGet(duk_context* ctx, void*) {
        duk_get_prop(ctx, -2);
        return 1;
    }
    // These functions run under duk_safe_call because looking at a property can run script, such
    // as a getter or a proxy trap, and that script may throw. An error outside a protected call
    // would reach Duktape's fatal error handler.
    static duk_ret_t SafeHas(duk_context* ctx, void*) {
        duk_push_boolean(ctx, duk_has_prop(ctx, -2));
        return 1;
    }
    static duk_ret_t SafeDelete(duk_context* ctx, void*) {
        duk_push_boolean(ctx, duk_del_prop(ctx, -2));
        return 1;
    }
    static duk_ret_t SafeDefine(duk_context* ctx, void* udata) {
        // Takes key and value off the stack and leaves the object. Returning 0 is fine although
        // the caller asks for one result: duk_safe_call fills the missing one with undefined.
        duk_def_prop(ctx, -3, *static_cast<duk_uint_t*>(udata));
        return 0;
    }

    // Reads one property for both forms of GetValue. A missing property gives an Undefined value;
    // null means that this is no live object or that the read threw. An error here is not stored
    // in exception_.
    CefRefPtr<CefV8Value> Get(const CefString& key, int index) {
        auto script = this->script();
        if (!script || kind_ != Kind::Object) return nullptr;
        // A getter may run, so the object's context is made current for the length of the read.
        ScriptContext::Scope scope(script.get());
        duk_context* ctx = script->duk();
        duk_idx_t top = duk_get_top(ctx);
        Push(script->duk());
        PushKey(ctx, key, index);
        CefRefPtr<CefV8Value> result;
        // The 2 is the object and the key, the 1 the single result that replaces them, which is a
        // value on success and an error otherwise. On an error result stays null, and duk_set_top
        // drops the error object.
        if (duk_safe_call(ctx, SafeGet, nullptr, 2, 1) == DUK_EXEC_SUCCESS) result = FromStack(*script, -1);
        duk_set_top(ctx, top);
        return result;
    }

    bool KeyOperation(const CefString& key, int index, Operation operation) {
        auto script = this->script();
        if (!script || kind_ != Kind::Object) return false;
        ScriptContext::Scope scope(script.get());
        duk_context* ctx = script->duk();
        duk_idx_t top = duk_get_top(ctx);
        Push(script->duk());
        PushKey(ctx, key, index);
        // The result is looked at after success only. On failure the top of the stack is an error
        // object, which duk_to_boolean would turn into true.
        bool result =
            duk_safe_call(ctx, operation == Operation::Has ? SafeHas : SafeDelete, nullptr, 2, 1) == DUK_EXEC_SUCCESS &&
            duk_to_boolean(ctx, -1);
        duk_set_top(ctx, top);
        return result;
    }

    // Defines the property on the object itself instead of assigning to it, so no setter runs and
    // a property of the same name on the prototype plays no part. A definition that the engine
    // refuses raises an error in SafeDefine and gives false.
    bool Set(const CefString& key, int index, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) {
        auto script = this->script();
        V8ValueImpl* impl = static_cast<V8ValueImpl*>(value.get());
        if (!script || kind_ != Kind::Object || !impl) return false;
        // Without this test a dead object would be stored as undefined and the call would still
        // report success.
        if (impl->kind_ == Kind::Object && !impl->script()) return false;
        ScriptContext::Scope scope(script.get());
        duk_context* ctx = script->duk();
        duk_idx_t top = duk_get_top(ctx);
        Push(script->duk());
        PushKey(ctx, key, index);
        impl->Push(script->duk());
        // The HAVE flags say that all three attributes are given, so a missing WRITABLE,
        // ENUMERABLE or CONFIGURABLE below means false and not "leave as it is". CEF's attributes
        // are the negatives of Duktape's: READONLY together with DONTENUM leaves CONFIGURABLE as
        // the only permission set. With no attribute all three are set, as in a plain assignment.
        duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                           DUK_DEFPROP_HAVE_CONFIGURABLE;
        if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
        if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
        if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
        bool ok = duk_safe_call(ctx, SafeDefine, &flags, 3, 1) == DUK_EXEC_SUCCESS;
        duk_set_top(ctx, top);
        return ok;
    }

    // Runs this function in script, which may be another context than its own. The stack is built
    // as [function receiver arguments...]; with two arguments that makes four values and
    // CallOnStack(2). Without a receiver, the global object of the running context is used, and a
    // null argument becomes undefined.
    CefRefPtr<CefV8Value> Call(ScriptContext& script, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
        if (!IsFunction()) return nullptr;
        // The called script can end the document. This reference keeps the ScriptContext in
        // existence so that valid() can still be asked afterwards.
        std::shared_ptr<ScriptContext> keep = script.shared_from_this();
        duk_context* ctx = script.duk();
        duk_idx_t top = duk_get_top(ctx);
        Push(ctx);
        V8ValueImpl* receiver = static_cast<V8ValueImpl*>(object.get());
        if (receiver)
            receiver->Push(ctx);
        else
            duk_push_global_object(ctx);
        for (const auto& argument : arguments) {
            V8ValueImpl* impl = static_cast<V8ValueImpl*>(argument.get());
            if (impl)
                impl->Push(ctx);
            else
                duk_push_undefined(ctx);
        }
        CefRefPtr<CefV8Value> result;
        exception_ = nullptr;
        if (script.CallOnStack(static_cast<int>(arguments.size()))) {
            // After the call the stack may be used only while the context is valid. That holds for
            // the result, for the error and for the reset to the old top, so each asks again. If
            // the document has ended, both the result and exception_ stay null.
            if (script.valid()) result = FromStack(script, -1);
        } else if (script.valid()) {
            exception_ = new V8ExceptionImpl(script.ErrorFromStack());
        }
        if (script.valid()) duk_set_top(ctx, top);
        return result;
    }

    Kind kind_;
    bool bool_ = false;
    double number_ = 0;
    std::wstring string_;
    // Set by FromStack for objects; empty for primitives.
    std::weak_ptr<ScriptContext> script_;
    // Has a meaning only together with script_, the context that handed it out.
    int ref_ = 0;
    CefRefPtr<V8ExceptionImpl> exception_;
    bool rethrow_ = false;
    CefRefPtr<CefBase> userData_;
    IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

CefRefPtr<CefV8Value> V8ContextImpl::GetGlobal() {
    auto script = this->script();
    if (!script) return nullptr;
    duk_push_global_object(script->duk());
    CefRefPtr<CefV8Value> global = V8ValueImpl::FromStack(*script, -1);
    duk_pop(script->duk());
    return global;
}

// Runs code in this context. On success retval is set, on a script error exception is set. If the
// context is dead, or the code ended its own document, the result is false with both of them null,
// so false does not promise an exception.
bool V8ContextImpl::Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
    retval = nullptr;
    exception = nullptr;
    auto script = this->script();
    if (!script) return false;
    duk_context* ctx = script->duk();
    duk_idx_t top = duk_get_top(ctx);
    bool ok = script->EvalOnStack(ToWide(code), L"", 1);
    // Asked before the stack is touched again, since the code just run may have ended the
    // document. The shared_ptr above keeps the ScriptContext itself alive until the return.
    if (!script->valid()) return false;
    if (ok)
        retval = V8ValueImpl::FromStack(*script, -1);
    else
        exception = new V8ExceptionImpl(script->ErrorFromStack());
    duk_set_top(ctx, top);
    return ok;
}

// Runs the handler of the native function being called. Returns the number of results (0 or 1), or -1
// with an error object on the stack that the caller throws. No C++ object outlives this function, so
// the caller may throw with Duktape's longjmp.
int InvokeHandler(duk_context* ctx) {
    // The function's own context, whichever frame's script calls it (ctx is the caller's thread); its
    // record lives as long as that context.
    ScriptContext* script = ScriptContext::OwnerOfCallee(ctx);
    if (!script) return 0;
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kHandlerRecord);
    FunctionRecord* record = static_cast<FunctionRecord*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    // No results means that the call gives undefined in script.
    if (!record || !record->handler) return 0;
    std::shared_ptr<ScriptContext> keep = script->shared_from_this();
    // During the call the function's context is the current one; the entered one stays the caller's.
    ScriptContext::Scope scope(script, ScriptContext::Entry::Called);
    // CreateFunction registers with DUK_VARARGS, so at the start the stack holds exactly the
    // arguments, from index 0. The count is right only because the function and the property
    // pushed above are popped again.
    int count = duk_get_top(ctx);
    CefV8ValueList arguments;
    // The arguments are read from the caller's thread but retained in the function's own context,
    // so a handler can keep them for as long as that context lives.
    for (int i = 0; i < count; ++i) arguments.push_back(V8ValueImpl::FromStack(*script, ctx, i));
    duk_push_this(ctx);
    CefRefPtr<CefV8Value> receiver = V8ValueImpl::FromStack(*script, ctx, -1);
    duk_pop(ctx);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // A reference of its own: the record goes away with its context, and the handler may end the
    // document while its Execute is still running.
    CefRefPtr<CefV8Handler> handler = record->handler;
    bool handled = false;
    try {
        handled = handler->Execute(record->name, receiver, arguments, retval, exception);
    } catch (const std::exception& e) {
        // A C++ exception must not cross the JavaScript engine's C frames: it becomes a script error.
        exception = std::string("native function failed: ") + e.what();
    } catch (...) {
        exception = "native function failed";
    }
    // If the handler ended the document, nothing more is pushed and its return value and exception
    // are dropped.
    if (!script->valid()) return 0;
    // An exception text wins over a return value. The "%s" is needed because the text may contain
    // percent signs, which would otherwise be read as formatting.
    if (!exception.empty()) {
        std::string message = Utf16ToScriptText(exception.ToWString());
        duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
        return -1;
    }
    // A handler that returns false, or sets no retval, makes the call give undefined without an
    // error.
    if (handled && retval) {
        static_cast<V8ValueImpl*>(retval.get())->Push(ctx);
        return 1;
    }
    return 0;
}

// The C function behind each function made by CreateFunction. It holds nothing but an int, because
// duk_throw does not return: it may leave by longjmp, which runs no C++ destructors. That is why
// the work with C++ objects is done in InvokeHandler.
duk_ret_t FunctionTrampoline(duk_context* ctx) {
    int results = InvokeHandler(ctx);
    if (results < 0) return duk_throw(ctx);
    return results;
}

// ---- DOM ----

class DOMDocumentImpl;

// A node during one visit.
class DOMNodeImpl : public CefDOMNode {
public:
    DOMNodeImpl(CefRefPtr<DOMDocumentImpl> document, std::shared_ptr<Node> node)
        : document_(document), node_(std::move(node)) {}

    Type GetType() override;
    bool IsText() override { return Live() && node_->IsText(); }
    bool IsElement() override { return Live() && node_->IsElement(); }
    // Looks at this element alone, not at its ancestors. The last test tells an empty
    // contenteditable, which counts as true, from a missing one: both read as empty text, so
    // HasAttribute has to decide.
    bool IsEditable() override {
        if (!IsElement()) return false;
        return node_->tag() == L"input" || node_->tag() == L"textarea" ||
               AsciiLower(node_->GetAttribute(L"contenteditable")) == L"true" ||
               (node_->HasAttribute(L"contenteditable") && node_->GetAttribute(L"contenteditable").empty());
    }
    bool IsFormControlElement() override {
        if (!IsElement()) return false;
        const std::wstring& t = node_->tag();
        return t == L"input" || t == L"select" || t == L"textarea" || t == L"button";
    }
    // Uses the names that the DOM gives as a control's type, with HTML's defaults: an input
    // without a type is "text" and a button without one is "submit". The attribute is lowered, so
    // type="CheckBox" gives "checkbox". A textarea is what remains after the other three tags.
    CefString GetFormControlElementType() override {
        if (!IsFormControlElement()) return CefString();
        const std::wstring& t = node_->tag();
        if (t == L"input") {
            std::wstring type = AsciiLower(node_->GetAttribute(L"type"));
            return type.empty() ? L"text" : type;
        }
        if (t == L"select") return node_->HasAttribute(L"multiple") ? L"select-multiple" : L"select-one";
        if (t == L"button") {
            std::wstring type = AsciiLower(node_->GetAttribute(L"type"));
            return type.empty() ? L"submit" : type;
        }
        return L"textarea";
    }
    // Each Wrap makes a new DOMNodeImpl, so two objects for one node differ as pointers; the nodes
    // behind them are compared instead.
    bool IsSame(CefRefPtr<CefDOMNode> that) override {
        DOMNodeImpl* other = static_cast<DOMNodeImpl*>(that.get());
        return other && Live() && other->node_ == node_;
    }
    CefString GetName() override {
        if (!Live()) return CefString();
        switch (node_->type()) {
            case Node::Type::Element:
                return Upper(node_->tag());
            case Node::Type::Text:
                return L"#text";
            case Node::Type::Comment:
                return L"#comment";
            case Node::Type::Document:
                return L"#document";
        }
        return CefString();
    }
    // For form controls this is the value attribute, the same one that SetValue writes; other
    // elements give an empty text. Text and comment nodes give their data.
    CefString GetValue() override {
        if (!Live()) return CefString();
        if (node_->IsElement()) return IsFormControlElement() ? node_->GetAttribute(L"value") : std::wstring();
        return node_->data();
    }
    bool SetValue(const CefString& value) override {
        if (!Live()) return false;
        if (node_->IsElement()) {
            if (!IsFormControlElement()) return false;
            node_->SetAttribute(L"value", ToWide(value));
        } else if (node_->type() != Node::Type::Document) {
            node_->SetData(ToWide(value));
        } else {
            return false;
        }
        return true;
    }
    CefString GetAsMarkup() override { return Live() ? node_->OuterMarkup() : std::wstring(); }
    CefRefPtr<CefDOMDocument> GetDocument() override;
    CefRefPtr<CefDOMNode> GetParent() override { return Live() ? Wrap(node_->parent()) : nullptr; }
    CefRefPtr<CefDOMNode> GetPreviousSibling() override { return Live() ? Wrap(Sibling(-1)) : nullptr; }
    CefRefPtr<CefDOMNode> GetNextSibling() override { return Live() ? Wrap(Sibling(1)) : nullptr; }
    bool HasChildren() override { return Live() && !node_->children().empty(); }
    CefRefPtr<CefDOMNode> GetFirstChild() override {
        return HasChildren() ? Wrap(node_->children().front().get()) : nullptr;
    }
    CefRefPtr<CefDOMNode> GetLastChild() override {
        return HasChildren() ? Wrap(node_->children().back().get()) : nullptr;
    }
    CefString GetElementTagName() override { return IsElement() ? Upper(node_->tag()) : std::wstring(); }
    bool HasElementAttributes() override { return IsElement() && !node_->attributes().empty(); }
    bool HasElementAttribute(const CefString& attrName) override {
        // Names are lowered in the same way for asking, reading and setting, so "HREF" and "href"
        // mean the same attribute.
        return IsElement() && node_->HasAttribute(AsciiLower(ToWide(attrName)));
    }
    CefString GetElementAttribute(const CefString& attrName) override {
        return IsElement() ? node_->GetAttribute(AsciiLower(ToWide(attrName))) : std::wstring();
    }
    void GetElementAttributes(AttributeMap& attrMap) override {
        if (!IsElement()) return;
        for (const auto& a : node_->attributes()) attrMap[a.first] = a.second;
    }
    bool SetElementAttribute(const CefString& attrName, const CefString& value) override {
        if (!IsElement()) return false;
        node_->SetAttribute(AsciiLower(ToWide(attrName)), ToWide(value));
        return true;
    }
    CefString GetElementInnerText() override { return IsElement() ? node_->InnerText() : std::wstring(); }

private:
    bool Live() const;
    CefRefPtr<CefDOMNode> Wrap(Node* node);
    // Changes the letters a to z and leaves the rest as it is, whatever the locale: "div" becomes
    // "DIV", and "h1" becomes "H1".
    static std::wstring Upper(std::wstring text) {
        for (wchar_t& c : text) {
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
        }
        return text;
    }
    // Finds this node's place by searching the parent's children, so the cost grows with their
    // number. The sum is done in signed long: at index 0 with step -1 it gives -1, which fails the
    // range test, while size_t would wrap round. Of three children, the last with step 1 gives 3,
    // which is not below 3, and so null.
    Node* Sibling(int step) const {
        Node* parent = node_->parent();
        if (!parent) return nullptr;
        const auto& siblings = parent->children();
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i] == node_) {
                long j = static_cast<long>(i) + step;
                return j >= 0 && j < static_cast<long>(siblings.size()) ? siblings[static_cast<size_t>(j)].get()
                                                                        : nullptr;
            }
        }
        return nullptr;
    }

    // Keeps the document object alive as long as any of its nodes, so Live() can be asked after
    // the visit is over.
    CefRefPtr<DOMDocumentImpl> document_;
    // Keeps the node itself in memory even if the visitor takes it out of the tree.
    std::shared_ptr<Node> node_;
    IMPLEMENT_REFCOUNTING(DOMNodeImpl);
};

// The document during one CefFrame::VisitDOM; invalid afterwards.
class DOMDocumentImpl : public CefDOMDocument {
public:
    explicit DOMDocumentImpl(PageImpl* page) : page_(page) {}
    // Ends the visit for the document and for every node made from it, since the nodes ask Live()
    // here. Objects that a visitor kept then answer with null, false or empty text and do not
    // reach the page.
    void Invalidate() { page_ = nullptr; }
    bool Live() const { return page_ != nullptr; }

    // The way to a node object for both classes. A null node, such as the parent of the root or a
    // missing body, becomes a null result, so callers need not test first.
    CefRefPtr<CefDOMNode> Wrap(Node* node) {
        if (!page_ || !node) return nullptr;
        return new DOMNodeImpl(this, node->shared_from_this());
    }

    Type GetType() override { return page_ ? DOM_DOCUMENT_TYPE_HTML : DOM_DOCUMENT_TYPE_UNKNOWN; }
    CefRefPtr<CefDOMNode> GetDocument() override { return page_ ? Wrap(page_->document().root()) : nullptr; }
    CefRefPtr<CefDOMNode> GetBody() override { return page_ ? Wrap(page_->document().body()) : nullptr; }
    CefRefPtr<CefDOMNode> GetHead() override { return page_ ? Wrap(page_->document().head()) : nullptr; }
    CefString GetTitle() override {
        if (!page_) return CefString();
        auto titles = page_->document().ElementsByTag(L"title");
        return titles.empty() ? std::wstring() : titles.front()->TextContent();
    }
    CefRefPtr<CefDOMNode> GetElementById(const CefString& id) override {
        return page_ ? Wrap(page_->document().GetElementById(ToWide(id))) : nullptr;
    }
    CefRefPtr<CefDOMNode> GetFocusedNode() override { return page_ ? Wrap(page_->document().focused()) : nullptr; }
    bool HasSelection() override { return page_ && page_->document().HasSelection(); }
    int GetSelectionStartOffset() override { return 0; }
    // The offsets count within the selected text and not within the document: the start is 0 and
    // the end is the length of the text, so a selection of "abc" gives 0 and 3.
    int GetSelectionEndOffset() override {
        return page_ ? static_cast<int>(page_->document().SelectionText().size()) : 0;
    }
    CefString GetSelectionAsMarkup() override { return page_ ? page_->document().SelectionMarkup() : std::wstring(); }
    CefString GetSelectionAsText() override { return page_ ? page_->document().SelectionText() : std::wstring(); }
    CefString GetBaseURL() override { return page_ ? Utf8ToUtf16(page_->GetUrl()) : std::wstring(); }
    CefString GetCompleteURL(const CefString& partialURL) override {
        // The page's address and the partial one are both passed on as UTF-8; the resolved address
        // is converted to wide text at the end.
        return page_ ? Utf8ToUtf16(ResolveUrl(page_->GetUrl(), partialURL.ToString())) : std::wstring();
    }

private:
    // Not owned. It is set for the length of VisitDOM and is null afterwards, which is the sign of
    // a finished visit.
    PageImpl* page_;
    IMPLEMENT_REFCOUNTING(DOMDocumentImpl);
};

bool DOMNodeImpl::Live() const { return document_->Live(); }
CefRefPtr<CefDOMNode> DOMNodeImpl::Wrap(Node* node) { return document_->Wrap(node); }
CefRefPtr<CefDOMDocument> DOMNodeImpl::GetDocument() { return Live() ? document_.get() : nullptr; }

CefDOMNode::Type DOMNodeImpl::GetType() {
    if (!Live()) return DOM_NODE_TYPE_UNSUPPORTED;
    switch (node_->type()) {
        case Node::Type::Element:
            return DOM_NODE_TYPE_ELEMENT;
        case Node::Type::Text:
            return DOM_NODE_TYPE_TEXT;
        case Node::Type::Comment:
            return DOM_NODE_TYPE_COMMENT;
        case Node::Type::Document:
            return DOM_NODE_TYPE_DOCUMENT;
    }
    return DOM_NODE_TYPE_UNSUPPORTED;
}

}  // namespace

CefRefPtr<CefV8Context> GetV8Context(Page& page, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
    auto script = static_cast<PageImpl&>(page).script();
    // With no script the null pointer goes through BindingOf and comes back as null. The result of
    // get() is turned into a CefRefPtr of the base class while the temporary still holds its
    // reference, so the count cannot drop to zero in between.
    return BindingOf(script.get(), browser, frame).get();
}

// The document object lives on if the visitor kept a reference, so it is invalidated right after
// Visit returns; its page pointer would otherwise outlast the call.
void VisitDOM(Page& page, CefRefPtr<CefDOMVisitor> visitor) {
    if (!visitor) return;
    CefRefPtr<DOMDocumentImpl> document = new DOMDocumentImpl(&static_cast<PageImpl&>(page));
    visitor->Visit(document.get());
    document->Invalidate();
}

CefRefPtr<CefV8Exception> CreateV8Exception(const PageScriptError& error) { return new V8ExceptionImpl(error); }

CefRefPtr<CefV8StackTrace> CreateV8StackTrace(const PageScriptError& error) {
    CefRefPtr<V8StackTraceImpl> trace = new V8StackTraceImpl;
    trace->Add(new V8StackFrameImpl(error.sourceUrl, error.line));
    return trace.get();
}

}  // namespace cef_engine

using cef_engine::ScriptContext;
using cef_engine::V8ValueImpl;

// During a call into a native function this is the context that the function belongs to, while
// GetEnteredContext stays with the caller's. Null when no context is current or the current one
// has ended.
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    return cef_engine::BindingOf(ScriptContext::Current(), nullptr, nullptr).get();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
    return cef_engine::BindingOf(ScriptContext::Entered(), nullptr, nullptr).get();
}

bool CefV8Context::InContext() { return ScriptContext::Current() != nullptr; }

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    return V8ValueImpl::Primitive(V8ValueImpl::Kind::Undefined).get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return V8ValueImpl::Primitive(V8ValueImpl::Kind::Null).get(); }

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) { return V8ValueImpl::MakeBool(value).get(); }
// The integer types are stored as double, which holds every 32-bit value exactly. What the value
// later reports depends on the number and not on the creating function: CreateInt(5) also passes
// IsUInt and IsDouble, CreateInt(-1) does not pass IsUInt.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) { return V8ValueImpl::MakeNumber(value).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value) { return V8ValueImpl::MakeNumber(value).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) { return V8ValueImpl::MakeNumber(value).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    return V8ValueImpl::MakeString(value.ToWString()).get();
}

// Works like new Date(Date.UTC(...)) in script, so the fields are taken as UTC. Like the other
// functions here that make objects, it needs a current context and gives null without one; the
// primitives above do not.
CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
    return V8ValueImpl::MakeInCurrent([&date](ScriptContext&, duk_context* ctx) {
               duk_get_global_string(ctx, "Date");
               duk_get_prop_string(ctx, -1, "UTC");
               // JavaScript counts months from 0 and CefTime from 1, so March goes in as 2. The
               // week day is left out because it follows from the date.
               const int fields[] = {date.year,   date.month - 1, date.day_of_month, date.hour,
                                     date.minute, date.second,    date.millisecond};
               for (int field : fields) duk_push_int(ctx, field);
               // Takes the seven fields and the UTC function off the stack and leaves [Date
               // milliseconds], which is just what duk_new with one argument needs to put the new
               // date on top.
               duk_call(ctx, 7);
               duk_new(ctx, 1);
           })
        .get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor) {
    (void)accessor;  // accessor properties are not supported: the object is a plain one
    return V8ValueImpl::MakeInCurrent([](ScriptContext&, duk_context* ctx) { duk_push_object(ctx); }).get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    return V8ValueImpl::MakeInCurrent([length](ScriptContext&, duk_context* ctx) {
               duk_push_array(ctx);
               // Setting the length makes an array of that size whose elements are all missing.
               // Zero and negative lengths both leave the array empty.
               if (length > 0) {
                   duk_push_int(ctx, length);
                   duk_put_prop_string(ctx, -2, "length");
               }
           })
        .get();
}

// The function and its handler are tied together by a FunctionRecord: the function carries the
// record's address under kHandlerRecord, and the context owns the record. When script calls the
// function, FunctionTrampoline and InvokeHandler follow that address to the handler.
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    if (!handler) return nullptr;
    return V8ValueImpl::MakeInCurrent([&name, handler](ScriptContext& script, duk_context* ctx) {
               std::unique_ptr<cef_engine::FunctionRecord> record(new cef_engine::FunctionRecord);
               record->name = name;
               record->handler = handler;
               duk_push_c_function(ctx, cef_engine::FunctionTrampoline, DUK_VARARGS);
               duk_push_pointer(ctx, record.get());
               duk_put_prop_string(ctx, -2, cef_engine::kHandlerRecord);
               // Has to run while the function is on top of the stack, before the name is pushed.
               script.MarkOwned(ctx, -1);
               duk_push_string(ctx, "name");
               cef_engine::PushScriptString(ctx, name.ToWString());
               // A function's name is read-only in JavaScript, so a plain assignment would not
               // change it; it is defined with FORCE instead. GetFunctionName reads this property.
               duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
               // Comes last because it empties record. The stored address stays right, since
               // moving the unique_ptr does not move the record itself.
               script.AddAttachment(std::move(record));
           })
        .get();
}

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
    (void)frame_limit;
    // Duktape does not expose the live call stack here: an empty, valid trace.
    return new cef_engine::V8StackTraceImpl;
}
