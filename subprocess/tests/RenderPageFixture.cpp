#include "RenderPageFixture.h"

#include <windows.h>

#include "BinFiles.h"

namespace {

std::string Utf8(const std::wstring& text) { return CefString(text).ToString(); }

}  // namespace

bool FakeBrowser::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  Sent s;
  s.target = target;
  s.name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  for (size_t i = 0; args && i < args->GetSize(); ++i) {
    if (args->GetType(i) == VTYPE_INT) {
      s.texts.push_back(std::to_string(args->GetInt(i)));
    } else {
      s.texts.push_back(args->GetString(i).ToString());
    }
  }
  sent.push_back(s);
  return true;
}

void FakeFrame::SelectAll() {
  if (owner_ && owner_->page()) owner_->page()->SelectAll();
}

void FakeFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  if (owner_ && owner_->page()) owner_->page()->ExecuteJavaScript(code.ToWString(), script_url.ToWString(), start_line);
}

CefRefPtr<CefBrowser> FakeFrame::GetBrowser() { return owner_ ? owner_->browser().get() : nullptr; }

CefRefPtr<CefV8Context> FakeFrame::GetV8Context() {
  if (!owner_ || !owner_->page()) return nullptr;
  return owner_->page()->GetV8Context();
}

void FakeFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor) {
  if (owner_ && owner_->page()) owner_->page()->VisitDOM(visitor);
}

RenderPageFixture::RenderPageFixture()
    : app_(new CefClientApp([this](CefClientApp::RenderDelegateSet& delegates) {
        CefClientApp::CreateRenderDelegates(delegates);
        delegate_ = delegates.empty() ? nullptr : static_cast<CJsBridgeRenderDelegate*>(delegates.begin()->get());
      })) {
  frame_ = new FakeFrame(this);
  browser_ = new FakeBrowser(1, frame_.get());
  app_->OnRenderThreadCreated(CefListValue::Create());
  app_->OnWebKitInitialized();
  app_->OnBrowserCreated(browser_.get());
}

RenderPageFixture::~RenderPageFixture() {
  CloseContext();
  app_->OnBrowserDestroyed(browser_.get());
  frame_->Detach();
  browser_->SetMainFrame(nullptr);
  CefClientApp::ClearBrowserRegistry();
}

CJsBridgeRenderDelegate* RenderPageFixture::delegate() { return delegate_; }

void RenderPageFixture::LoadPage(const std::string& html, const std::wstring& userAgent) {
  CloseContext();
  page_ = CefTestingPage::Create(*this, browser_.get(), frame_.get(), "http://shop.test/index.html", html, userAgent);
  page_->Load();
}

void RenderPageFixture::Run(const std::string& script) {
  if (page_) page_->ExecuteJavaScript(CefString(script).ToWString(), L"test://run", 0);
}

std::string RenderPageFixture::Value(const std::string& expression) {
  CefRefPtr<CefV8Context> context = frame_->GetV8Context();
  if (!context) return "<no context>";
  CefRefPtr<CefV8Value> result;
  CefRefPtr<CefV8Exception> exception;
  if (!context->Eval("String(" + expression + ")", result, exception)) {
    return "<exception: " + (exception ? exception->GetMessage().ToString() : std::string()) + ">";
  }
  return result && result->IsString() ? result->GetStringValue().ToString() : "<no string>";
}

void RenderPageFixture::CloseContext() {
  if (page_) {
    page_->Close();
    page_.reset();
  }
}

void RenderPageFixture::RunPageTasks() {
  for (int guard = 0; guard < 1000 && !tasks_.empty(); ++guard) {
    std::function<void()> task = tasks_.front();
    tasks_.pop_front();
    task();
  }
}

bool RenderPageFixture::FetchResource(const std::string& url, std::string& text) {
  // Any URL containing "jsbridge.js" is the page-side bridge script beside the test.
  if (url.find("jsbridge.js") == std::string::npos) return false;
  return ReadBinFile(L"cefres\\NativeInterface.js", &text);
}

void RenderPageFixture::OnContextCreated(CefRefPtr<CefV8Context> context) {
  app_->OnContextCreated(browser_.get(), frame_.get(), context);
}

void RenderPageFixture::OnContextReleased(CefRefPtr<CefV8Context> context) {
  app_->OnContextReleased(browser_.get(), frame_.get(), context);
}

void RenderPageFixture::OnUncaughtException(const std::wstring& message) { scriptErrors.push_back(Utf8(message)); }

void RenderPageFixture::OnConsoleMessage(const std::string& level, const std::wstring& message) {
  consoleLines.push_back(level + ": " + Utf8(message));
}

void RenderPageFixture::PostTask(std::function<void()> task, int /*delayMs*/) { tasks_.push_back(task); }
