// Page tests: scripts, the window API, events from input, painting.
#include <gtest/gtest.h>

#include <memory>

#include "FakePageHost.h"
#include "PageEngine.h"

namespace cef_engine {
namespace {

// Drives a Page through its public calls and judges it by what reaches the fake host: console
// lines, errors, fetches, popups, navigations, cursors and repaint requests. A test opens an HTML
// string at kUrl, then runs script, sends input or paints into a pixel buffer. Script results
// travel as text through console.log, so the host's console list is shared state that helpers and
// tests clear between measurements. Work the page defers, such as timers and the sources of
// inserted scripts, waits until the test calls RunTasks on the host.
const char kUrl[] = "http://shop.test/app/index.html";

class PageScriptTest : public ::testing::Test {
protected:
    // Comes before Run and Eval, which use page_ without a check. Resources must be in host_
    // before this call, because Load fetches and runs the document's scripts and fires the load
    // event before it returns.
    Page& Open(const std::string& html) {
        PageSettings settings;
        settings.userAgent = L"Mozilla/5.0 Test";
        page_ = Page::Create(host_, kUrl, html, settings);
        page_->Load();
        return *page_;
    }
    // Runs script and returns what it logged.
    std::vector<std::wstring> Run(const std::wstring& code) {
        // Drops earlier output, so the returned lines belong to this script alone.
        host_.console.clear();
        page_->ExecuteJavaScript(code, L"test.js", 1);
        return host_.console;
    }
    // Returns the last line logged, so values arrive in string form. An expression that throws
    // logs nothing and gives <nothing>, which keeps it apart from an empty string. A comma
    // expression needs its own parentheses, or console.log would take it as two arguments.
    std::wstring Eval(const std::wstring& expression) {
        auto logged = Run(L"console.log(" + expression + L");");
        return logged.empty() ? L"<nothing>" : logged.back();
    }

    // Declared before page_ and therefore destroyed after it, so the host outlives the page that
    // was created with it.
    FakePageHost host_;
    std::unique_ptr<Page> page_;
};

TEST_F(PageScriptTest, ScriptsRunInDocumentOrderWithSources) {
    // A relative src resolves against the page's directory, /app/, and one with a leading slash
    // against the root of the host.
    host_.resources["http://shop.test/app/js/b.js"] = "order.push('b');";
    host_.resources["http://shop.test/c.js"] = "order.push('c');";
    Open(
        "<html><head><script>var order = ['a'];</script><script src=\"js/b.js\"></script></head><body>"
        "<script src=\"/c.js\"></script><script type=\"text/template\">order.push('x')</script>"
        "<script src=\"missing.js\"></script><script>order.push('d');</script>"
        "<script>window.addEventListener('load', function () { order.push('load'); });"
        "document.addEventListener('DOMContentLoaded', function () { order.push('ready'); });</script>"
        "</body></html>");
    EXPECT_EQ(L"a,b,c,d,ready,load", Eval(L"order.join()"));
    // The three are b.js, c.js and missing.js: a source that cannot be loaded is still requested,
    // and the scripts after it still run.
    EXPECT_EQ(3u, host_.fetched.size());
    EXPECT_EQ(1, host_.contextsCreated);
}

// An inserted inline script runs inside appendChild, hence before 'after'. One with a src waits in
// the host's queue, and its load listener runs after its code. A script that arrives through
// innerHTML does not run at all.
TEST_F(PageScriptTest, InsertedScriptsRunLikeInABrowser) {
    host_.resources["http://shop.test/app/late.js"] = "order.push('src');";
    // The closing script tag within the string is split in two, because the HTML parser would
    // otherwise end the outer script there.
    Open(
        "<body><div id=box></div><script>var order = [];"
        "var inline = document.createElement('script'); "
        "inline.appendChild(document.createTextNode(\"order.push('inline')\"));"
        "document.body.appendChild(inline);"
        "document.getElementById('box').innerHTML = \"<script>order.push('never')</\" + \"script>\";"
        "var late = document.createElement('script'); late.setAttribute('src', 'late.js');"
        "late.addEventListener('load', function () { order.push('loaded'); });"
        "document.body.appendChild(late); order.push('after');</script></body>");
    EXPECT_EQ(L"inline,after", Eval(L"order.join()"));
    host_.RunTasks();
    EXPECT_EQ(L"inline,after,src,loaded", Eval(L"order.join()"));
}

TEST_F(PageScriptTest, WindowApi) {
    // Strict mode must not hide top-level declarations: a later script still has to see
    // strictGlobal and strictFunction as globals.
    Open(
        "<body><div id=box>a &amp; <b>b</b></div>"
        "<script>'use strict'; var strictGlobal = 1; function strictFunction() {}</script></body>");
    struct Case {
        const wchar_t* expression;
        const wchar_t* expected;
    };
    // The rows share one page and run in order. The third overwrites navigator.userAgent, so the
    // row that expects the configured value has to stay before it.
    const Case cases[] = {
        {L"window === this && window.window === window", L"true"},
        {L"navigator.userAgent", L"Mozilla/5.0 Test"},
        {L"(navigator.userAgent = 'X', navigator.userAgent)", L"X"},
        {L"document.getElementById('box').innerHTML", L"a &amp; <b>b</b>"},
        {L"document.getElementById('box').innerText", L"a & b"},
        {L"document.getElementById('nothing')", L"null"},
        {L"document.getElementById('box') === document.getElementById('box')", L"true"},
        {L"document.body.firstChild.tagName", L"DIV"},
        {L"location.href", L"http://shop.test/app/index.html"},
        {L"typeof setTimeout + typeof getSelection + typeof window.open", L"functionfunctionfunction"},
        {L"(eval('var evalGlobal = 7'), window.evalGlobal)", L"7"},
        {L"typeof strictGlobal + typeof strictFunction", L"numberfunction"},
        {L"'\\ud83d\\ude00'.length + ':' + '\\u4e2d\\u6587'", L"2:\u4e2d\u6587"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.expression)) << c.expression;
}

TEST_F(PageScriptTest, SelectorQueries) {
    Open("<body><div id=a class=\"x y\"><p class=x>1</p><span data-k=v>2</span></div><p class=y>3</p></body>");
    struct Case {
        const wchar_t* expression;
        const wchar_t* expected;
    };
    // 'div .x' finds only the p, as the div with class x has no div above it, while '.x, span'
    // finds the div, the p and the span. A class list of 'x y' asks for both classes on one
    // element. The 'a > b' row expects a SyntaxError, not null.
    const Case cases[] = {
        {L"document.querySelector('#a').id", L"a"},
        {L"document.querySelectorAll('p').length", L"2"},
        {L"document.querySelectorAll('div .x').length", L"1"},
        {L"document.querySelectorAll('.x, span').length", L"3"},
        {L"document.querySelector('[data-k=v]').innerText", L"2"},
        {L"document.querySelector('p.y').innerText", L"3"},
        {L"document.getElementById('a').querySelectorAll('.y').length", L"0"},
        {L"document.getElementsByClassName('x y').length", L"1"},
        {L"document.querySelector('.none')", L"null"},
        {L"(function () { try { document.querySelector('a > b'); return 'no'; } catch (e) { return e.name; } })()",
         L"SyntaxError"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.expression)) << c.expression;
}

TEST_F(PageScriptTest, SettersChangeTheDocument) {
    Open("<body><div id=box></div></body>");
    Run(L"var box = document.getElementById('box');"
        L"box.innerHTML = '<i id=\"inner\">\\ud83d\\ude00 x</i>';"
        L"console.log(document.getElementById('inner').innerText);"
        L"box.innerText = 'a<b>';");
    ASSERT_EQ(1u, host_.console.size());
    EXPECT_EQ(L"\xD83D\xDE00 x", host_.console[0]);
    EXPECT_EQ(L"a&lt;b&gt;", Eval(L"box.innerHTML"));
    // Two setters ran, but the test leaves open whether their repaint requests are merged.
    EXPECT_GE(host_.repaints, 1);
}

TEST_F(PageScriptTest, TimersRunFromTheHostQueue) {
    Open("<body></body>");
    Run(L"var log = []; setTimeout(function (x) { log.push(x); }, 10, 'first');"
        L"var cancelled = setTimeout(function () { log.push('no'); }, 0); clearTimeout(cancelled);"
        L"setTimeout(\"log.push('text')\", 0);");
    EXPECT_EQ(L"", Eval(L"log.join()"));
    host_.RunTasks();
    // The 10 ms timer comes before the 0 ms one: RunTasks goes by the order of posting here, not
    // by delay.
    EXPECT_EQ(L"first,text", Eval(L"log.join()"));
    // A timer of a closed page does nothing.
    Run(L"setTimeout(function () { console.log('late'); }, 0);");
    // The timer is already queued when the page closes, and the Page object still exists while
    // RunTasks reaches it.
    page_->Close();
    host_.console.clear();
    host_.RunTasks();
    EXPECT_TRUE(host_.console.empty());
}

TEST_F(PageScriptTest, OpenNavigateAndErrors) {
    Open("<body></body>");
    Run(L"window.open('pop.html', 'w'); location.href = '../other.html';");
    ASSERT_EQ(1u, host_.popups.size());
    EXPECT_EQ("http://shop.test/app/pop.html", host_.popups[0].first);
    EXPECT_EQ(L"w", host_.popups[0].second);
    ASSERT_EQ(1u, host_.navigations.size());
    EXPECT_EQ("http://shop.test/other.html", host_.navigations[0]);

    page_->ExecuteJavaScript(L"\n\nthrow new Error('boom');", L"http://shop.test/e.js", 10);
    ASSERT_EQ(1u, host_.errors.size());
    EXPECT_EQ(L"Error: boom", host_.errors[0].message);
    EXPECT_EQ(L"http://shop.test/e.js", host_.errors[0].sourceUrl);
    EXPECT_EQ(12, host_.errors[0].line);
}

TEST_F(PageScriptTest, SelectionFromScriptAndSelectAll) {
    Open("<body><p id=p>hello <b>world</b></p></body>");
    EXPECT_EQ(L"0", Eval(L"getSelection().rangeCount"));
    Run(L"getSelection().selectAllChildren(document.getElementById('p'));");
    EXPECT_EQ(L"hello world", Eval(L"getSelection().toString()"));
    Run(L"getSelection().removeAllRanges();");
    EXPECT_EQ(L"", Eval(L"getSelection().toString()"));
    // The host's command and the script's getSelection work on the same selection.
    page_->SelectAll();
    EXPECT_EQ(L"hello world", Eval(L"getSelection().toString()"));
}

// The red box covers x 10 to 39 and y 20 to 59. The inner box is placed relative to its parent, so
// it starts at 100 + 5 = 105 on both axes. The outer box has no background and shows the body's
// blue.
const char kBoxesPage[] =
    "<body style=\"background-color: #0000ff\">"
    "<div id=red style=\"position:absolute; left:10px; top:20px; width:30px; height:40px; background-color:red;"
    " cursor:pointer\" onclick=\"console.log('attribute ' + event.clientX + ',' + event.clientY)\"></div>"
    "<div id=outer style=\"position:absolute; left:100px; top:100px; width:50px; height:50px\">"
    "<div id=inner style=\"position:absolute; left:5px; top:5px; width:10px; height:10px; background:#00ff00\">"
    "</div></div>"
    "<script>document.getElementById('inner').addEventListener('click', function (e) {"
    " console.log('inner ' + e.target.id + ' ' + e.button); });"
    "document.body.addEventListener('click', function (e) { console.log('bubbled ' + e.target.id); });"
    "document.addEventListener('keypress', function (e) { console.log('key ' + e.key); });"
    "</script></body>";

// Rows follow each other without padding: at width 200, point (10, 20) is index 4010. Coordinates
// are not checked, so callers stay within the buffer.
uint32_t PixelAt(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return pixels[static_cast<size_t>(y) * width + x];
}

TEST_F(PageScriptTest, PaintsBoxesExactlyWhereTheyAre) {
    Open(kBoxesPage);
    const int width = 200, height = 160;
    std::vector<uint32_t> pixels(width * height);
    std::vector<PageRect> dirty;
    page_->Paint(pixels.data(), width, height, dirty);
    ASSERT_EQ(1u, dirty.size());
    EXPECT_EQ(width, dirty[0].width);
    EXPECT_EQ(height, dirty[0].height);
    // Pixels are 0xAARRGGBB with full alpha.
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t expected = blue;
            if (x >= 10 && x < 40 && y >= 20 && y < 60) expected = red;
            if (x >= 105 && x < 115 && y >= 105 && y < 115) expected = green;
            ASSERT_EQ(expected, PixelAt(pixels, width, x, y)) << x << "," << y;
        }
    }
    // Nothing changed: no dirty area. Moving the box: the old and new places only.
    page_->Paint(pixels.data(), width, height, dirty);
    // The same vector still held the first paint's rectangle, so this also requires Paint to
    // replace the list, not append to it.
    EXPECT_TRUE(dirty.empty());
    int repaints = host_.repaints;
    page_->ExecuteJavaScript(L"document.getElementById('red').style.left = '50px';", L"", 0);
    EXPECT_EQ(repaints + 1, host_.repaints);
    page_->Paint(pixels.data(), width, height, dirty);
    ASSERT_EQ(1u, dirty.size());
    // Old columns 10 to 39 and new columns 50 to 79 give one rectangle from 10 to 79, 70 wide,
    // with the gap between them included.
    EXPECT_EQ(10, dirty[0].x);
    EXPECT_EQ(20, dirty[0].y);
    EXPECT_EQ(70, dirty[0].width);
    EXPECT_EQ(40, dirty[0].height);
    EXPECT_EQ(red, PixelAt(pixels, width, 50, 20));
    EXPECT_EQ(blue, PixelAt(pixels, width, 10, 20));
}

TEST_F(PageScriptTest, PaintsTheTextOfBoxesInsideThemInTheirColour) {
    // A white box with red text, and a box on top of its lower half that covers the text there.
    Open(
        "<body style=\"background-color:#0000ff\">"
        "<div style=\"position:absolute; left:10px; top:10px; width:150px; height:60px; background-color:#ffffff;"
        " color:#ff0000\"><h1>MMMM</h1><p>WWWW <b>WWWW</b></p>"
        "<div style=\"position:absolute; left:0px; top:40px; width:150px; height:20px; background-color:#00ff00\">"
        "</div></div><p style=\"color:#ffffff\">flow text is not painted</p></body>");
    const int width = 200, height = 100;
    std::vector<uint32_t> pixels(width * height);
    std::vector<PageRect> dirty;
    page_->Paint(pixels.data(), width, height, dirty);
    int texty = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = PixelAt(pixels, width, x, y);
            ASSERT_EQ(0xFF000000u, pixel & 0xFF000000u) << x << "," << y;  // opaque everywhere
            const bool inBox = x >= 10 && x < 160 && y >= 10 && y < 70;
            // The covering box sits 40 below the top of its parent at 10, so it starts at y = 50
            // and ends with the parent at 70.
            const bool onTop = inBox && y >= 50;
            if (!inBox) {
                ASSERT_EQ(0xFF0000FFu, pixel) << x << "," << y;  // nothing outside the box, flow text included
            } else if (onTop) {
                ASSERT_EQ(0xFF00FF00u, pixel) << x << "," << y;
            } else if (pixel != 0xFFFFFFFFu) {
                // Text pixels: red over white, so green and blue fall together and red stays.
                ASSERT_EQ((pixel >> 16) & 0xFF, 0xFFu) << x << "," << y;
                ASSERT_EQ((pixel >> 8) & 0xFF, pixel & 0xFF) << x << "," << y;
                ++texty;
            }
        }
    }
    // Without this count, a box left plain white would pass every check in the loop.
    EXPECT_GT(texty, 100);
}

TEST_F(PageScriptTest, InputReachesTheElementUnderThePoint) {
    Open(kBoxesPage);
    struct Case {
        int x, y;
        PageMouseButton button;
        std::vector<std::wstring> logged;
    };
    // The element's own handler logs before the body's listener. Point (190, 150) hits no box, so
    // the target has an empty id and the line ends after the space. The middle button makes no
    // click.
    const Case cases[] = {
        {15, 25, PageMouseButton::Left, {L"attribute 15,25", L"bubbled red"}},
        {107, 108, PageMouseButton::Left, {L"inner inner 0", L"bubbled inner"}},
        {190, 150, PageMouseButton::Left, {L"bubbled "}},
        {15, 25, PageMouseButton::Middle, {}},
    };
    for (const Case& c : cases) {
        host_.console.clear();
        PageMouseEvent event;
        event.x = c.x;
        event.y = c.y;
        // The third argument is false for the press and true for the release; a click needs both.
        page_->SendMouseClickEvent(event, c.button, false, 1);
        page_->SendMouseClickEvent(event, c.button, true, 1);
        EXPECT_EQ(c.logged, host_.console) << c.x << "," << c.y;
    }
    // Pressed on one element, released on another: no click.
    host_.console.clear();
    PageMouseEvent down, up;
    down.x = 15;
    down.y = 25;
    up.x = 190;
    up.y = 150;
    page_->SendMouseClickEvent(down, PageMouseButton::Left, false, 1);
    page_->SendMouseClickEvent(up, PageMouseButton::Left, true, 1);
    EXPECT_TRUE(host_.console.empty());

    // The cursor follows the element's style, once per change.
    PageMouseEvent move;
    move.x = 15;
    move.y = 25;
    page_->SendMouseMoveEvent(move, false);
    move.x = 16;
    page_->SendMouseMoveEvent(move, false);
    move.x = 190;
    page_->SendMouseMoveEvent(move, false);
    // Three moves give two reports, as the second stays inside the red box. The extra parentheses
    // keep the macro from splitting the list at its comma.
    EXPECT_EQ((std::vector<std::string>{"pointer", "default"}), host_.cursors);

    // A character event carries the typed character in its Windows key code.
    host_.console.clear();
    PageKeyEvent key;
    key.type = PageKeyEventType::Char;
    key.windowsKeyCode = 0x4E2D;
    page_->SendKeyEvent(key);
    EXPECT_EQ((std::vector<std::wstring>{L"key \u4e2d"}), host_.console);
}

TEST_F(PageScriptTest, BodyAttributesOfWindowEventsRunOnce) {
    Open("<body onload=\"console.log('loaded')\" onclick=\"console.log('body click')\"></body>");
    // An onload on body serves as the window's load handler; exactly one line shows that it is not
    // run for both.
    EXPECT_EQ((std::vector<std::wstring>{L"loaded"}), host_.console);
    host_.console.clear();
    PageMouseEvent event;
    event.x = 5;
    event.y = 5;
    page_->SendMouseClickEvent(event, PageMouseButton::Left, false, 1);
    page_->SendMouseClickEvent(event, PageMouseButton::Left, true, 1);
    EXPECT_EQ((std::vector<std::wstring>{L"body click"}), host_.console);
}

TEST_F(PageScriptTest, CloseReleasesTheContextOnce) {
    Open("<body></body>");
    page_->Close();
    page_->Close();
    // Destroying a page that is already closed must not release the context again.
    page_.reset();
    EXPECT_EQ(1, host_.contextsCreated);
    EXPECT_EQ(1, host_.contextsReleased);
}

}  // namespace
}  // namespace cef_engine
