// The frames of a page reaching each other's windows (parent, top, frames, frameElement, contentWindow)
// under the same-origin rule or universal access, and the entered and current context of a native
// function that another frame's script calls.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CefPageBinding.h"
#include "FakePageHost.h"
#include "PageUrl.h"

namespace cef_engine {
namespace {

// The host of one frame's page: its place in the frame tree and the browser's web security. Owned by its
// FrameTree, on the test's thread.
class FrameHost : public FakePageHost {
public:
    Page* ParentPage() override { return parent; }
    uint32_t FrameElementId() override { return element; }
    Page* ChildPage(uint32_t id) override {
        auto it = children.find(id);
        return it == children.end() ? nullptr : it->second;
    }
    bool WebSecurity() override { return webSecurity; }

    Page* parent = nullptr;
    uint32_t element = 0;
    std::map<uint32_t, Page*> children;
    bool webSecurity = true;
};

// A page and the frames of its <iframe> elements, loaded the way the render process loads them: the main
// document first, then each frame's document from its src (html by URL; a src without html stays empty).
// Owned by the test, on its thread.
class FrameTree {
public:
    FrameTree(bool webSecurity, const std::map<std::string, std::string>& html)
        : webSecurity_(webSecurity), html_(html) {}
    ~FrameTree() {
        // Inner frames go first, as their documents go before their parent's.
        for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) (*it)->Close();
    }

    Page& Load(const std::string& url, Page* parent = nullptr, uint32_t element = 0) {
        hosts_.emplace_back(new FrameHost);
        FrameHost& host = *hosts_.back();
        host.parent = parent;
        host.element = element;
        host.webSecurity = webSecurity_;
        host.onContextCreated = [this](Page& page) {
            if (onContextCreated) onContextCreated(page);
        };
        pages_.push_back(Page::Create(host, url, html_[url], PageSettings{L"Mozilla/5.0"}));
        Page& page = *pages_.back();
        page.Load();
        for (const PageFrameElement& frame : page.FrameElements()) {
            if (html_.count(frame.src) == 0) continue;
            host.children[frame.element] = &Load(frame.src, &page, frame.element);
        }
        return page;
    }

    // Runs code in page's context and gives its value as text (an exception as "throws <name>").
    std::wstring Eval(Page& page, const std::wstring& code) {
        CefRefPtr<CefV8Context> context = GetV8Context(page, nullptr, nullptr);
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        if (!context || !context->Eval(code, value, exception)) return L"error";
        return value && value->IsString() ? value->GetStringValue().ToWString() : L"<not a string>";
    }

    // A frame's page by its position in load order (0 is the main page).
    Page& page(size_t i) { return *pages_.at(i); }
    FrameHost& host(size_t i) { return *hosts_.at(i); }

    std::function<void(Page&)> onContextCreated;

private:
    bool webSecurity_;
    std::map<std::string, std::string> html_;
    std::vector<std::unique_ptr<FrameHost>> hosts_;
    std::vector<std::unique_ptr<Page>> pages_;
};

// Script helper of the tests: what an expression gives, or the name of what it throws.
const wchar_t kTry[] =
    L"function attempt(f) { try { var v = f(); return v === null ? 'null' : typeof v === 'object' ? 'object' : "
    L"String(v); } catch (e) { return 'throws ' + e.name + (e instanceof DOMException ? ' ' + e.code : ''); } }";

// The script that gives what expression evaluates to, through attempt.
std::wstring Attempt(const std::wstring& expression) { return L"attempt(function () { return " + expression + L"; })"; }

std::string Doc(const std::string& mark, const std::string& rest = std::string()) {
    return "<body><script>var mark = '" + mark + "'; function whose(x) { return mark + ':' + x; }</script>" + rest +
           "</body>";
}

struct AccessCase {
    const char* name;
    bool webSecurity;
    const char* frameUrl;
    bool reachable;
};

TEST(Frames, WindowsOfOtherFramesFollowTheSameOriginRuleUnlessWebSecurityIsOff) {
    const AccessCase cases[] = {
        {"same origin, web security on", true, "http://shop.test/pay.html", true},
        {"same origin, web security off", false, "http://shop.test/pay.html", true},
        {"cross origin, web security on", true, "http://ads.test/ad.html", false},
        {"cross origin, web security off", false, "http://ads.test/ad.html", true},
        {"other port, web security on", true, "http://shop.test:8080/pay.html", false},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTree tree(c.webSecurity, {{"http://shop.test/index.html",
                                        Doc("main", "<iframe id=f src='" + std::string(c.frameUrl) + "'></iframe>")},
                                       {c.frameUrl, Doc("frame")}});
        Page& main = tree.Load("http://shop.test/index.html");
        Page& frame = tree.page(1);
        for (Page* p : {&main, &frame}) tree.Eval(*p, kTry);
        const std::wstring allowed = c.reachable ? L"" : L"throws SecurityError 18";

        // Reading a variable, calling a function and the document of the other frame, both ways.
        const struct {
            cef_engine::Page* page;
            const wchar_t* expression;
            const wchar_t* value;
        } reads[] = {
            {&frame, L"parent.mark", L"main"},
            {&frame, L"top.whose('x')", L"main:x"},
            {&frame, L"parent.document", L"object"},
            {&main, L"frames[0].whose('y')", L"frame:y"},
            {&main, L"document.getElementById('f').contentWindow.mark", L"frame"},
            {&frame, L"(parent.written = 1)", L"1"},
        };
        for (const auto& r : reads) {
            EXPECT_EQ(c.reachable ? r.value : allowed, tree.Eval(*r.page, Attempt(r.expression))) << r.expression;
        }

        // What every frame may use of any other: its relations.
        const struct {
            cef_engine::Page* page;
            const wchar_t* expression;
        } relations[] = {
            {&frame, L"parent === top && top === top.top"},
            {&frame, L"parent.frames[0] === window && parent.parent === parent"},
            {&frame, L"parent.length === 1 && parent.closed === false"},
            {&main, L"frames[0] === window[0] && frames[1] === undefined"},
            {&main, L"document.getElementById('f').contentWindow === frames[0]"},
            {&main, L"frames[0].parent === window && frames[0].top === window"},
        };
        for (const auto& r : relations) EXPECT_EQ(L"true", tree.Eval(*r.page, Attempt(r.expression))) << r.expression;

        // frameElement: the <iframe> element where the parent may be reached, null otherwise.
        EXPECT_EQ(c.reachable ? L"IFRAME f" : L"null", tree.Eval(frame,
                                                                 L"attempt(function () { var e = frameElement; "
                                                                 L"return e ? e.tagName + ' ' + e.id : null; })"));

        // Setting the other frame's location navigates it, relative to the document of the script.
        EXPECT_EQ(L"true", tree.Eval(frame, L"attempt(function () { parent.location = 'next.html'; return true; })"));
        ASSERT_EQ(1u, tree.host(0).navigations.size());
        EXPECT_EQ(ResolveUrl(c.frameUrl, "next.html"), tree.host(0).navigations[0]);
        EXPECT_TRUE(tree.host(0).errors.empty());
        EXPECT_TRUE(tree.host(1).errors.empty());
    }
}

TEST(Frames, MainFrameAndNestedFramesSeeTheirRelations) {
    FrameTree tree(true, {{"http://shop.test/index.html", Doc("main", "<iframe src='mid.html'></iframe>")},
                          {"http://shop.test/mid.html", Doc("mid", "<p></p><iframe src='inner.html'></iframe>")},
                          {"http://shop.test/inner.html", Doc("inner")}});
    Page& main = tree.Load("http://shop.test/index.html");
    Page& inner = tree.page(2);
    EXPECT_EQ(L"true", tree.Eval(main, L"String(window.parent === window && top === window && frameElement === null)"));
    EXPECT_EQ(L"main mid inner", tree.Eval(inner, L"top.mark + ' ' + parent.mark + ' ' + mark"));
    EXPECT_EQ(L"inner", tree.Eval(main, L"frames[0].frames[0].mark"));
    EXPECT_EQ(L"1 1 0", tree.Eval(main, L"length + ' ' + frames[0].length + ' ' + frames[0][0].length"));
    EXPECT_EQ(L"true", tree.Eval(inner, L"String(frameElement.ownerDocument === parent.document)"));

    // A page's own globals of those names replace parent, frames and length; top stays.
    EXPECT_EQ(L"mine 2 main", tree.Eval(inner,
                                        L"var parent = 'mine'; length = 2; top = 0; "
                                        L"parent + ' ' + length + ' ' + top.mark"));

    // An <iframe> inserted by script counts at once; it has no window until its document is loaded.
    EXPECT_EQ(L"2 null", tree.Eval(main,
                                   L"document.body.appendChild(document.createElement('iframe')); "
                                   L"length + ' ' + frames[1] + ''"));
    EXPECT_EQ(L"1 undefined", tree.Eval(main,
                                        L"document.body.removeChild(document.getElementsByTagName('iframe')[1]); "
                                        L"length + ' ' + window[1]"));
}

// A native function of one frame's window, called by another frame's script: it runs with its own frame's
// context as the current context, and the caller's as the entered one. Reference-counted; called on the test's
// thread.
class ContextProbe : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override {
        current.push_back(CefV8Context::GetCurrentContext());
        entered.push_back(CefV8Context::GetEnteredContext());
        if (name == "call" && !arguments.empty()) {
            // Script of the function's own context, run from inside the call.
            CefRefPtr<CefV8Value> result = arguments[0]->ExecuteFunction(nullptr, {});
            retval = result ? result : CefV8Value::CreateNull();
            return true;
        }
        retval = CefV8Value::CreateString(name);
        return true;
    }
    std::vector<CefRefPtr<CefV8Context>> current, entered;

private:
    IMPLEMENT_REFCOUNTING(ContextProbe);
};

TEST(Frames, HandlerCalledFromAnotherFrameRunsInItsOwnContextEnteredFromTheCaller) {
    CefRefPtr<ContextProbe> probe = new ContextProbe;
    FrameTree tree(false,
                   {{"http://shop.test/index.html", Doc("main", "<iframe src='http://ads.test/ad.html'></iframe>")},
                    {"http://ads.test/ad.html", Doc("ad")}});
    // Like the render side's bridge: installed on the main frame's window only.
    tree.onContextCreated = [&](cef_engine::Page& page) {
        if (page.GetUrl() != "http://shop.test/index.html") return;
        CefRefPtr<CefV8Value> bridge = CefV8Value::CreateObject(nullptr);
        for (const char* name : {"probe", "call"})
            bridge->SetValue(name, CefV8Value::CreateFunction(name, probe.get()), V8_PROPERTY_ATTRIBUTE_NONE);
        CefV8Context::GetCurrentContext()->GetGlobal()->SetValue("bridge", bridge, V8_PROPERTY_ATTRIBUTE_NONE);
    };
    Page& main = tree.Load("http://shop.test/index.html");
    Page& ad = tree.page(1);
    CefRefPtr<CefV8Context> mainContext = GetV8Context(main, nullptr, nullptr);
    CefRefPtr<CefV8Context> adContext = GetV8Context(ad, nullptr, nullptr);

    EXPECT_EQ(L"probe", tree.Eval(main, L"bridge.probe()"));
    EXPECT_EQ(L"probe", tree.Eval(ad, L"top.bridge.probe()"));
    // Through a function of the main frame that the frame's script calls: still entered from the frame.
    tree.Eval(main, L"function viaMain() { return bridge.probe(); }");
    EXPECT_EQ(L"probe", tree.Eval(ad, L"parent.viaMain()"));
    // The handler runs a function of the calling frame: inside it the frame's context is current again.
    EXPECT_EQ(L"ad", tree.Eval(ad, L"parent.bridge.call(function () { return mark; })"));
    ASSERT_EQ(4u, probe->current.size());
    const struct {
        CefRefPtr<CefV8Context> current, entered;
    } expected[] = {
        {mainContext, mainContext}, {mainContext, adContext}, {mainContext, adContext}, {mainContext, adContext}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(probe->current[i] && probe->entered[i]);
        EXPECT_TRUE(probe->current[i]->IsSame(expected[i].current));
        EXPECT_TRUE(probe->entered[i]->IsSame(expected[i].entered));
    }
    EXPECT_EQ(nullptr, CefV8Context::GetCurrentContext().get());
    EXPECT_EQ(nullptr, CefV8Context::GetEnteredContext().get());
}

TEST(Frames, FunctionsOfAFrameThatWentDoNothing) {
    CefRefPtr<ContextProbe> probe = new ContextProbe;
    FrameTree tree(false, {{"http://shop.test/index.html", Doc("main", "<iframe src='pay.html'></iframe>")},
                           {"http://shop.test/pay.html", Doc("pay")}});
    tree.onContextCreated = [&](cef_engine::Page& page) {
        if (page.GetUrl() != "http://shop.test/pay.html") return;
        CefV8Context::GetCurrentContext()->GetGlobal()->SetValue(
            "probe", CefV8Value::CreateFunction("probe", probe.get()), V8_PROPERTY_ATTRIBUTE_NONE);
    };
    Page& main = tree.Load("http://shop.test/index.html");
    EXPECT_EQ(L"probe", tree.Eval(main,
                                  L"var kept = frames[0], probe = kept.probe, query = kept.document.getElementById; "
                                  L"probe()"));
    tree.page(1).Close();  // the frame's document goes, the main page keeps what it took
    EXPECT_EQ(L"undefined undefined", tree.Eval(main, L"probe() + ' ' + query.call(kept.document, 'x')"));
    EXPECT_EQ(1u, probe->current.size());
    EXPECT_EQ(L"main", tree.Eval(main, L"mark"));
}

TEST(Frames, OriginsOfUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://Shop.TEST/a/b?c#d", "http://shop.test"},
        {"HTTP://shop.test:80/", "http://shop.test"},
        {"https://shop.test:443/x", "https://shop.test"},
        {"http://shop.test:8080/x", "http://shop.test:8080"},
        {"http://user:pw@shop.test/x", "http://shop.test"},
        {"http://a:1\\@b:2/x", "http://a:1"},
        {"about:blank", ""},
        {"file:///C:/pages/a.html", ""},
        {"page.html", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, UrlOrigin(c.first)) << c.first;
}

}  // namespace
}  // namespace cef_engine
