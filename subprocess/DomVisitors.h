// The DOM queries the browser side can ask of a page: selection and element markup/text. Each visitor
// is created for one request on the renderer thread, visited once inside CefFrame::VisitDOM and read
// right after by its creator (CJsBridgeRenderDelegate); reference counted.
#pragma once

#include <string>

#include "include/cef_dom.h"

class HasSelectionVisitor : public CefDOMVisitor {
public:
    void Visit(CefRefPtr<CefDOMDocument> document) override;
    bool GetResult() const { return m_result; }

private:
    bool m_result = false;
    IMPLEMENT_REFCOUNTING(HasSelectionVisitor);
};

// Markup of the element with the given id, without the element's own outer tags.
class InnerHTMLVisitor : public CefDOMVisitor {
public:
    explicit InnerHTMLVisitor(const char* elementId) : m_elementId(elementId ? elementId : "") {}
    void Visit(CefRefPtr<CefDOMDocument> document) override;
    const std::string& GetResult() const { return m_result; }

private:
    std::string m_result;
    std::string m_elementId;
    IMPLEMENT_REFCOUNTING(InnerHTMLVisitor);
};

class InnerTextVisitor : public CefDOMVisitor {
public:
    explicit InnerTextVisitor(const char* elementId) : m_elementId(elementId ? elementId : "") {}
    void Visit(CefRefPtr<CefDOMDocument> document) override;
    const std::string& GetResult() const { return m_result; }

private:
    std::string m_result;
    std::string m_elementId;
    IMPLEMENT_REFCOUNTING(InnerTextVisitor);
};

class SelectionHTMLVisitor : public CefDOMVisitor {
public:
    void Visit(CefRefPtr<CefDOMDocument> document) override;
    const std::string& GetResult() const { return m_result; }

private:
    std::string m_result;
    IMPLEMENT_REFCOUNTING(SelectionHTMLVisitor);
};

class SelectionTextVisitor : public CefDOMVisitor {
public:
    void Visit(CefRefPtr<CefDOMDocument> document) override;
    const std::string& GetResult() const { return m_result; }

private:
    std::string m_result;
    IMPLEMENT_REFCOUNTING(SelectionTextVisitor);
};
