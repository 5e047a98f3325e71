// Base of the V8 handlers behind PCInterface: holds the browser, frame, context and bridge delegate of
// one JavaScript context. Created by CJsBridgeRenderDelegate::OnContextCreated, owned by the context's
// function objects (reference counted); called on the renderer thread.
#pragma once

#include <string>

#include "include/cef_v8.h"

class CJsBridgeRenderDelegate;
class SyncChannel;
class SyncMessageBuffer;
struct SyncMessage;

class CJsBridgeHandler : public CefV8Handler {
 public:
  CJsBridgeHandler(CefRefPtr<CJsBridgeRenderDelegate> delegate, CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
  ~CJsBridgeHandler() override;

  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 protected:
  // Result of one request over the browser's sync channel.
  enum RequestResult {
    kNotSent,    // no channel, or the request could not be written or announced
    kNoAnswer,   // sent, but the browser side left no reply frame
    kAnswered,   // *answer holds the reply
  };
  // True when the browser has a sync channel in this process.
  bool HasChannel() const;
  // Sends one request; with wantAnswer false it stops after the browser side has taken it.
  RequestResult SendRequest(int type, const SyncMessageBuffer& payload, bool wantAnswer, SyncMessage* answer) const;

  static bool IsString(const CefRefPtr<CefV8Value>& value) { return value && value->IsString(); }
  static std::string TextOf(const CefRefPtr<CefV8Value>& value) {
    return value ? value->GetStringValue().ToString() : std::string();
  }

  CefRefPtr<CJsBridgeRenderDelegate> delegate_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefV8Context> context_;

  IMPLEMENT_REFCOUNTING(CJsBridgeHandler);
};
