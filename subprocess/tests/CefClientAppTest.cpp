// The application's fan-out of render-process callbacks and its browser registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CefClientApp.h"
#include "RenderPageFixture.h"

namespace {

class TestLoadHandler : public CefLoadHandler {
  IMPLEMENT_REFCOUNTING(TestLoadHandler);
};

// Records each callback as "<name>:<event>" and answers with preset values.
class RecordingDelegate : public CefClientApp::RenderDelegate {
 public:
  RecordingDelegate(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  bool navigation_answer = false;
  bool message_answer = false;
  CefRefPtr<CefLoadHandler> load_handler;
  int seen_browser_id = -1;
  bool browser_found_in_registry = false;

  void OnBrowserCreated(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser> browser) override {
    log_->push_back(name_ + ":created");
    browser_found_in_registry = CefClientApp::GetBrowser(browser->GetIdentifier()).get() == browser.get();
  }
  void OnBrowserDestroyed(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser> browser) override {
    log_->push_back(name_ + ":destroyed");
    browser_found_in_registry = CefClientApp::GetBrowser(browser->GetIdentifier()) != nullptr;
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefClientApp>) override {
    log_->push_back(name_ + ":load");
    return load_handler;
  }
  bool OnBeforeNavigation(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                          cef_navigation_type_t, bool) override {
    log_->push_back(name_ + ":navigation");
    return navigation_answer;
  }
  bool OnProcessMessageReceived(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser>, CefProcessId,
                                CefRefPtr<CefProcessMessage>) override {
    log_->push_back(name_ + ":message");
    return message_answer;
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

class AppWithDelegates : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = new RecordingDelegate("A", &log_);
    second_ = new RecordingDelegate("B", &log_);
    app_ = new CefClientApp([this](CefClientApp::RenderDelegateSet& delegates) {
      delegates.insert(first_.get());
      delegates.insert(second_.get());
    });
    app_->OnRenderThreadCreated(CefListValue::Create());
    // The set's order is object identity: name the delegates in visiting order.
    if (first_.get() > second_.get()) std::swap(first_, second_);
  }
  void TearDown() override { CefClientApp::ClearBrowserRegistry(); }

  std::string Name(const CefRefPtr<RecordingDelegate>& d) const { return d.get() == first_.get() ? "1" : "2"; }
  std::vector<std::string> log_;
  CefRefPtr<CefClientApp> app_;
  CefRefPtr<RecordingDelegate> first_;
  CefRefPtr<RecordingDelegate> second_;
};

TEST_F(AppWithDelegates, ShortCircuitsOnFirstTrueAnswer) {
  const struct {
    bool first_answer;
    bool second_answer;
    bool expected;
    size_t expected_calls;
  } cases[] = {
      {true, true, true, 1},
      {false, true, true, 2},
      {false, false, false, 2},
  };
  for (const auto& c : cases) {
    first_->navigation_answer = first_->message_answer = c.first_answer;
    second_->navigation_answer = second_->message_answer = c.second_answer;
    log_.clear();
    EXPECT_EQ(c.expected, app_->OnBeforeNavigation(nullptr, nullptr, nullptr, NAVIGATION_OTHER, false));
    EXPECT_EQ(c.expected_calls, log_.size());
    log_.clear();
    EXPECT_EQ(c.expected, app_->OnProcessMessageReceived(nullptr, PID_BROWSER, nullptr));
    EXPECT_EQ(c.expected_calls, log_.size());
  }
}

TEST_F(AppWithDelegates, LoadHandlerIsTheFirstNonNullOne) {
  CefRefPtr<CefLoadHandler> handler = new TestLoadHandler();
  second_->load_handler = handler;
  EXPECT_EQ(handler.get(), app_->GetLoadHandler().get());
  EXPECT_EQ(2u, log_.size());
  first_->load_handler = new TestLoadHandler();
  log_.clear();
  EXPECT_EQ(first_->load_handler.get(), app_->GetLoadHandler().get());
  EXPECT_EQ(1u, log_.size());
}

TEST(CefClientAppAlone, WithoutDelegatesNothingIsHandled) {
  CefRefPtr<CefClientApp> app = new CefClientApp();
  EXPECT_FALSE(app->OnBeforeNavigation(nullptr, nullptr, nullptr, NAVIGATION_OTHER, false));
  EXPECT_FALSE(app->OnProcessMessageReceived(nullptr, PID_BROWSER, nullptr));
  EXPECT_EQ(nullptr, app->GetLoadHandler().get());
  EXPECT_EQ(app.get(), static_cast<CefClientApp*>(app->GetRenderProcessHandler().get()));
  EXPECT_EQ(nullptr, app->GetBrowserProcessHandler().get());
}

TEST(CefClientAppAlone, RenderThreadCreatesOneBridgeDelegatePerCall) {
  CefClientApp::RenderDelegateSet made;
  CefRefPtr<CefClientApp> app = new CefClientApp([&made](CefClientApp::RenderDelegateSet& delegates) {
    CefClientApp::CreateRenderDelegates(delegates);
    made = delegates;
  });
  app->OnRenderThreadCreated(CefListValue::Create());
  ASSERT_EQ(1u, made.size());
  EXPECT_NE(nullptr, dynamic_cast<CJsBridgeRenderDelegate*>(made.begin()->get()));
}

TEST_F(AppWithDelegates, BrowserRegistryFollowsCreationAndDestruction) {
  CefRefPtr<FakeBrowser> one = new FakeBrowser(7, nullptr);
  CefRefPtr<FakeBrowser> again = new FakeBrowser(7, nullptr);
  app_->OnBrowserCreated(one.get());
  EXPECT_TRUE(first_->browser_found_in_registry);  // registered before the delegates hear of it
  app_->OnBrowserCreated(again.get());
  EXPECT_EQ(again.get(), CefClientApp::GetBrowser(7).get());
  EXPECT_EQ(nullptr, CefClientApp::GetBrowser(8).get());

  app_->OnBrowserDestroyed(again.get());
  EXPECT_FALSE(first_->browser_found_in_registry);  // gone before the delegates hear of it
  EXPECT_EQ(nullptr, CefClientApp::GetBrowser(7).get());
  log_.clear();
  app_->OnBrowserDestroyed(again.get());  // unknown id: the delegates are still told
  EXPECT_EQ(2u, log_.size());
}

TEST(CefClientAppAlone, ReleasingTheAppEmptiesTheRegistry) {
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(3, nullptr);
  {
    CefRefPtr<CefClientApp> app = new CefClientApp();
    app->OnBrowserCreated(browser.get());
    EXPECT_FALSE(browser->HasOneRef());
  }
  EXPECT_EQ(nullptr, CefClientApp::GetBrowser(3).get());
  EXPECT_TRUE(browser->HasOneRef());
}

}  // namespace
