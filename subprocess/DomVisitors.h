// The DOM queries the browser side can ask of a page: selection and element markup/text. Each visitor
// is created for one request on the renderer thread, visited once inside CefFrame::VisitDOM and read
// right after by its creator (CJsBridgeRenderDelegate); reference counted.
#pragma once

#include <string>

#include "include/cef_dom.h"
#include "include/wrapper/cef_helpers.h"

// How each query reads its answer from a document; elementId is empty for the queries of the whole document.
bool ReadHasSelection(CefRefPtr<CefDOMDocument> document, const std::string& elementId);
// Markup of the element with the given id, without the element's own outer tags; empty without the element.
std::string ReadInnerHTML(CefRefPtr<CefDOMDocument> document, const std::string& elementId);
std::string ReadInnerText(CefRefPtr<CefDOMDocument> document, const std::string& elementId);
std::string ReadSelectionHTML(CefRefPtr<CefDOMDocument> document, const std::string& elementId);
std::string ReadSelectionText(CefRefPtr<CefDOMDocument> document, const std::string& elementId);

// One query: keeps the answer Read gives for the visited document (the initial value without a document).
template <class Result, Result (*Read)(CefRefPtr<CefDOMDocument>, const std::string&)>
class DomQueryVisitor : public CefDOMVisitor {
public:
    DomQueryVisitor() = default;
    explicit DomQueryVisitor(const char* elementId) : m_elementId(elementId ? elementId : "") {}
    void Visit(CefRefPtr<CefDOMDocument> document) override {
        CEF_REQUIRE_RENDERER_THREAD();
        if (document) m_result = Read(document, m_elementId);
    }
    const Result& GetResult() const { return m_result; }

private:
    Result m_result = Result();
    std::string m_elementId;
    IMPLEMENT_REFCOUNTING(DomQueryVisitor);
};

using HasSelectionVisitor = DomQueryVisitor<bool, ReadHasSelection>;
using InnerHTMLVisitor = DomQueryVisitor<std::string, ReadInnerHTML>;
using InnerTextVisitor = DomQueryVisitor<std::string, ReadInnerText>;
using SelectionHTMLVisitor = DomQueryVisitor<std::string, ReadSelectionHTML>;
using SelectionTextVisitor = DomQueryVisitor<std::string, ReadSelectionText>;
