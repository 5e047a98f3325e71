// Ties an engine Page to the runtime's V8 and DOM classes. Called by the render process on the
// renderer thread; the objects returned are owned by reference counting.
#pragma once

#include "include/cef_browser.h"
#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"
#include "PageEngine.h"

namespace cef_engine {

// The CefV8Context of the page's current document, reporting browser and frame. The first call for a
// document creates it (call it from PageHost::OnContextCreated); later calls return the same object.
// Null before Page::Load and after Page::Close.
CefRefPtr<CefV8Context> GetV8Context(Page& page, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

// Runs visitor->Visit synchronously with the page's document (CefFrame::VisitDOM).
void VisitDOM(Page& page, CefRefPtr<CefDOMVisitor> visitor);

// For CefRenderProcessHandler::OnUncaughtException.
CefRefPtr<CefV8Exception> CreateV8Exception(const PageScriptError& error);
CefRefPtr<CefV8StackTrace> CreateV8StackTrace(const PageScriptError& error);

}  // namespace cef_engine
