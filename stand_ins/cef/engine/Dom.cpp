/*
 * Builds and changes a page's node tree and turns parts of it back into markup or plain text.
 * Changes to a child list go through InsertBefore and RemoveChild, which tell the owning Document
 * so that it can drop a stale selection, call the frame observer and raise the generation counter.
 * Serialize and InnerTextBuilder are the two read paths, one for markup and one for rendered text,
 * and the selection methods use both. Inline styles have no storage of their own: they are parsed
 * from the style attribute at each read and written back whole.
 */
#include "Dom.h"

#include <algorithm>

#include "HtmlParser.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

// Text directly under these tags is written without escapes, because an HTML parser decodes no
// entities there: a<b in a script would come back as a&lt;b. A null node, such as the parent of a
// detached text node, gives false.
bool IsRawTextParent(const Node* node) {
    if (!node || !node->IsElement()) return false;
    const std::wstring& t = node->tag();
    return t == L"script" || t == L"style" || t == L"xmp" || t == L"iframe" || t == L"noembed" || t == L"noframes" ||
           t == L"plaintext";
}

// A quoted attribute value needs the double quote replaced but not the angle brackets; text needs
// the reverse. Ampersand and no-break space are replaced in both.
void EscapeInto(std::wstring& out, const std::wstring& text, bool attribute) {
    for (wchar_t c : text) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case 0xA0:
                out += L"&nbsp;";
                break;
            case L'"':
                if (attribute)
                    out += L"&quot;";
                else
                    out += c;
                break;
            case L'<':
                if (!attribute)
                    out += L"&lt;";
                else
                    out += c;
                break;
            case L'>':
                if (!attribute)
                    out += L"&gt;";
                else
                    out += c;
                break;
            default:
                out += c;
        }
    }
}

// Declared ahead because Serialize and SerializeChildren call each other.
void Serialize(std::wstring& out, const Node& node, bool includeSelf);

void SerializeChildren(std::wstring& out, const Node& node) {
    for (const auto& child : node.children()) Serialize(out, *child, true);
}

void Serialize(std::wstring& out, const Node& node, bool includeSelf) {
    switch (node.type()) {
        case Node::Type::Document:
            SerializeChildren(out, node);
            return;
        case Node::Type::Text:
            if (IsRawTextParent(node.parent()))
                out += node.data();
            else
                EscapeInto(out, node.data(), false);
            return;
        case Node::Type::Comment:
            out += L"<!--";
            out += node.data();
            out += L"-->";
            return;
        case Node::Type::Element:
            break;
    }
    // InnerMarkup passes false for the starting node only; SerializeChildren passes true, so
    // descendants get their own tags. The other node types have returned above and ignore the
    // flag.
    if (!includeSelf) {
        SerializeChildren(out, node);
        return;
    }
    out += L'<';
    out += node.tag();
    for (const auto& a : node.attributes()) {
        out += L' ';
        out += a.first;
        out += L"=\"";
        EscapeInto(out, a.second, true);
        out += L'"';
    }
    out += L'>';
    // In HTML a void element has no end tag, so its output stops at the start tag.
    if (IsVoidElement(node.tag())) return;
    SerializeChildren(out, node);
    out += L"</";
    out += node.tag();
    out += L'>';
}

bool IsBlock(const std::wstring& tag) {
    static const wchar_t* const kBlocks[] = {
        L"address",  L"article", L"aside",  L"blockquote", L"body", L"dd",    L"div", L"dl", L"dt",
        L"fieldset", L"figure",  L"footer", L"form",       L"h1",   L"h2",    L"h3",  L"h4", L"h5",
        L"h6",       L"header",  L"hr",     L"html",       L"li",   L"main",  L"nav", L"ol", L"p",
        L"pre",      L"section", L"table",  L"tr",         L"ul",   L"center"};
    for (const wchar_t* b : kBlocks) {
        if (tag == b) return true;
    }
    return false;
}

bool IsHiddenContent(const Node& element) {
    const std::wstring& t = element.tag();
    if (t == L"script" || t == L"style" || t == L"head" || t == L"title" || t == L"noscript" || t == L"template") {
        return true;
    }
    // Only the element's own inline style is looked at; content under a hidden ancestor is left
    // out because Walk does not descend into it.
    return AsciiLower(element.GetStyle(L"display")) == L"none";
}

bool IsCollapsible(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }

// Builds rendered text: runs of white space collapse to one blank, blocks sit on their own lines
// (paragraphs with an empty line around), <br> breaks a line.
class InnerTextBuilder {
public:
    // Handles the children of node, not node itself. White space is kept as soon as a pre or
    // textarea is entered. Block edges are requested before and after the content but only
    // recorded, so an empty div between a and b gives one line feed, not two.
    void Walk(const Node& node, bool preformatted) {
        for (const auto& child : node.children()) {
            if (child->IsText()) {
                AddText(child->data(), preformatted);
            } else if (child->IsElement()) {
                if (IsHiddenContent(*child)) continue;
                const std::wstring& t = child->tag();
                if (t == L"br") {
                    Break(1, true);
                    continue;
                }
                int lines = t == L"p" ? 2 : (IsBlock(t) ? 1 : 0);
                // The tab goes between cells, not before the first: cells a and b give a, tab, b.
                // A tr clears the flag so that the next row starts without a tab.
                if (t == L"td" || t == L"th") {
                    if (cellOpen_) AddSeparator(L'\t');
                    cellOpen_ = true;
                }
                if (t == L"tr") cellOpen_ = false;
                Break(lines, false);
                Walk(*child, preformatted || t == L"pre" || t == L"textarea");
                Break(lines, false);
            }
        }
    }

    std::wstring Take() { return out_; }

private:
    // White space is only remembered, and becomes a blank when another character follows, so a run
    // at the very start or end vanishes. The pending state outlives the call, which lets a run
    // spread over several text nodes collapse to one blank.
    void AddText(const std::wstring& text, bool preformatted) {
        for (wchar_t c : text) {
            if (!preformatted && IsCollapsible(c)) {
                pendingSpace_ = true;
                continue;
            }
            // A block edge outranks a blank and replaces it. While out_ is empty the edge is
            // dropped, so the first block puts no line feeds in front of its text.
            if (pendingBreaks_ > 0) {
                if (!out_.empty()) out_.append(static_cast<size_t>(pendingBreaks_), L'\n');
                pendingBreaks_ = 0;
                pendingSpace_ = false;
            } else if (pendingSpace_) {
                // No blank is wanted right after a line feed or a tab, where it would indent the
                // line or the cell.
                if (!out_.empty() && out_.back() != L'\n' && out_.back() != L'\t') out_ += L' ';
                pendingSpace_ = false;
            }
            out_ += c;
        }
    }

    void AddSeparator(wchar_t c) {
        // White space between two cells must not show up as a blank beside the tab.
        pendingSpace_ = false;
        out_ += c;
    }

    // A required line break: forced ones (<br>) always appear, block edges only between content.
    void Break(int lines, bool forced) {
        if (forced) {
            // An edge owed after earlier text comes out first, so the br adds a line of its own: a
            // div holding a, followed by a br, gives a and two line feeds.
            if (pendingBreaks_ > 0 && !out_.empty()) {
                out_.append(static_cast<size_t>(pendingBreaks_), L'\n');
                pendingBreaks_ = 0;
            }
            out_ += L'\n';
            pendingSpace_ = false;
            return;
        }
        if (lines == 0) return;  // inline elements keep the blank between words
        // Neighbouring edges merge into the larger one instead of adding up: the end of one p and
        // the start of the next both ask for 2, which gives two line feeds and so one empty line.
        if (lines > pendingBreaks_) pendingBreaks_ = lines;
        pendingSpace_ = false;
    }

    std::wstring out_;
    // Line feeds owed but not yet written. What is still owed when Take is called stays out of the
    // result, so a closing block leaves no trailing line feed.
    int pendingBreaks_ = 0;
    bool pendingSpace_ = false;
    bool cellOpen_ = false;
};

// Splits "a: b; c: d" into lower-case property names and trimmed values.
std::vector<std::pair<std::wstring, std::wstring>> ParseStyle(const std::wstring& style) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    size_t i = 0;
    auto trim = [](std::wstring s) {
        size_t b = s.find_first_not_of(L" \t\r\n");
        if (b == std::wstring::npos) return std::wstring();
        size_t e = s.find_last_not_of(L" \t\r\n");
        return s.substr(b, e - b + 1);
    };
    // When i equals the size the piece is empty and gets skipped; the step to end + 1 then passes
    // the size and ends the loop, for an empty string too.
    while (i <= style.size()) {
        size_t end = style.find(L';', i);
        if (end == std::wstring::npos) end = style.size();
        std::wstring decl = style.substr(i, end - i);
        size_t colon = decl.find(L':');
        if (colon != std::wstring::npos) {
            std::wstring name = AsciiLower(trim(decl.substr(0, colon)));
            std::wstring value = trim(decl.substr(colon + 1));
            if (!name.empty()) {
                auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == name; });
                if (it != out.end())
                    it->second = value;
                else
                    out.emplace_back(name, value);
            }
        }
        i = end + 1;
    }
    return out;
}

}  // namespace

bool IsVoidElement(const std::wstring& tag) {
    static const wchar_t* const kVoid[] = {L"area", L"base", L"br",    L"col",    L"embed", L"hr",  L"img",   L"input",
                                           L"link", L"meta", L"param", L"source", L"track", L"wbr", L"keygen"};
    for (const wchar_t* v : kVoid) {
        if (tag == v) return true;
    }
    return false;
}

void Node::Mutated() {
    if (owner_) owner_->NoteMutation();
}

void Node::SetData(const std::wstring& data) {
    data_ = data;
    Mutated();
}

bool Node::HasAttribute(const std::wstring& name) const {
    for (const auto& a : attributes_) {
        if (a.first == name) return true;
    }
    return false;
}

// An absent attribute and an empty one both give an empty string; HasAttribute tells them apart.
std::wstring Node::GetAttribute(const std::wstring& name) const {
    for (const auto& a : attributes_) {
        if (a.first == name) return a.second;
    }
    return std::wstring();
}

// Overwrites in place to keep the attribute order and appends a new name at the end. Names are
// compared as given, so callers must pass lower case. A mutation is counted even when the value
// stays the same.
void Node::SetAttribute(const std::wstring& name, const std::wstring& value) {
    Mutated();
    for (auto& a : attributes_) {
        if (a.first == name) {
            a.second = value;
            return;
        }
    }
    attributes_.emplace_back(name, value);
}

void Node::RemoveAttribute(const std::wstring& name) {
    auto it = std::remove_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
    // Unlike SetAttribute, this counts a mutation only if something was really removed.
    if (it != attributes_.end()) {
        attributes_.erase(it, attributes_.end());
        Mutated();
    }
}

std::wstring Node::GetStyle(const std::wstring& property) const {
    for (const auto& d : ParseStyle(GetAttribute(L"style"))) {
        if (d.first == property) return d.second;
    }
    return std::wstring();
}

// Rewrites the whole style attribute from its parsed form, which also normalises it. An empty
// value deletes the declaration: on "COLOR:red;width:5px", clearing width leaves "color: red;".
// When the last declaration goes, the attribute goes with it.
void Node::SetStyle(const std::wstring& property, const std::wstring& value) {
    auto declarations = ParseStyle(GetAttribute(L"style"));
    auto it =
        std::find_if(declarations.begin(), declarations.end(), [&](const auto& p) { return p.first == property; });
    if (value.empty()) {
        if (it != declarations.end()) declarations.erase(it);
    } else if (it != declarations.end()) {
        it->second = value;
    } else {
        declarations.emplace_back(property, value);
    }
    std::wstring text;
    for (const auto& d : declarations) {
        if (!text.empty()) text += L' ';
        text += d.first + L": " + d.second + L";";
    }
    if (text.empty())
        RemoveAttribute(L"style");
    else
        SetAttribute(L"style", text);
}

void Node::AppendChild(const std::shared_ptr<Node>& child) { InsertBefore(child, nullptr); }

void Node::InsertBefore(const std::shared_ptr<Node>& child, Node* reference) {
    // An ancestor of this node is refused as a child, silently: it would close a loop of parents,
    // and the recursive walks over the tree would not end.
    if (!child || child.get() == this || child->Contains(this)) return;
    // child may refer to the very pointer held in the old parent's children_, which RemoveChild
    // erases. The copy keeps the node alive, and after the removal keep must be used instead of
    // child.
    std::shared_ptr<Node> keep = child;
    if (child->parent_) child->parent_->RemoveChild(child.get());
    // Searched after the removal, since taking the child out of this same list would invalidate
    // the iterator. A reference that is not among the children gives the end, so the node is
    // appended.
    auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == reference; });
    children_.insert(reference ? at : children_.end(), keep);
    keep->parent_ = this;
    // Has to follow the parent_ assignment: NoteInserted climbs the parent links to see whether
    // the node now hangs below the root.
    if (owner_) owner_->NoteInserted(keep.get());
    Mutated();
}

void Node::RemoveChild(Node* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // The list may hold the last owner of the node; without this copy the erase could destroy it
    // before its parent link is cut and NoteRemoved inspects it.
    std::shared_ptr<Node> keep = *it;
    children_.erase(it);
    keep->parent_ = nullptr;
    if (owner_) owner_->NoteRemoved(keep.get());
    Mutated();
}

void Node::RemoveAllChildren() {
    while (!children_.empty()) RemoveChild(children_.back().get());
}

bool Node::Contains(const Node* other) const {
    for (const Node* n = other; n; n = n->parent_) {
        if (n == this) return true;
    }
    return false;
}

std::wstring Node::OuterMarkup() const {
    std::wstring out;
    Serialize(out, *this, true);
    return out;
}

std::wstring Node::InnerMarkup() const {
    std::wstring out;
    Serialize(out, *this, false);
    return out;
}

std::wstring Node::InnerText() const {
    if (type_ == Type::Text) return data_;
    // A hidden element asked directly gives its raw text, while Walk skips it inside another
    // element: a script's own InnerText is its source, but its parent's leaves that out.
    if (type_ == Type::Element && IsHiddenContent(*this)) return TextContent();
    InnerTextBuilder builder;
    builder.Walk(*this, type_ == Type::Element && (tag_ == L"pre" || tag_ == L"textarea"));
    return builder.Take();
}

// A comment gives its data when asked directly but is left out when a parent gathers its children.
// Hidden content and white space are kept unchanged.
std::wstring Node::TextContent() const {
    if (type_ == Type::Text || type_ == Type::Comment) return data_;
    std::wstring out;
    for (const auto& child : children_) {
        if (child->type_ != Type::Comment) out += child->TextContent();
    }
    return out;
}

void Node::SetInnerMarkup(const std::wstring& markup) {
    RemoveAllChildren();
    if (owner_) ParseHtmlFragment(*owner_, *this, markup);
}

void Node::SetInnerText(const std::wstring& text) {
    RemoveAllChildren();
    if (!owner_) return;
    size_t start = 0;
    // Each line feed becomes a br and empty lines make no text node: a, two line feeds, b becomes
    // a, br, br, b. Empty text just leaves the node without children.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty()) AppendChild(owner_->CreateText(line));
        if (end == std::wstring::npos) break;
        AppendChild(owner_->CreateElement(L"br"));
        start = end + 1;
    }
}

// The serial is drawn in the body because root_ is declared before nextSerial_: in the initialiser
// list the counter would not be set yet. Nodes keep a plain pointer to this Document, so they may
// be changed only while it lives.
Document::Document() : root_(std::make_shared<Node>(Node::Type::Document, this)) { root_->set_serial(NextSerial()); }

Document::~Document() = default;

// The root node itself stays, and serial numbers go on counting instead of starting again.
void Document::Parse(const std::string& html) {
    root_->RemoveAllChildren();
    ParseHtmlDocument(*this, Utf8ToUtf16(html));
}

Node* Document::html() const {
    for (const auto& c : root_->children()) {
        if (c->IsElement() && c->tag() == L"html") return c.get();
    }
    return nullptr;
}

// Looks at direct children only. A null parent gives null, so head() and body() return null when
// there is no html element.
static Node* ChildByTag(Node* parent, const wchar_t* tag) {
    if (!parent) return nullptr;
    for (const auto& c : parent->children()) {
        if (c->IsElement() && c->tag() == tag) return c.get();
    }
    return nullptr;
}

Node* Document::head() const { return ChildByTag(html(), L"head"); }
Node* Document::body() const { return ChildByTag(html(), L"body"); }

std::shared_ptr<Node> Document::CreateElement(const std::wstring& tag) {
    auto node = std::make_shared<Node>(Node::Type::Element, this);
    node->set_tag(AsciiLower(tag));
    node->set_serial(NextSerial());
    return node;
}

// The new node has no parent yet, but SetData already raises the generation.
std::shared_ptr<Node> Document::CreateText(const std::wstring& text) {
    auto node = std::make_shared<Node>(Node::Type::Text, this);
    node->SetData(text);
    node->set_serial(NextSerial());
    return node;
}

std::shared_ptr<Node> Document::CreateComment(const std::wstring& text) {
    auto node = std::make_shared<Node>(Node::Type::Comment, this);
    node->SetData(text);
    node->set_serial(NextSerial());
    return node;
}

// Tests a node before its children, so with a duplicated id the first element in tree order wins.
static Node* FindById(Node* node, const std::wstring& id) {
    if (node->IsElement() && node->GetAttribute(L"id") == id && node->HasAttribute(L"id")) return node;
    for (const auto& c : node->children()) {
        if (Node* found = FindById(c.get(), id)) return found;
    }
    return nullptr;
}

Node* Document::GetElementById(const std::wstring& id) const {
    if (id.empty()) return nullptr;
    return FindById(root_.get(), id);
}

static void CollectByTag(Node* node, const std::wstring& tag, std::vector<Node*>& out) {
    for (const auto& c : node->children()) {
        if (c->IsElement() && (tag == L"*" || c->tag() == tag)) out.push_back(c.get());
        CollectByTag(c.get(), tag, out);
    }
}

std::vector<Node*> Document::ElementsByTag(const std::wstring& tag) const {
    std::vector<Node*> out;
    CollectByTag(root_.get(), AsciiLower(tag), out);
    return out;
}

// Held weakly, so a selection does not keep a node alive. shared_from_this needs a node already
// owned by a shared_ptr, as the Create methods return it.
void Document::SelectAllChildren(Node* node) { selected_ = node ? node->shared_from_this() : std::weak_ptr<Node>(); }

void Document::ClearSelection() { selected_.reset(); }

namespace {
// Searches the whole subtree, because a frame can enter or leave deep inside a moved element.
bool HoldsFrameElement(const Node* node) {
    if (node->IsElement() && node->tag() == L"iframe") return true;
    for (const auto& child : node->children()) {
        if (HoldsFrameElement(child.get())) return true;
    }
    return false;
}
}  // namespace

// Runs after the parent link is cut, so it cannot ask whether the node was below the root.
// Contains still works, as it climbs from the selected node up to the removed one. Moving a node
// therefore clears a selection inside it, and moving a frame within the tree calls the observer
// twice, once here and once in NoteInserted.
void Document::NoteRemoved(Node* node) {
    auto selected = selected_.lock();
    if (selected && node->Contains(selected.get())) selected_.reset();
    if (frameObserver_ && HoldsFrameElement(node)) frameObserver_();
}

void Document::NoteInserted(Node* node) {
    // Building a detached subtree does not call the observer; that happens once its top node is
    // attached below the root.
    if (frameObserver_ && root_->Contains(node) && HoldsFrameElement(node)) frameObserver_();
}

// False as well when the selected node has been destroyed or has no children, which includes a
// selected text node.
bool Document::HasSelection() const {
    auto selected = selected_.lock();
    return selected && !selected->children().empty();
}

std::wstring Document::SelectionMarkup() const {
    if (!HasSelection()) return std::wstring();
    return selected_.lock()->InnerMarkup();
}

std::wstring Document::SelectionText() const {
    if (!HasSelection()) return std::wstring();
    auto selected = selected_.lock();
    // With the root selected, the text comes from the body alone, or is empty without one, while
    // SelectionMarkup writes everything below the root, the head included.
    return selected->type() == Node::Type::Document ? (body() ? body()->InnerText() : std::wstring())
                                                    : selected->InnerText();
}

}  // namespace cef_engine
