// The document model of the page engine: element, text and comment nodes in a tree, markup
// serialisation, inner text, inline styles and the selection. Used on the renderer thread only; a
// Document owns its tree, nodes are shared with the script wrappers that refer to them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

class Document;

class Node : public std::enable_shared_from_this<Node> {
public:
    enum class Type { Document, Element, Text, Comment };

    Node(Type type, Document* owner) : type_(type), owner_(owner) {}

    Type type() const { return type_; }
    bool IsElement() const { return type_ == Type::Element; }
    bool IsText() const { return type_ == Type::Text; }
    Document* owner() const { return owner_; }
    uint32_t serial() const { return serial_; }
    void set_serial(uint32_t serial) { serial_ = serial; }

    // Element: lower-case tag name. Text/comment: their data.
    const std::wstring& tag() const { return tag_; }
    void set_tag(const std::wstring& tag) { tag_ = tag; }
    const std::wstring& data() const { return data_; }
    void SetData(const std::wstring& data);

    // Attributes in source order; names lower case.
    const std::vector<std::pair<std::wstring, std::wstring>>& attributes() const { return attributes_; }
    bool HasAttribute(const std::wstring& name) const;
    std::wstring GetAttribute(const std::wstring& name) const;
    void SetAttribute(const std::wstring& name, const std::wstring& value);
    void RemoveAttribute(const std::wstring& name);

    // A <script> element that has been run (or must never run, like one from innerHTML).
    bool script_started() const { return scriptStarted_; }
    void set_script_started() { scriptStarted_ = true; }

    // Inline style: one declaration of the style attribute (property lower case), "" when absent.
    std::wstring GetStyle(const std::wstring& property) const;
    void SetStyle(const std::wstring& property, const std::wstring& value);

    Node* parent() const { return parent_; }
    const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
    void AppendChild(const std::shared_ptr<Node>& child);
    void InsertBefore(const std::shared_ptr<Node>& child, Node* reference);
    void RemoveChild(Node* child);
    void RemoveAllChildren();
    bool Contains(const Node* other) const;  // other is this node or one of its descendants

    // Markup like a browser's serialiser: the node itself (outer) or only its children (inner).
    std::wstring OuterMarkup() const;
    std::wstring InnerMarkup() const;
    // Rendered text, as innerText gives it.
    std::wstring InnerText() const;
    // Concatenated text of all descendant text nodes, as textContent gives it.
    std::wstring TextContent() const;

    // Replaces the children by the parsed markup (scripts in it do not run).
    void SetInnerMarkup(const std::wstring& markup);
    // Replaces the children by the text; line feeds become <br> elements.
    void SetInnerText(const std::wstring& text);

private:
    void Mutated();

    Type type_;
    Document* owner_;
    uint32_t serial_ = 0;
    std::wstring tag_;
    std::wstring data_;
    std::vector<std::pair<std::wstring, std::wstring>> attributes_;
    Node* parent_ = nullptr;
    std::vector<std::shared_ptr<Node>> children_;
    bool scriptStarted_ = false;
};

bool IsVoidElement(const std::wstring& tag);

// The root of a parsed page: <html> with <head> and <body>.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses a whole page (UTF-8) into this document.
    void Parse(const std::string& html);

    Node* root() const { return root_.get(); }
    Node* html() const;
    Node* head() const;
    Node* body() const;

    std::shared_ptr<Node> CreateElement(const std::wstring& tag);
    std::shared_ptr<Node> CreateText(const std::wstring& text);
    std::shared_ptr<Node> CreateComment(const std::wstring& text);

    Node* GetElementById(const std::wstring& id) const;
    // Elements in tree order.
    std::vector<Node*> ElementsByTag(const std::wstring& tag) const;

    // The selection covers all children of one node (selectAllChildren, SelectAll) or nothing.
    void SelectAllChildren(Node* node);
    void ClearSelection();
    bool HasSelection() const;  // a selection that contains something
    std::wstring SelectionMarkup() const;
    std::wstring SelectionText() const;

    // The element that receives key events (document.activeElement); null means the body.
    Node* focused() const { return focused_.lock().get(); }
    void SetFocused(Node* node) { focused_ = node ? node->shared_from_this() : std::weak_ptr<Node>(); }

    // Counts changes of the tree, attributes and text: the painter compares it.
    uint64_t generation() const { return generation_; }
    void NoteMutation() { ++generation_; }
    // Called when a node leaves the tree: the selection on it goes.
    void NoteRemoved(Node* node);
    // Called when a node entered the tree.
    void NoteInserted(Node* node);
    // Told when an <iframe> element enters or leaves the tree.
    void SetFrameObserver(std::function<void()> observer) { frameObserver_ = std::move(observer); }

private:
    std::shared_ptr<Node> root_;
    std::weak_ptr<Node> selected_;
    std::weak_ptr<Node> focused_;
    uint64_t generation_ = 0;
    uint32_t nextSerial_ = 1;
    std::function<void()> frameObserver_;

    friend class Node;
    uint32_t NextSerial() { return nextSerial_++; }
};

}  // namespace cef_engine
