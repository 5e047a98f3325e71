#include "JsBridgeHandler.h"

#include "JsBridgeRenderDelegate.h"
#include "SyncChannel.h"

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

CJsBridgeHandler::RequestResult CJsBridgeHandler::SendRequest(int type, const SyncMessageBuffer& payload,
                                                              bool wantAnswer, SyncMessage* answer) const {
  if (!browser_) return kNotSent;
  SyncChannel* channel = SyncChannelRegistry::Acquire(browser_->GetIdentifier());
  if (!channel) return kNotSent;
  RequestResult result = kNotSent;
  if (WriteSyncMessage(channel, type, payload) && channel->NotifyAndWait()) {
    result = kNoAnswer;
    // A failed read leaves the type unset, which is no answer as well.
    if (wantAnswer && ReadSyncMessage(channel, answer) && answer->type == SYNC_MSG_REPLY) result = kAnswered;
  }
  channel->ReleaseUse();
  return result;
}
