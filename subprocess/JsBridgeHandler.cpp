#include "JsBridgeHandler.h"

#include "JsBridgeRenderDelegate.h"
#include "SyncRequest.h"

CJsBridgeHandler::CJsBridgeHandler(CefRefPtr<CJsBridgeRenderDelegate> delegate, CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
    : delegate_(delegate), browser_(browser), frame_(frame), context_(context) {}

CJsBridgeHandler::~CJsBridgeHandler() {
  delegate_ = nullptr;
  context_ = nullptr;
  frame_ = nullptr;
  browser_ = nullptr;
}

bool CJsBridgeHandler::Execute(const CefString& /*name*/, CefRefPtr<CefV8Value> /*object*/,
                               const CefV8ValueList& /*arguments*/, CefRefPtr<CefV8Value>& /*retval*/,
                               CefString& /*exception*/) {
  return false;
}

bool CJsBridgeHandler::HasChannel() const {
  return browser_ && SyncChannelRegistry::Find(browser_->GetIdentifier()) != nullptr;
}

SyncRequestResult CJsBridgeHandler::SendRequest(int type, const SyncMessageBuffer& payload,
                                                SyncMessage* answer) const {
  if (!browser_) return SyncRequestResult::NotSent;
  return RunSyncRequest(browser_->GetIdentifier(), type, payload, answer);
}
