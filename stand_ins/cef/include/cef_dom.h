// The document of a frame as the render process sees it (DOM API of the runtime). Used on the renderer
// thread only, inside CefFrame::VisitDOM; objects are reference counted.
#ifndef CEF_INCLUDE_CEF_DOM_H_
#define CEF_INCLUDE_CEF_DOM_H_

#include <map>

#include "include/cef_base.h"

// Gives the render process a view of a frame's page as a tree of nodes. A visitor receives the
// document, takes an entry node from it (root, head, body, focused node or a lookup by id) and
// moves on through parent, sibling and child links; each node also leads back to its document.
// Copy needed text into strings before Visit returns, because holding a reference does not extend
// that validity.
class CefDOMDocument;
class CefDOMNode;

// Implemented by the application: receives the document in CefFrame::VisitDOM.
class CefDOMVisitor : public virtual CefBase {
public:
    // The document and its nodes are valid only during this call.
    virtual void Visit(CefRefPtr<CefDOMDocument> document) = 0;
};

class CefDOMDocument : public virtual CefBase {
public:
    typedef cef_dom_document_type_t Type;

    virtual Type GetType() = 0;
    // Returns a node, unlike CefDOMNode::GetDocument, which returns the document object.
    virtual CefRefPtr<CefDOMNode> GetDocument() = 0;
    virtual CefRefPtr<CefDOMNode> GetBody() = 0;
    virtual CefRefPtr<CefDOMNode> GetHead() = 0;
    virtual CefString GetTitle() = 0;
    virtual CefRefPtr<CefDOMNode> GetElementById(const CefString& id) = 0;
    virtual CefRefPtr<CefDOMNode> GetFocusedNode() = 0;
    // Ask this first: the offset and text getters below have no separate result for "no
    // selection".
    virtual bool HasSelection() = 0;
    virtual int GetSelectionStartOffset() = 0;
    virtual int GetSelectionEndOffset() = 0;
    virtual CefString GetSelectionAsMarkup() = 0;
    virtual CefString GetSelectionAsText() = 0;
    virtual CefString GetBaseURL() = 0;
    virtual CefString GetCompleteURL(const CefString& partialURL) = 0;
};

class CefDOMNode : public virtual CefBase {
public:
    typedef std::map<CefString, CefString> AttributeMap;
    typedef cef_dom_node_type_t Type;

    virtual Type GetType() = 0;
    virtual bool IsText() = 0;
    virtual bool IsElement() = 0;
    virtual bool IsEditable() = 0;
    virtual bool IsFormControlElement() = 0;
    virtual CefString GetFormControlElementType() = 0;
    // Compares the nodes themselves, whereas == on two CefRefPtr values compares only object
    // addresses.
    virtual bool IsSame(CefRefPtr<CefDOMNode> that) = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetValue() = 0;
    // Check the result, as the change can be refused.
    virtual bool SetValue(const CefString& value) = 0;
    virtual CefString GetAsMarkup() = 0;
    virtual CefRefPtr<CefDOMDocument> GetDocument() = 0;
    virtual CefRefPtr<CefDOMNode> GetParent() = 0;
    virtual CefRefPtr<CefDOMNode> GetPreviousSibling() = 0;
    virtual CefRefPtr<CefDOMNode> GetNextSibling() = 0;
    virtual bool HasChildren() = 0;
    virtual CefRefPtr<CefDOMNode> GetFirstChild() = 0;
    virtual CefRefPtr<CefDOMNode> GetLastChild() = 0;
    virtual CefString GetElementTagName() = 0;
    virtual bool HasElementAttributes() = 0;
    // Tells a missing attribute from an empty one, which the string from GetElementAttribute
    // cannot.
    virtual bool HasElementAttribute(const CefString& attrName) = 0;
    virtual CefString GetElementAttribute(const CefString& attrName) = 0;
    // Fills the caller's map, which holds one value per attribute name.
    virtual void GetElementAttributes(AttributeMap& attrMap) = 0;
    virtual bool SetElementAttribute(const CefString& attrName, const CefString& value) = 0;
    virtual CefString GetElementInnerText() = 0;
};

#endif  // CEF_INCLUDE_CEF_DOM_H_
