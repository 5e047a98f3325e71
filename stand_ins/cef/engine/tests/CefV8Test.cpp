// The runtime's V8 and DOM classes on the page engine, driven the way the render process uses them.
#include <gtest/gtest.h>

#include <memory>

#include "CefPageBinding.h"
#include "FakePageHost.h"

namespace cef_engine {
namespace {

// A native function for the page: records its calls, answers from a table and counts its own end.
class RecordingHandler : public CefV8Handler {
public:
    explicit RecordingHandler(int* destroyed) : destroyed_(destroyed) {}
    ~RecordingHandler() override { ++*destroyed_; }

    // One handler serves several functions and tells them apart by name. The call is logged before
    // the name is looked at, so calls that fail or are not handled are recorded too.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        calls.push_back(name.ToWString());
        receivers.push_back(object);
        lastArguments = arguments;
        if (name == "fail") {
            // Filling exception while returning true makes the call throw in the page; retval is
            // left unset.
            exception = L"native failure \u00e9";
            return true;
        }
        if (name == "echo") {
            // Keeps the text as it arrived, so a test can check the way in separately from the way
            // back out.
            if (!arguments.empty()) echoed.push_back(arguments[0]->GetStringValue().ToWString());
            retval = arguments.empty() ? CefV8Value::CreateUndefined()
                                       : CefV8Value::CreateString(arguments[0]->GetStringValue());
            return true;
        }
        if (name == "answer") {
            retval = CefV8Value::CreateInt(42);
            return true;
        }
        if (name == "run") {  // runs script re-entrantly, as a listener trigger does
            // Works only during a call from script, when a context is current. The script must
            // pass the code as its first argument, which is read without a check; the outcome of
            // the evaluation is dropped.
            CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
            CefRefPtr<CefV8Value> ignored;
            CefRefPtr<CefV8Exception> error;
            context->Eval(arguments[0]->GetStringValue(), ignored, error);
            return true;
        }
        // The name "silent" ends here: the call counts as not handled, and the page gets
        // undefined.
        return false;
    }

    std::vector<std::wstring> calls;
    std::vector<CefRefPtr<CefV8Value>> receivers;
    CefV8ValueList lastArguments;
    std::vector<std::wstring> echoed;

private:
    int* destroyed_;
    IMPLEMENT_REFCOUNTING(RecordingHandler);
};

// Keeps the results of one DOM visit.
class RecordingVisitor : public CefDOMVisitor {
public:
    explicit RecordingVisitor(const std::wstring& id) : id_(id) {}
    // Copies everything into plain strings, because DOM objects handed to a visitor are valid only
    // for the duration of Visit. When the id is not found, markup, innerText and tag stay empty.
    // Nothing is reset, so each visit needs a fresh visitor.
    void Visit(CefRefPtr<CefDOMDocument> document) override {
        visited = true;
        hasSelection = document->HasSelection();
        selectionMarkup = document->GetSelectionAsMarkup().ToWString();
        selectionText = document->GetSelectionAsText().ToWString();
        CefRefPtr<CefDOMNode> node = document->GetElementById(id_);
        found = node != nullptr;
        if (node) {
            markup = node->GetAsMarkup().ToString();  // UTF-8, as the visitors of the render process read it
            innerText = node->GetElementInnerText().ToString();
            tag = node->GetElementTagName().ToWString();
        }
    }

    bool visited = false, hasSelection = false, found = false;
    std::wstring selectionMarkup, selectionText, tag;
    std::string markup, innerText;

private:
    std::wstring id_;
    IMPLEMENT_REFCOUNTING(RecordingVisitor);
};

// Gives each test a page with native functions. SetUp only registers the hook; Open loads the
// page, and the hook puts "native" into the new context before the page's scripts run. The tests
// then look at the effects through Eval and EvalText, which use the newest context, or through the
// records in handler_ and host_.
class CefV8Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs object "native" with the handler's functions in every new context, as the render
        // process's delegate does in OnContextCreated.
        host_.onContextCreated = [this](Page& page) {
            CefRefPtr<CefV8Context> context = GetV8Context(page, nullptr, nullptr);
            ASSERT_TRUE(context);
            contexts_.push_back(context);
            // Each context gets its own handler, and handler_ follows the newest. The functions
            // made below hold references too, so an earlier handler lives on for as long as its
            // context keeps them.
            handler_ = new RecordingHandler(&handlersDestroyed_);
            CefRefPtr<CefV8Value> global = context->GetGlobal();
            // Objects can be made only inside an entered context, so the hook relies on being
            // called with the new one entered.
            CefRefPtr<CefV8Value> native = CefV8Value::CreateObject(nullptr);
            global->SetValue("native", native, V8_PROPERTY_ATTRIBUTE_NONE);
            for (const char* name : {"echo", "fail", "answer", "run", "silent"}) {
                native->SetValue(name, CefV8Value::CreateFunction(name, handler_.get()), V8_PROPERTY_ATTRIBUTE_NONE);
            }
        };
    }

    // Calling it again replaces the page: the new one is created first, the assignment then
    // destroys the old one, and only after that does the new one load.
    Page& Open(const std::string& html) {
        page_ = Page::Create(host_, "http://shop.test/index.html", html, PageSettings{L"Mozilla/5.0"});
        page_->Load();
        return *page_;
    }

    CefRefPtr<CefV8Value> Eval(const std::wstring& code) {
        CefRefPtr<CefV8Value> result;
        CefRefPtr<CefV8Exception> exception;
        // EXPECT is used because ASSERT macros cannot appear in a function that returns a value. A
        // script error fails the test with the exception's message, but the caller still goes on
        // with whatever result holds.
        EXPECT_TRUE(contexts_.back()->Eval(code, result, exception))
            << (exception ? exception->GetMessage().ToString() : std::string());
        return result;
    }

    std::wstring EvalText(const std::wstring& code) {
        CefRefPtr<CefV8Value> value = Eval(code);
        // The marker text makes a wrong type show up in the failure message, where an empty string
        // could pass for a real result.
        return value && value->IsString() ? value->GetStringValue().ToWString() : L"<not a string>";
    }

    FakePageHost host_;
    std::unique_ptr<Page> page_;
    std::vector<CefRefPtr<CefV8Context>> contexts_;
    CefRefPtr<RecordingHandler> handler_;
    int handlersDestroyed_ = 0;
};

TEST_F(CefV8Test, PageScriptGetsTheNativeValue) {
    // The doubled backslashes leave the escapes for the JavaScript parser, so the HTML itself
    // stays ASCII.
    Open(
        "<body><script>var got = native.answer() + 1; var text = native.echo('\\u4e2d\\ud83d\\ude00');"
        "var nothing = native.silent();</script></body>");
    EXPECT_EQ(43, Eval(L"got")->GetIntValue());
    // Non-ASCII and a surrogate pair cross both ways unchanged.
    EXPECT_EQ(L"\u4e2d\xD83D\xDE00", EvalText(L"text"));
    // Checked on the native side as well, since an error on the way in that the way out reverses
    // would not show in the page's variable.
    EXPECT_EQ((std::vector<std::wstring>{L"\u4e2d\xD83D\xDE00"}), handler_->echoed);
    EXPECT_TRUE(Eval(L"nothing")->IsUndefined());
    EXPECT_EQ((std::vector<std::wstring>{L"answer", L"echo", L"silent"}), handler_->calls);
    // A method call passes the object as the receiver.
    EXPECT_TRUE(handler_->receivers[0]->IsSame(contexts_.back()->GetGlobal()->GetValue("native")));
    EXPECT_TRUE(Eval(L"native.echo")->IsFunction());
    // The function value leads back to the very handler object it was created with, not to a
    // wrapper around it.
    EXPECT_EQ(handler_.get(), Eval(L"native.echo")->GetFunctionHandler().get());
    EXPECT_EQ("echo", Eval(L"native.echo")->GetFunctionName().ToString());
}

TEST_F(CefV8Test, HandlerExceptionThrowsIntoThePage) {
    // The start value 'none' and the later 'no throw' tell a script that never ran from a call
    // that failed to throw.
    Open(
        "<body><script>var caught = 'none';"
        "try { native.fail(); caught = 'no throw'; } catch (e) { caught = e.message; }</script></body>");
    EXPECT_EQ(L"native failure \u00e9", EvalText(L"caught"));
    // Uncaught, it reaches the host as an uncaught exception.
    page_->ExecuteJavaScript(L"native.fail();", L"x.js", 1);
    // Exactly one error: the exception the page's script caught during loading was not reported.
    ASSERT_EQ(1u, host_.errors.size());
    EXPECT_EQ(L"Error: native failure \u00e9", host_.errors[0].message);
}

TEST_F(CefV8Test, ExecuteFunctionWithContextAndNullReceiverSeesTheGlobal) {
    Open(
        "<body><script>var marker = 'global';"
        "var Bridge = { marker: 'bridge', callbackSuccess: function (key, data) {"
        "  return this.marker + ':' + key + ':' + data; } };</script></body>");
    CefRefPtr<CefV8Context> context = contexts_.back();
    CefRefPtr<CefV8Value> bridge = context->GetGlobal()->GetValue("Bridge");
    CefRefPtr<CefV8Value> callback = bridge->GetValue("callbackSuccess");
    ASSERT_TRUE(callback->IsFunction());
    // Strings can be made without entering a context, unlike objects and arrays.
    CefV8ValueList arguments{CefV8Value::CreateString("k1"), CefV8Value::CreateString("ok")};
    CefRefPtr<CefV8Value> result = callback->ExecuteFunctionWithContext(context, nullptr, arguments);
    ASSERT_TRUE(result);
    // With a null receiver, this is the global object, so this.marker finds the global variable.
    // The next call passes Bridge and finds its own marker.
    EXPECT_EQ("global:k1:ok", result->GetStringValue().ToString());
    result = callback->ExecuteFunctionWithContext(context, bridge, arguments);
    EXPECT_EQ("bridge:k1:ok", result->GetStringValue().ToString());

    // A function that throws gives no result and keeps the exception.
    CefRefPtr<CefV8Value> thrower = Eval(L"(function () { throw new TypeError('bad'); })");
    EXPECT_FALSE(thrower->ExecuteFunctionWithContext(context, nullptr, {}));
    ASSERT_TRUE(thrower->HasException());
    // The message here starts with "Uncaught ", while the host receives the same kind of error as
    // plain "Error: ..." text.
    EXPECT_EQ("Uncaught TypeError: bad", thrower->GetException()->GetMessage().ToString());
}

TEST_F(CefV8Test, EvaluatedProxyClassBecomesGlobal) {
    Open(
        "<body><script>var Bridge = { entry: {}, promiseEntry: {},"
        "  invokeCallExec: function (o, m, p, c, isPromise, flag) { return o + '.' + m + '(' + p + ')' + flag; } };"
        "function load(text) { return native.echo(text); }</script></body>");
    // The page evaluates generated text with eval, indirectly, at global scope.
    const std::wstring generated =
        L"function _A1_B2(){return this;};\n_A1_B2.prototype.isPromise = false;"
        L"_A1_B2.prototype.closeShop= function(param, callback){return Bridge.invokeCallExec("
        L"\"ShopObject\",\"closeShop\", param, callback, this.isPromise, true);};"
        L"var entryObj = new _A1_B2();Bridge.entry[\"ShopObject\"] = entryObj;";
    CefRefPtr<CefV8Value> global = contexts_.back()->GetGlobal();
    global->SetValue("generated", CefV8Value::CreateString(generated), V8_PROPERTY_ATTRIBUTE_NONE);
    // load sends the text through native.echo first, so eval receives a string that came back from
    // the handler. As eval is called indirectly, the declarations in the text become globals,
    // which the checks below look up.
    page_->ExecuteJavaScript(L"(0, eval)(load(generated));", L"", 0);
    EXPECT_TRUE(global->GetValue("_A1_B2")->IsFunction());
    EXPECT_TRUE(global->GetValue("entryObj")->IsObject());
    // The method passes "ShopObject", "closeShop", 'x', an undefined callback, false and true;
    // invokeCallExec joins the first three and appends the last, giving
    // ShopObject.closeShop(x)true.
    EXPECT_EQ(L"ShopObject.closeShop(x)true", EvalText(L"Bridge.entry.ShopObject.closeShop('x')"));
}

TEST_F(CefV8Test, PropertiesKeepTheirAttributes) {
    Open("<body></body>");
    CefRefPtr<CefV8Context> context = contexts_.back();
    CefRefPtr<CefV8Value> navigator = context->GetGlobal()->GetValue("navigator");
    ASSERT_TRUE(navigator->IsObject());
    CefRefPtr<CefV8Value> agent = navigator->GetValue("userAgent");
    ASSERT_TRUE(agent->IsString());
    // Overwrites a property the engine itself provides. The page must see the new value, while
    // DONTENUM keeps the name out of Object.keys.
    EXPECT_TRUE(navigator->SetValue("userAgent",
                                    CefV8Value::CreateString(agent->GetStringValue().ToWString() + L" Mark"),
                                    V8_PROPERTY_ATTRIBUTE_DONTENUM));
    EXPECT_EQ(L"Mozilla/5.0 Mark", EvalText(L"navigator.userAgent"));
    EXPECT_EQ(L"false", EvalText(L"String(Object.keys(navigator).indexOf('userAgent') >= 0)"));

    CefRefPtr<CefV8Value> fixed = CefV8Value::CreateObject(nullptr);
    EXPECT_FALSE(fixed);  // outside of any context nothing can be made
    // Must be matched by the Exit below, or the last check of this test would still find a current
    // context.
    context->Enter();
    fixed = CefV8Value::CreateObject(nullptr);
    ASSERT_TRUE(fixed);
    fixed->SetValue("ro", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY);
    fixed->SetValue("plain", CefV8Value::CreateDouble(2.5), V8_PROPERTY_ATTRIBUTE_NONE);
    // The array starts with length 0 and grows to 2 through the indexed writes.
    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(0);
    list->SetValue(0, CefV8Value::CreateBool(true));
    list->SetValue(1, CefV8Value::CreateNull());
    context->Exit();
    // Objects made while the context was entered stay usable after Exit; entering matters for
    // making them, not for storing or reading them.
    context->GetGlobal()->SetValue("fixed", fixed, V8_PROPERTY_ATTRIBUTE_NONE);
    context->GetGlobal()->SetValue("list", list, V8_PROPERTY_ATTRIBUTE_NONE);
    // In non-strict code a write to a read-only property is ignored silently, so the second half
    // of the comma expression still reads 1.
    EXPECT_EQ(1, Eval(L"fixed.ro = 5, fixed.ro")->GetIntValue());
    EXPECT_EQ(2.5, Eval(L"fixed.plain")->GetDoubleValue());
    EXPECT_EQ(2, list->GetArrayLength());
    EXPECT_TRUE(list->GetValue(0)->GetBoolValue());
    EXPECT_TRUE(list->GetValue(1)->IsNull());
    std::vector<CefString> keys;
    ASSERT_TRUE(fixed->GetKeys(keys));
    // Read-only does not hide a property: both "ro" and "plain" are listed.
    EXPECT_EQ(2u, keys.size());
    EXPECT_TRUE(fixed->HasValue("ro"));
    EXPECT_TRUE(fixed->DeleteValue("plain"));
    EXPECT_FALSE(fixed->HasValue("plain"));
    EXPECT_FALSE(CefV8Context::InContext());
}

TEST_F(CefV8Test, VisitDomReturnsSelectionMarkupAndText) {
    Open(
        "<body><div id=\"a\" title=\"x &quot;y&quot; &amp; z\">\xC3\xA4 &lt;1&gt; <b>\xE4\xB8\xAD\xE6\x96\x87</b>"
        "<br>line</div></body>");
    CefRefPtr<RecordingVisitor> visitor = new RecordingVisitor(L"a");
    VisitDOM(*page_, visitor.get());
    ASSERT_TRUE(visitor->visited);
    EXPECT_FALSE(visitor->hasSelection);
    EXPECT_EQ(L"", visitor->selectionText);
    ASSERT_TRUE(visitor->found);
    EXPECT_EQ(L"DIV", visitor->tag);
    // The markup is escaped again when written out, so the quotes in the title and the angle
    // brackets in the text return as entities, and br gets no closing tag.
    EXPECT_EQ(
        "<div id=\"a\" title=\"x &quot;y&quot; &amp; z\">\xC3\xA4 &lt;1&gt; "
        "<b>\xE4\xB8\xAD\xE6\x96\x87</b><br>line</div>",
        visitor->markup);
    // The text form has the entities decoded and the tags dropped, with br turned into a newline.
    EXPECT_EQ("\xC3\xA4 <1> \xE4\xB8\xAD\xE6\x96\x87\nline", visitor->innerText);

    // Selects the contents of the div and not the div itself, which is why the selection's markup
    // below lacks the outer tag.
    page_->ExecuteJavaScript(L"getSelection().selectAllChildren(document.getElementById('a'));", L"", 0);
    // An id that does not exist shows that the selection is reported even when the element lookup
    // fails.
    visitor = new RecordingVisitor(L"missing");
    VisitDOM(*page_, visitor.get());
    EXPECT_TRUE(visitor->hasSelection);
    EXPECT_EQ(L"\u00e4 &lt;1&gt; <b>\u4e2d\u6587</b><br>line", visitor->selectionMarkup);
    EXPECT_EQ(L"\u00e4 <1> \u4e2d\u6587\nline", visitor->selectionText);
    EXPECT_FALSE(visitor->found);
}

TEST_F(CefV8Test, ReloadGivesANewContextAndReleasesTheOldHandlers) {
    Open("<body><script>var first = native.answer();</script></body>");
    CefRefPtr<CefV8Context> old = contexts_.back();
    CefRefPtr<CefV8Value> oldGlobal = old->GetGlobal();
    CefRefPtr<CefV8Value> oldFunction = oldGlobal->GetValue("native")->GetValue("answer");
    handler_ = nullptr;  // only the context holds the handler now
    // The functions in the page keep the handler alive by themselves, so the count can rise only
    // once the old context is gone.
    EXPECT_EQ(0, handlersDestroyed_);

    bool validWhenReleased = false;
    host_.onContextReleased = [&](Page& page) { validWhenReleased = GetV8Context(page, nullptr, nullptr)->IsValid(); };
    Open("<body><script>var second = native.answer();</script></body>");  // replaces the old page
    // The release hook runs while the context still works; only afterwards do the handles kept
    // above turn invalid.
    EXPECT_TRUE(validWhenReleased);
    EXPECT_EQ(1, host_.contextsReleased);
    // One and not two: the handler of the new context is alive and must not be counted.
    EXPECT_EQ(1, handlersDestroyed_);
    EXPECT_FALSE(old->IsValid());
    EXPECT_FALSE(oldGlobal->IsValid());
    // A function kept past its context can still be called without harm to the test: it gives no
    // result.
    EXPECT_FALSE(oldFunction->ExecuteFunction(nullptr, {}));
    EXPECT_FALSE(old->IsSame(contexts_.back()));
    EXPECT_TRUE(contexts_.back()->IsSame(GetV8Context(*page_, nullptr, nullptr)));
    EXPECT_EQ(42, Eval(L"second")->GetIntValue());
    // typeof does not throw for an undeclared name, so this shows that globals of the first page
    // did not carry over.
    EXPECT_TRUE(Eval(L"typeof first === 'undefined'")->GetBoolValue());
}

TEST_F(CefV8Test, CurrentContextInsideHandlerAndReentrantScript) {
    Open("<body><script>var log = []; native.run('log.push(\"inner\")'); log.push('outer');</script></body>");
    // The order proves that the nested script ran to its end inside native.run, before the calling
    // script's next statement.
    EXPECT_EQ(L"inner,outer", EvalText(L"log.join()"));
    // Once loading is over nothing is current, so the nested entries were all undone.
    EXPECT_EQ(nullptr, CefV8Context::GetCurrentContext().get());
}

}  // namespace
}  // namespace cef_engine
