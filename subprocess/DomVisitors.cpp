#include "DomVisitors.h"

#include "InnerMarkup.h"

void HasSelectionVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
  if (document) result_ = document->HasSelection();
}

void InnerHTMLVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
  if (!document) return;
  CefRefPtr<CefDOMNode> element = document->GetElementById(CefString(element_id_));
  if (element) result_ = CutOuterTags(element->GetAsMarkup().ToString());
}

void InnerTextVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
  if (!document) return;
  CefRefPtr<CefDOMNode> element = document->GetElementById(CefString(element_id_));
  if (element) result_ = element->GetElementInnerText().ToString();
}

void SelectionHTMLVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
  if (document) result_ = document->GetSelectionAsMarkup().ToString();
}

void SelectionTextVisitor::Visit(CefRefPtr<CefDOMDocument> document) {
  if (document) result_ = document->GetSelectionAsText().ToString();
}
