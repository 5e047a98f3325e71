/*
 * Supplies the read functions that DomQueryVisitor takes as template arguments; Visit has already
 * ruled out a null document. Answers are copied out as a bool or UTF-8 text, so no DOM object
 * outlives the visit.
 */
#include "DomVisitors.h"

#include "InnerMarkup.h"

bool ReadHasSelection(CefRefPtr<CefDOMDocument> document, const std::string& /*elementId*/) {
    return document->HasSelection();
}

std::string ReadInnerHTML(CefRefPtr<CefDOMDocument> document, const std::string& elementId) {
    CefRefPtr<CefDOMNode> element = document->GetElementById(CefString(elementId));
    // GetAsMarkup includes the element's own tags, hence the cut. A missing element and one
    // without content both give empty text.
    return element ? CutOuterTags(element->GetAsMarkup().ToString()) : std::string();
}

std::string ReadInnerText(CefRefPtr<CefDOMDocument> document, const std::string& elementId) {
    CefRefPtr<CefDOMNode> element = document->GetElementById(CefString(elementId));
    return element ? element->GetElementInnerText().ToString() : std::string();
}

std::string ReadSelectionHTML(CefRefPtr<CefDOMDocument> document, const std::string& /*elementId*/) {
    return document->GetSelectionAsMarkup().ToString();
}

std::string ReadSelectionText(CefRefPtr<CefDOMDocument> document, const std::string& /*elementId*/) {
    return document->GetSelectionAsText().ToString();
}
