// JavaScript values and contexts of a render process (V8 API of the runtime). Every class here is used on
// the renderer thread only; objects are reference counted.
#ifndef CEF_INCLUDE_CEF_V8_H_
#define CEF_INCLUDE_CEF_V8_H_

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

// cef_v8_accesscontrol_t and cef_v8_propertyattribute_t come from internal/cef_types.h.

class CefV8Exception;
class CefV8Handler;
class CefV8StackFrame;
class CefV8Value;

// A JavaScript context: one per document of a frame.
class CefV8Context : public virtual CefBase {
public:
    // The context whose JavaScript is running (or that was entered) right now; null when none.
    static CefRefPtr<CefV8Context> GetCurrentContext();
    // The outermost context on the stack of running contexts.
    static CefRefPtr<CefV8Context> GetEnteredContext();
    static bool InContext();

    virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
    // False once the document is gone.
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    // The window object.
    virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
    // Makes this context the current one until the matching Exit.
    virtual bool Enter() = 0;
    virtual bool Exit() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
    // Runs code at global scope; retval gets the completion value, exception the error thrown.
    virtual bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) = 0;
};

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// Implemented by the application: the native side of a JavaScript function.
class CefV8Handler : public virtual CefBase {
public:
    // Handles a call of the function called name. Set retval to return a value; set exception to a
    // non-empty text to throw it into the page. Returns true when the call was handled.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Implemented by the application: native accessor properties of an object.
class CefV8Accessor : public virtual CefBase {
public:
    virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                     CefString& exception) = 0;
    virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                     CefString& exception) = 0;
};

// An exception thrown by JavaScript.
class CefV8Exception : public virtual CefBase {
public:
    virtual CefString GetMessage() = 0;
    virtual CefString GetSourceLine() = 0;
    virtual CefString GetScriptResourceName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetStartPosition() = 0;
    virtual int GetEndPosition() = 0;
    virtual int GetStartColumn() = 0;
    virtual int GetEndColumn() = 0;
};

// A JavaScript value. Create* need a current context for objects, arrays and functions.
class CefV8Value : public virtual CefBase {
public:
    typedef cef_v8_accesscontrol_t AccessControl;
    typedef cef_v8_propertyattribute_t PropertyAttribute;

    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32 value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32 value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor);
    static CefRefPtr<CefV8Value> CreateArray(int length);
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    virtual bool IsValid() = 0;
    virtual bool IsUndefined() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBool() = 0;
    virtual bool IsInt() = 0;
    virtual bool IsUInt() = 0;
    virtual bool IsDouble() = 0;
    virtual bool IsDate() = 0;
    virtual bool IsString() = 0;
    virtual bool IsObject() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsFunction() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

    virtual bool GetBoolValue() = 0;
    virtual int32 GetIntValue() = 0;
    virtual uint32 GetUIntValue() = 0;
    virtual double GetDoubleValue() = 0;
    virtual CefTime GetDateValue() = 0;
    virtual CefString GetStringValue() = 0;

    virtual bool IsUserCreated() = 0;
    virtual bool HasException() = 0;
    virtual CefRefPtr<CefV8Exception> GetException() = 0;
    virtual bool ClearException() = 0;
    virtual bool WillRethrowExceptions() = 0;
    virtual bool SetRethrowExceptions(bool rethrow) = 0;

    virtual bool HasValue(const CefString& key) = 0;
    virtual bool HasValue(int index) = 0;
    virtual bool DeleteValue(const CefString& key) = 0;
    virtual bool DeleteValue(int index) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
    virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
    virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
    virtual bool SetValue(const CefString& key, AccessControl settings, PropertyAttribute attribute) = 0;
    virtual bool GetKeys(std::vector<CefString>& keys) = 0;
    virtual bool SetUserData(CefRefPtr<CefBase> user_data) = 0;
    virtual CefRefPtr<CefBase> GetUserData() = 0;
    virtual int GetExternallyAllocatedMemory() = 0;
    virtual int AdjustExternallyAllocatedMemory(int change_in_bytes) = 0;

    virtual int GetArrayLength() = 0;

    virtual CefString GetFunctionName() = 0;
    virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
    // Calls the function with object as this (null: the global object). Returns null when it threw.
    virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
    virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                             CefRefPtr<CefV8Value> object,
                                                             const CefV8ValueList& arguments) = 0;
};

// The JavaScript call stack at some point.
class CefV8StackTrace : public virtual CefBase {
public:
    static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);

    virtual bool IsValid() = 0;
    virtual int GetFrameCount() = 0;
    virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

// One frame of a CefV8StackTrace.
class CefV8StackFrame : public virtual CefBase {
public:
    virtual bool IsValid() = 0;
    virtual CefString GetScriptName() = 0;
    virtual CefString GetScriptNameOrSourceURL() = 0;
    virtual CefString GetFunctionName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetColumn() = 0;
    virtual bool IsEval() = 0;
    virtual bool IsConstructor() = 0;
};

// Registers a JavaScript extension for every context. Declared for completeness.
bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);

#endif  // CEF_INCLUDE_CEF_V8_H_
