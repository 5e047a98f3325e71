#include "DomVisitors.h"

#include "InnerMarkup.h"
#include "include/wrapper/cef_helpers.h"

void HasSelectionVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
    CEF_REQUIRE_RENDERER_THREAD();
    if (document) m_result = document->HasSelection();
}

void InnerHTMLVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
    CEF_REQUIRE_RENDERER_THREAD();
    if (!document) return;
    CefRefPtr<CefDOMNode> element = document->GetElementById(CefString(m_elementId));
    if (element) m_result = CutOuterTags(element->GetAsMarkup().ToString());
}

void InnerTextVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
    CEF_REQUIRE_RENDERER_THREAD();
    if (!document) return;
    CefRefPtr<CefDOMNode> element = document->GetElementById(CefString(m_elementId));
    if (element) m_result = element->GetElementInnerText().ToString();
}

void SelectionHTMLVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
    CEF_REQUIRE_RENDERER_THREAD();
    if (document) m_result = document->GetSelectionAsMarkup().ToString();
}

void SelectionTextVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
    CEF_REQUIRE_RENDERER_THREAD();
    if (document) m_result = document->GetSelectionAsText().ToString();
}
