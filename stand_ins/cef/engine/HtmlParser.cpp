/*
 * Turns HTML text into nodes of a Document in a single pass. Run cuts the text into comments,
 * declarations, tags and plain text, and passes tags to StartTag and EndTag, which keep a stack of
 * open elements; new nodes go under the innermost one. For a whole page the builder makes html,
 * head and body itself when content calls for them; for a fragment it skips that and builds
 * straight under the given parent. Character references are decoded when text or an attribute
 * value is complete, so they are always seen whole.
 */
#include "HtmlParser.h"

#include <cwctype>
#include <vector>

#include "Dom.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

struct NamedEntity {
    const wchar_t* name;
    unsigned long cp;
};

// DecodeEntities compares names case-sensitively and reads at most 8 characters after the "&", so
// a longer name added here would never match.
const NamedEntity kEntities[] = {
    {L"amp", '&'},      {L"lt", '<'},       {L"gt", '>'},      {L"quot", '"'},     {L"apos", '\''},
    {L"nbsp", 0xA0},    {L"copy", 0xA9},    {L"reg", 0xAE},    {L"trade", 0x2122}, {L"hellip", 0x2026},
    {L"mdash", 0x2014}, {L"ndash", 0x2013}, {L"laquo", 0xAB},  {L"raquo", 0xBB},   {L"euro", 0x20AC},
    {L"yen", 0xA5},     {L"pound", 0xA3},   {L"cent", 0xA2},   {L"sect", 0xA7},    {L"deg", 0xB0},
    {L"middot", 0xB7},  {L"times", 0xD7},   {L"divide", 0xF7}, {L"lsquo", 0x2018}, {L"rsquo", 0x2019},
    {L"ldquo", 0x201C}, {L"rdquo", 0x201D}, {L"bull", 0x2022}, {L"para", 0xB6},    {L"plusmn", 0xB1},
};

// A no-break space is not in this set, so text holding one counts as real content and opens the
// body.
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }
bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Elements whose content is not markup.
bool IsRawText(const std::wstring& tag) {
    return tag == L"script" || tag == L"style" || tag == L"textarea" || tag == L"title" || tag == L"xmp";
}
// These two get their character references decoded; script and style content is kept as written,
// so "&lt;" in a script stays four characters.
bool DecodesRawText(const std::wstring& tag) { return tag == L"textarea" || tag == L"title"; }

// Consulted only until <body> exists. After that these elements stay wherever the page puts them.
bool BelongsInHead(const std::wstring& tag) {
    return tag == L"title" || tag == L"meta" || tag == L"link" || tag == L"style" || tag == L"script" ||
           tag == L"base" || tag == L"noscript";
}

// Start tags that close an open <p>.
bool ClosesParagraph(const std::wstring& tag) {
    static const wchar_t* const kTags[] = {
        L"p",   L"div",  L"ul",      L"ol",     L"table",  L"h1",         L"h2", L"h3", L"h4",  L"h5",      L"h6",
        L"pre", L"form", L"section", L"header", L"footer", L"blockquote", L"hr", L"dl", L"nav", L"article", L"aside"};
    for (const wchar_t* t : kTags) {
        if (tag == t) return true;
    }
    return false;
}

// Builds one document or one fragment. The fragment flag switches off the automatic html, head and
// body, so in a fragment those three tags are ordinary elements.
class TreeBuilder {
public:
    TreeBuilder(Document& document, Node* fragmentParent) : doc_(document), fragment_(fragmentParent != nullptr) {
        stack_.push_back(fragmentParent ? fragmentParent : document.root());
    }

    // Plain characters pile up in text and are written out by FlushText before any markup is
    // handled, which keeps the nodes in source order.
    void Run(const std::wstring& s) {
        size_t i = 0;
        const size_t n = s.size();
        std::wstring text;
        while (i < n) {
            if (s[i] != L'<') {
                text += s[i++];
                continue;
            }
            // Comment.
            if (s.compare(i, 4, L"<!--") == 0) {
                // Comments are tested before other declarations because "<!--" also begins with
                // "<!". For "<!--a-->" at i = 0 the end is found at 5, the body has 5 - 0 - 4 = 1
                // character, and parsing goes on at 8. An unclosed comment swallows the rest of
                // the input.
                FlushText(text);
                size_t end = s.find(L"-->", i + 4);
                std::wstring body = s.substr(i + 4, end == std::wstring::npos ? std::wstring::npos : end - i - 4);
                Insert(doc_.CreateComment(body));
                i = end == std::wstring::npos ? n : end + 3;
                continue;
            }
            // Doctype and other declarations, processing instructions.
            if (i + 1 < n && (s[i + 1] == L'!' || s[i + 1] == L'?')) {
                // Declarations are dropped without a node, up to the next ">" or the end of the
                // input.
                FlushText(text);
                size_t end = s.find(L'>', i);
                i = end == std::wstring::npos ? n : end + 1;
                continue;
            }
            // End tag.
            if (i + 2 < n && s[i + 1] == L'/' && IsAsciiAlpha(s[i + 2])) {
                FlushText(text);
                size_t j = i + 2;
                while (j < n && !IsSpace(s[j]) && s[j] != L'>' && s[j] != L'/') ++j;
                // Anything between the name and the ">" is skipped, so attributes on an end tag
                // have no effect.
                std::wstring name = AsciiLower(s.substr(i + 2, j - i - 2));
                size_t end = s.find(L'>', j);
                i = end == std::wstring::npos ? n : end + 1;
                EndTag(name);
                continue;
            }
            // Start tag.
            if (i + 1 < n && IsAsciiAlpha(s[i + 1])) {
                FlushText(text);
                i = StartTag(s, i + 1);
                continue;
            }
            // A "<" that starts no markup is text, as in "a < b" or "</ ".
            text += s[i++];
        }
        // The last run of text has no markup after it to flush it. EnsureBody then gives even an
        // empty page its html, head and body.
        FlushText(text);
        if (!fragment_) EnsureBody();
    }

private:
    Node* Current() { return stack_.back(); }

    // Searches from the innermost element down to index 1. The bottom entry is the document root
    // or the fragment's parent and must not count as an element this parser opened.
    bool InStack(const std::wstring& tag) const {
        for (size_t k = stack_.size(); k-- > 1;) {
            if (stack_[k]->IsElement() && stack_[k]->tag() == tag) return true;
        }
        return false;
    }

    // Closes the innermost element with this tag and everything opened inside it. Callers check
    // InStack first; without a match this would empty the stack down to its bottom entry.
    void PopTo(const std::wstring& tag) {
        while (stack_.size() > 1) {
            Node* top = stack_.back();
            stack_.pop_back();
            if (top->IsElement() && top->tag() == tag) break;
        }
    }

    void EnsureHtml() {
        if (fragment_ || html_) return;
        auto html = doc_.CreateElement(L"html");
        html_ = html.get();
        doc_.root()->AppendChild(html);
        // The stack is rebuilt from the root, so html becomes the innermost open element.
        stack_.assign(1, doc_.root());
        stack_.push_back(html_);
    }

    // Creates the head but does not open it; PrepareFor and StartTag push it when content belongs
    // there.
    void EnsureHead() {
        EnsureHtml();
        if (fragment_ || head_) return;
        auto head = doc_.CreateElement(L"head");
        head_ = head.get();
        html_->AppendChild(head);
    }

    void EnsureBody() {
        if (fragment_ || body_) return;
        // The head is made first, so html always gets head before body, even when the page has no
        // head content.
        EnsureHead();
        auto body = doc_.CreateElement(L"body");
        body_ = body.get();
        html_->AppendChild(body);
        // Starting the body closes whatever was still open in the head.
        stack_.assign(1, doc_.root());
        stack_.push_back(html_);
        stack_.push_back(body_);
    }

    // Where content goes before <body> exists.
    void PrepareFor(const std::wstring* tag, bool whitespaceText) {
        if (fragment_ || body_) return;
        if (whitespaceText) return;
        // For a page starting "<title>T</title><p>", the title creates html and head and leaves
        // the stack at root, html, head. The <p> is no head element, so it falls through to
        // EnsureBody and the stack becomes root, html, body.
        if (tag && BelongsInHead(*tag)) {
            EnsureHead();
            if (Current() == html_ || Current() == doc_.root()) {
                if (Current() == doc_.root()) stack_.push_back(html_);
                stack_.push_back(head_);
            }
            return;
        }
        EnsureBody();
    }

    void Insert(const std::shared_ptr<Node>& node) {
        if (!fragment_ && !body_ && stack_.size() == 1) {
            // Comments before <html> stay at the document level.
            if (node->type() == Node::Type::Comment) {
                doc_.root()->AppendChild(node);
                return;
            }
        }
        Current()->AppendChild(node);
    }

    void FlushText(std::wstring& text) {
        if (text.empty()) return;
        bool whitespace = true;
        for (wchar_t c : text) {
            if (!IsSpace(c)) {
                whitespace = false;
                break;
            }
        }
        if (!fragment_ && !body_) {
            if (whitespace) {
                // Before the body exists, white space is kept only directly inside the head;
                // elsewhere it is dropped, so line breaks between <html> and <head> make no text
                // nodes and do not open the body.
                if (head_ && Current() == head_) Current()->AppendChild(doc_.CreateText(text));
                text.clear();
                return;
            }
            PrepareFor(nullptr, false);
        }
        std::wstring decoded = DecodeEntities(text);
        text.clear();
        Node* parent = Current();
        // Text is joined to a text node that is already last. In "a</b>c" the stray end tag adds
        // nothing, so the result is one node "ac" and not two neighbours.
        if (!parent->children().empty() && parent->children().back()->IsText()) {
            Node* last = parent->children().back().get();
            last->SetData(last->data() + decoded);
        } else {
            parent->AppendChild(doc_.CreateText(decoded));
        }
    }

    // Parses the tag starting at s[i] (the name); returns the position after it.
    size_t StartTag(const std::wstring& s, size_t i) {
        const size_t n = s.size();
        size_t j = i;
        while (j < n && !IsSpace(s[j]) && s[j] != L'>' && s[j] != L'/') ++j;
        std::wstring name = AsciiLower(s.substr(i, j - i));
        std::vector<std::pair<std::wstring, std::wstring>> attributes;
        bool selfClosing = false;
        while (j < n) {
            while (j < n && IsSpace(s[j])) ++j;
            if (j >= n) break;
            if (s[j] == L'>') {
                ++j;
                break;
            }
            // Only a slash that ends the tag counts, because each attribute read after it clears
            // the flag again.
            if (s[j] == L'/') {
                selfClosing = true;
                ++j;
                continue;
            }
            size_t k = j;
            while (k < n && !IsSpace(s[k]) && s[k] != L'>' && s[k] != L'=' && !(s[k] == L'/' && k > j)) ++k;
            // Only "=" can stop the name scan at its first character. Taking it as a one-character
            // name moves j forward; otherwise the loop would never end.
            if (k == j) ++k;  // a stray '=' or similar
            std::wstring attrName = AsciiLower(s.substr(j, k - j));
            std::wstring value;
            j = k;
            while (j < n && IsSpace(s[j])) ++j;
            if (j < n && s[j] == L'=') {
                ++j;
                while (j < n && IsSpace(s[j])) ++j;
                if (j < n && (s[j] == L'"' || s[j] == L'\'')) {
                    wchar_t quote = s[j++];
                    size_t end = s.find(quote, j);
                    // A missing closing quote makes the value run to the end of the input.
                    if (end == std::wstring::npos) end = n;
                    value = DecodeEntities(s.substr(j, end - j));
                    j = end < n ? end + 1 : n;
                } else {
                    // An unquoted value ends only at white space or ">", so in "<a href=x/>" the
                    // value is "x/" and the tag is not self-closing.
                    size_t end = j;
                    while (end < n && !IsSpace(s[end]) && s[end] != L'>') ++end;
                    value = DecodeEntities(s.substr(j, end - j));
                    j = end;
                }
            }
            selfClosing = false;
            bool seen = false;
            // The first of several attributes with the same name wins.
            for (auto& a : attributes) {
                if (a.first == attrName) seen = true;
            }
            if (!seen && !attrName.empty()) attributes.emplace_back(attrName, value);
        }

        if (!fragment_ && (name == L"html" || name == L"head" || name == L"body")) {
            if (name == L"html") {
                // These three tags never create a second element: a repeated one only adds the
                // attributes still missing. A <head> that comes after the body has begun is
                // ignored.
                EnsureHtml();
                Merge(html_, attributes);
            } else if (name == L"head") {
                if (!body_) {
                    EnsureHead();
                    stack_.assign(1, doc_.root());
                    stack_.push_back(html_);
                    stack_.push_back(head_);
                    Merge(head_, attributes);
                }
            } else {
                EnsureBody();
                Merge(body_, attributes);
            }
            return j;
        }

        // Must come before the closing rules and the insertion, because it can replace the stack
        // and with it the current parent.
        PrepareFor(&name, false);
        // With p and b open, "<div>" closes both, so the div becomes a sibling of the paragraph
        // and not its child.
        if (ClosesParagraph(name) && InStack(L"p")) PopTo(L"p");
        if (name == L"li" && InStack(L"li")) PopTo(L"li");
        if (name == L"option" && Current()->tag() == L"option") stack_.pop_back();
        if ((name == L"td" || name == L"th") && (Current()->tag() == L"td" || Current()->tag() == L"th")) {
            stack_.pop_back();
        }
        if (name == L"tr" && InStack(L"tr")) PopTo(L"tr");

        auto element = doc_.CreateElement(name);
        if (fragment_ && name == L"script") element->set_script_started();  // markup set by script never runs
        // Attributes are set before the element enters the tree, so it is complete once it can be
        // found there.
        for (auto& a : attributes) element->SetAttribute(a.first, a.second);
        Current()->AppendChild(element);
        // Void elements are never pushed, as no end tag would come to close them.
        if (IsVoidElement(name)) return j;
        if (IsRawText(name)) {
            // Content up to the matching end tag, not parsed as markup.
            std::wstring lowered = AsciiLower(s.substr(j));
            // The search runs on a lowered copy, so "</SCRIPT>" ends the element too. The offset
            // found is relative to j, and the text itself is taken from the original string to
            // keep its case.
            size_t end = lowered.find(L"</" + name);
            std::wstring raw = s.substr(j, end == std::wstring::npos ? std::wstring::npos : end);
            if (!raw.empty()) element->AppendChild(doc_.CreateText(DecodesRawText(name) ? DecodeEntities(raw) : raw));
            if (end == std::wstring::npos) return n;
            size_t close = s.find(L'>', j + end);
            return close == std::wstring::npos ? n : close + 1;
        }
        if (selfClosing) return j;  // "<div/>" is treated like XHTML: empty element
        stack_.push_back(element.get());
        return j;
    }

    // Values already on the element win over those of a repeated tag.
    void Merge(Node* element, const std::vector<std::pair<std::wstring, std::wstring>>& attributes) {
        for (auto& a : attributes) {
            if (!element->HasAttribute(a.first)) element->SetAttribute(a.first, a.second);
        }
    }

    void EndTag(const std::wstring& name) {
        if (!fragment_ && (name == L"html" || name == L"body")) return;  // stays open till the end
        if (!fragment_ && name == L"head") {
            // Goes back to html without opening the body; the next content decides between head
            // and body.
            if (head_ && !body_) {
                stack_.assign(1, doc_.root());
                stack_.push_back(html_);
            }
            return;
        }
        if (name == L"p" && !InStack(L"p")) {
            // "</p>" without an open paragraph makes an empty one, as browsers do.
            PrepareFor(&name, false);
            Current()->AppendChild(doc_.CreateElement(L"p"));
            return;
        }
        // An end tag without an open element is ignored.
        if (InStack(name)) PopTo(name);
    }

    Document& doc_;
    bool fragment_;
    // Open elements, innermost last. The pointers do not own; the nodes are held by the tree, into
    // which each is put before it is pushed.
    std::vector<Node*> stack_;
    // Set once when the element is made, for whole pages only. For a fragment all three stay null.
    Node* html_ = nullptr;
    Node* head_ = nullptr;
    Node* body_ = nullptr;
};

}  // namespace

// Works in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::wstring DecodeEntities(const std::wstring& text) {
    if (text.find(L'&') == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'&') {
            out += text[i++];
            continue;
        }
        size_t j = i + 1;
        if (j < text.size() && text[j] == L'#') {
            ++j;
            bool hex = j < text.size() && (text[j] == L'x' || text[j] == L'X');
            if (hex) ++j;
            size_t start = j;
            unsigned long cp = 0;
            // The limit of 8 digits keeps cp within 32 bits, the largest hex value being
            // 0xFFFFFFFF. For "&#x41;" the digits give 4 * 16 + 1 = 65, the letter A.
            while (j < text.size() && j - start < 8 && (hex ? iswxdigit(text[j]) : iswdigit(text[j]))) {
                wchar_t c = text[j];
                unsigned long digit = (c >= L'0' && c <= L'9') ? c - L'0' : (c | 0x20) - L'a' + 10;
                cp = cp * (hex ? 16 : 10) + digit;
                ++j;
            }
            // Without digits the "&" is plain text, and the scan resumes right after it.
            if (j == start) {
                out += text[i++];
                continue;
            }
            if (j < text.size() && text[j] == L';') ++j;
            // Zero, surrogates and values beyond Unicode become the replacement character U+FFFD.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
            AppendCodePoint(out, cp);
            i = j;
            continue;
        }
        while (j < text.size() && j - i <= 8 && iswalnum(text[j])) ++j;
        std::wstring name = text.substr(i + 1, j - i - 1);
        bool found = false;
        for (const NamedEntity& e : kEntities) {
            if (name == e.name) {
                AppendCodePoint(out, e.cp);
                found = true;
                break;
            }
        }
        // An unknown name keeps its "&" and is copied on as text, so "a&b" in a URL survives. The
        // whole name must match: "&ampx" is not read as "&amp" plus "x".
        if (!found) {
            out += text[i++];
            continue;
        }
        // The semicolon is optional: "&amp" and "&amp;" both give one "&".
        i = (j < text.size() && text[j] == L';') ? j + 1 : j;
    }
    return out;
}

void ParseHtmlDocument(Document& document, const std::wstring& html) { TreeBuilder(document, nullptr).Run(html); }

// Children that parent already has are kept, and leading text of the fragment is joined to a text
// node at their end. To replace the content, the caller has to remove it first.
void ParseHtmlFragment(Document& document, Node& parent, const std::wstring& html) {
    TreeBuilder(document, &parent).Run(html);
}

}  // namespace cef_engine
