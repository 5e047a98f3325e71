// Document model tests: parsing, serialisation, inner text, selection, URLs and text conversion.
#include <gtest/gtest.h>

#include "Dom.h"
#include "PagePainter.h"
#include "PageUrl.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

// Parses into a document that lives only for this call and returns the serialised children of the
// body, not the body tag itself. Converting to UTF-8 lets the tables below hold both input and
// expected output as plain byte strings.
std::string BodyMarkup(const std::string& html) {
    Document document;
    document.Parse(html);
    return Utf16ToUtf8(document.body()->InnerMarkup());
}

TEST(DomParserTest, SerialisesLikeABrowser) {
    struct Case {
        const char* html;
        const char* body;
    };
    // Some rows depend on where a token ends. In value=1/> the unquoted value runs up to the '>',
    // so the slash stays in it and comes back as "1/", while the slash after the quoted src is
    // dropped. A new li or p closes the open one, an unknown entity stays as text with its
    // ampersand escaped, and script content is neither decoded nor escaped.
    const Case cases[] = {
        {"<div id=\"a\">hello</div>", "<div id=\"a\">hello</div>"},
        {"<p>x<b>y</b></p>", "<p>x<b>y</b></p>"},
        // Attribute values escape & and ", text escapes & < >.
        {"<a title='say \"hi\" &amp; go'>1 &lt; 2 &gt; 0 &amp;</a>",
         "<a title=\"say &quot;hi&quot; &amp; go\">1 &lt; 2 &gt; 0 &amp;</a>"},
        {"<a title='<b>'>'</a>", "<a title=\"<b>\">'</a>"},
        // Void elements have no end tag, self-closing syntax is dropped.
        {"<br><input id=x value=1/><img src=\"a.png\" />", "<br><input id=\"x\" value=\"1/\"><img src=\"a.png\">"},
        {"<span>s</span><!-- note -->", "<span>s</span><!-- note -->"},
        {"&#72;&#x49;&nbsp;&copy;&unknown;", "HI&nbsp;\xC2\xA9&amp;unknown;"},
        {"<DIV CLASS=Big>x</DIV>", "<div class=\"Big\">x</div>"},
        {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"<p>one<p>two", "<p>one</p><p>two</p>"},
        {"<p>1</p><script>if (a < b && c) {}</script>", "<p>1</p><script>if (a < b && c) {}</script>"},
        {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {"<div>unclosed <span>inner", "<div>unclosed <span>inner</span></div>"},
    };
    // One side of the comparison is a std::string, so the characters are compared and not the
    // pointers. The streamed html names the row that failed.
    for (const Case& c : cases) EXPECT_EQ(c.body, BodyMarkup(c.html)) << c.html;
}

TEST(DomParserTest, BuildsHtmlHeadAndBody) {
    Document document;
    document.Parse(
        "<!DOCTYPE html><html lang=en><head><title>T &amp; U</title><script>var a;</script></head>"
        "<body bgcolor=red><p id=p>x</p></body></html>");
    // These are ASSERTs because the checks that follow dereference the nodes; a null one has to
    // end the test here.
    ASSERT_NE(nullptr, document.html());
    ASSERT_NE(nullptr, document.head());
    ASSERT_NE(nullptr, document.body());
    EXPECT_EQ(L"en", document.html()->GetAttribute(L"lang"));
    EXPECT_EQ(L"red", document.body()->GetAttribute(L"bgcolor"));
    EXPECT_EQ(1u, document.ElementsByTag(L"title").size());
    // Entities are decoded inside title, unlike in script, so &amp; arrives as a single ampersand.
    EXPECT_EQ(L"T & U", document.ElementsByTag(L"title")[0]->TextContent());
    EXPECT_EQ(document.head(), document.ElementsByTag(L"script")[0]->parent());
    EXPECT_EQ(L"p", document.GetElementById(L"p")->tag());

    // Without html, head or body tags the parser still supplies the elements: a leading script
    // goes into the head, and the first text after it opens the body.
    Document bare;
    bare.Parse("<script>1</script>text");
    ASSERT_NE(nullptr, bare.body());
    EXPECT_EQ(L"text", bare.body()->InnerMarkup());
    EXPECT_EQ(bare.head(), bare.ElementsByTag(L"script")[0]->parent());
}

TEST(DomTextTest, InnerTextFollowsRenderedLines) {
    struct Case {
        const char* html;
        const wchar_t* text;
    };
    // Runs of whitespace collapse to one space and are trimmed at the ends, yet the single space
    // between two inline elements survives. Adjacent div blocks are separated by one line break,
    // adjacent paragraphs by two, which gives "a\n\nb". Script and style content contributes
    // nothing.
    const Case cases[] = {
        {"<div id=t>  hello \n  world  </div>", L"hello world"},
        {"<div id=t>a<br>b</div>", L"a\nb"},
        {"<div id=t><div>a</div><div>b</div></div>", L"a\nb"},
        {"<div id=t><p>a</p><p>b</p></div>", L"a\n\nb"},
        {"<div id=t>x<script>var s;</script><style>p{}</style>y</div>", L"xy"},
        {"<div id=t><span>a</span> <b>b</b></div>", L"a b"},
        {"<div id=t></div>", L""},
        {"<div id=t>\xC3\xA4\xC3\xB6 &lt;ok&gt;</div>", L"\u00e4\u00f6 <ok>"},
    };
    for (const Case& c : cases) {
        // Each row gets its own document, since all rows use the same id.
        Document document;
        document.Parse(c.html);
        EXPECT_EQ(c.text, document.GetElementById(L"t")->InnerText()) << c.html;
    }
}

TEST(DomTextTest, SettersReplaceChildren) {
    Document document;
    document.Parse("<div id=t><b>old</b></div>");
    // The pointer is kept across both setters, which replace the children of this node and not the
    // node itself.
    Node* t = document.GetElementById(L"t");
    t->SetInnerMarkup(L"<i>new</i> &amp; more<script>x()</script>");
    EXPECT_EQ(L"<i>new</i> &amp; more<script>x()</script>", t->InnerMarkup());
    // Text is taken literally: <b> becomes escaped characters instead of an element, and the
    // newline becomes a br, which InnerText turns back into a newline.
    t->SetInnerText(L"a<b>\nc");
    EXPECT_EQ(L"a&lt;b&gt;<br>c", t->InnerMarkup());
    EXPECT_EQ(L"a<b>\nc", t->InnerText());
}

TEST(DomSelectionTest, SelectAllChildrenAndClear) {
    Document document;
    document.Parse("<div id=a>x <b>\xE4\xB8\xAD</b></div><div id=empty></div>");
    EXPECT_FALSE(document.HasSelection());
    EXPECT_EQ(L"", document.SelectionText());
    document.SelectAllChildren(document.GetElementById(L"a"));
    EXPECT_TRUE(document.HasSelection());
    // The markup form keeps the tags inside the selected element but not the element's own tag;
    // the text form below drops the tags too.
    EXPECT_EQ(L"x <b>\u4e2d</b>", document.SelectionMarkup());
    EXPECT_EQ(L"x \u4e2d", document.SelectionText());
    // Removing the selected node drops the selection.
    document.body()->RemoveChild(document.GetElementById(L"a"));
    EXPECT_FALSE(document.HasSelection());
    // An element without children gives nothing to select, so this counts as no selection.
    document.SelectAllChildren(document.GetElementById(L"empty"));
    EXPECT_FALSE(document.HasSelection());
}

TEST(DomStyleTest, InlineStyleReadAndWrite) {
    Document document;
    // Property names match regardless of case and the later declaration wins, so LEFT:10px
    // followed by left:12px reads as 12px.
    document.Parse("<div id=a style=\"position: absolute; LEFT:10px;left:12px\"></div>");
    Node* a = document.GetElementById(L"a");
    EXPECT_EQ(L"12px", a->GetStyle(L"left"));
    EXPECT_EQ(L"", a->GetStyle(L"top"));
    a->SetStyle(L"background-color", L"red");
    // An empty value removes the declaration, so position is missing from the attribute checked
    // next. That attribute is rewritten as "name: value;" entries, with the new property after the
    // existing one.
    a->SetStyle(L"position", L"");
    EXPECT_EQ(L"left: 12px; background-color: red;", a->GetAttribute(L"style"));
}

TEST(PageUrlTest, ResolvesReferences) {
    struct Case {
        const char* base;
        const char* reference;
        const char* result;
    };
    // A relative path replaces everything after the last slash of the base path, then dot segments
    // are resolved. For "../c/s.js?v=2" against /a/b/page.html, page.html is dropped, ".." removes
    // b, and /a/c/s.js?v=2 remains. The query and fragment of the base are not carried over.
    const Case cases[] = {
        {"http://h:8080/a/b/page.html?q=1#f", "s.js", "http://h:8080/a/b/s.js"},
        {"http://h/a/b/page.html", "../c/s.js?v=2", "http://h/a/c/s.js?v=2"},
        {"http://h/a/b/page.html", "/root.js", "http://h/root.js"},
        {"http://h/a/", "./x/./y.js", "http://h/a/x/y.js"},
        {"https://h/a", "//cdn/x.js", "https://cdn/x.js"},
        {"file:///C:/shop/index.html", "js/bridge.js", "file:///C:/shop/js/bridge.js"},
        {"http://h/a/page.html", "http://other/z.js", "http://other/z.js"},
        {"http://h/a/page.html", "#top", "http://h/a/page.html#top"},
        {"http://h", "x.js", "http://h/x.js"},
        {"http://h/a/b/", "../", "http://h/a/"},
        // Against a standard scheme a backslash before the query is a slash, also where it makes the reference
        // scheme-relative.
        {"http://h/a/page.html", "b\\c.js?x=\\y", "http://h/a/b/c.js?x=\\y"},
        {"http://h/a/page.html", "\\\\other\\z.js", "http://other/z.js"},
        {"http://h/a/page.html", "/\\other/z.js", "http://other/z.js"},
        {"file:///C:/shop/index.html", "js\\bridge.js", "file:///C:/shop/js/bridge.js"},
        // Results come in canonical form, and a base is read in it.
        {"http://h/a/page.html", "HTTP://Other:80/z.js", "http://other/z.js"},
        {"http://a:1\\@b:2/dir/page.html", "s.js", "http://a:1/@b:2/dir/s.js"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, ResolveUrl(c.base, c.reference)) << c.base << " + " << c.reference;
}

// The runtime's URL parser: the authority ends at the first '/', '\', '?' or '#', user information is what
// precedes its last '@', and the canonical form names the same host and port.
TEST(PageUrlTest, SplitsTheAuthorityAsTheRuntimeDoes) {
    struct Case {
        const char* url;
        const char* canonical;  // "" when the URL is invalid (it stays as given)
        const char* host;
        // The effective port: the scheme's default when the URL gives none, also where the
        // canonical form omits it.
        int port;
    };
    // A port is read as a number, so 0080 is 80 and vanishes as the http default, while 80 stays
    // on https. 65536 is rejected, being one above the largest port. With two '@' signs the last
    // one splits off the host and the earlier one is written as %40.
    const Case cases[] = {
        {"http://a:1\\@b:2/x", "http://a:1/@b:2/x", "a", 1},
        {"https://a\\@b/x", "https://a/@b/x", "a", 443},
        {"http://u:p@a:8080/x", "http://u:p@a:8080/x", "a", 8080},
        {"http://b:2@a/x", "http://b:2@a/x", "a", 80},
        {"http://u@b@a/", "http://u%40b@a/", "a", 80},
        {"http://@a/", "http://a/", "a", 80},
        {"http://a/x?y=\\@b#\\@c", "http://a/x?y=\\@b#\\@c", "a", 80},
        {"http://a?@b/", "http://a/?@b/", "a", 80},
        {"http://a#@b/", "http://a/#@b/", "a", 80},
        {"HTTP://User@EXAMPLE.Com:80/Path", "http://User@example.com/Path", "example.com", 80},
        {"https://h:443/", "https://h/", "h", 443},
        {"https://h:80/", "https://h:80/", "h", 80},
        {"http://h:0080", "http://h/", "h", 80},
        {"http://h:/x", "http://h/x", "h", 80},
        {"http:\\\\h\\a\\..\\b", "http://h/b", "h", 80},
        {"http:/h/x", "http://h/x", "h", 80},
        {"  http://h/a b\t\n  ", "http://h/a%20b", "h", 80},
        {"http://%41.com/", "http://a.com/", "a.com", 80},
        {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]", 8080},
        {"http://h/%2e%2E/x/./y", "http://h/x/y", "h", 80},
        {"ws://h:80/", "ws://h/", "h", 80},
        {"http://h:65536/", "", "", 0},
        {"http://h:8x/", "", "", 0},
        {"http://", "", "", 0},
        {"http://u@:80/", "", "", 0},
        {"http://a b/", "", "", 0},
        {"file:///C:/x\\y.html", "", "", 0},  // not host-based: left as it is
        {"about:blank", "", "", 0},
        {"gopher://x/", "", "", 0},
    };
    for (const Case& c : cases) {
        UrlParts parts;
        const bool valid = *c.canonical != 0;
        EXPECT_EQ(valid, ParseStandardUrl(c.url, parts)) << c.url;
        EXPECT_EQ(valid ? c.canonical : c.url, CanonicalUrl(c.url)) << c.url;
        // After a failed parse the parts are not examined, so the host and port in the invalid
        // rows are only placeholders.
        if (!valid) continue;
        EXPECT_EQ(c.host, parts.host) << c.url;
        EXPECT_EQ(c.port, parts.port) << c.url;
        // Canonicalising twice must change nothing, otherwise comparing canonical URLs would
        // depend on how often each had been converted.
        EXPECT_EQ(c.canonical, CanonicalUrl(CanonicalUrl(c.url))) << c.url << ": the canonical form is its own";
    }
}

TEST(TextCodecTest, RoundTripsSurrogatePairs) {
    // The string holds UTF-16 code units, so one character beyond U+FFFF takes two of them:
    // 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give D83D and lower ten DE00.
    const std::wstring text = L"a\u00e9\u4e2d\xD83D\xDE00z";  // U+1F600 as a surrogate pair
    EXPECT_EQ("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", Utf16ToUtf8(text));
    EXPECT_EQ(text, Utf8ToUtf16(Utf16ToUtf8(text)));
    // Script text has its own pair of conversions, so the round trip is checked separately from
    // UTF-8. The length is passed explicitly.
    std::string script = Utf16ToScriptText(text);
    EXPECT_EQ(text, ScriptTextToUtf16(script.data(), script.size()));
    // A 4-byte sequence that a C string put into the engine also comes back as a pair.
    EXPECT_EQ(L"\xD83D\xDE00", ScriptTextToUtf16("\xF0\x9F\x98\x80", 4));
    // Malformed input yields the replacement character U+FFFD in both directions: here for a lead
    // byte without its continuation, below for half a surrogate pair, where EF BF BD is that
    // character in UTF-8.
    EXPECT_EQ(L"\xFFFD", Utf8ToUtf16("\xC3"));
    EXPECT_EQ("\xEF\xBF\xBD", Utf16ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))));
}

TEST(PagePainterTest, ParsesColors) {
    struct Case {
        const wchar_t* text;
        bool ok;
        uint32_t argb;
    };
    // Results are packed as alpha, red, green, blue, with alpha FF when the text gives none. #0f0
    // doubles each digit to 00FF00, and an alpha of 0.5 is 127.5 of 255, rounded up to 0x80. The
    // keyword transparent returns false just as unparseable text does, so the result alone does
    // not tell them apart.
    const Case cases[] = {
        {L"red", true, 0xFFFF0000u},
        {L"#0f0", true, 0xFF00FF00u},
        {L"#123456", true, 0xFF123456u},
        {L"rgb(1, 2, 3)", true, 0xFF010203u},
        {L"rgba(255,0,0,0.5)", true, 0x80FF0000u},
        {L"transparent", false, 0},
        {L"#12", false, 0},
        {L"nonsense", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t argb = 0;
        EXPECT_EQ(c.ok, ParseCssColor(c.text, argb)) << c.text;
        // The colour is compared only after success; the zeros in the failing rows are not
        // checked.
        if (c.ok) {
            EXPECT_EQ(c.argb, argb) << c.text;
        }
    }
}

}  // namespace
}  // namespace cef_engine
