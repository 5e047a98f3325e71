// The application's fan-out of render-process callbacks and its browser registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "CefClientApp.h"
#include "RenderPageFixture.h"
#include "testing/cef_testing_page.h"

namespace {

// The render process's callbacks run on its renderer thread: in every test of this program (the render side's
// tests) the test's own thread plays it, from before the fixture is made until after it is gone. Tasks posted to
// it run when a test runs them; what a test leaves queued is dropped when the thread ends with the test.
class RendererThreadPerTest : public ::testing::EmptyTestEventListener {
public:
    // gtest fires this before it constructs the fixture and OnTestEnd after it has destroyed it,
    // so fixture constructors, SetUp and member destructors all run on a live renderer thread.
    void OnTestStart(const ::testing::TestInfo&) override { cef_testing_renderer_thread_begin(); }
    void OnTestEnd(const ::testing::TestInfo&) override { cef_testing_renderer_thread_end(); }
};
// The flag exists only for its initializer, which adds the listener during static initialization,
// before the tests start. The listener list owns the object passed to Append, so nothing here
// deletes it.
const bool g_rendererThreadPerTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RendererThreadPerTest());
    return true;
}();

// Overrides nothing: the tests compare only its address, to tell which delegate's handler came
// back.
class TestLoadHandler : public CefLoadHandler {
    IMPLEMENT_REFCOUNTING(TestLoadHandler);
};

// Records each callback as "<name>:<event>" and answers with preset values.
class RecordingDelegate : public CefClientApp::RenderDelegate {
public:
    // The log is borrowed and shared by both delegates, so its size is the number of delegates
    // called, whichever they were. It must outlive them.
    RecordingDelegate(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    bool navigation_answer = false;
    bool message_answer = false;
    CefRefPtr<CefLoadHandler> load_handler;
    int seen_browser_id = -1;
    bool browser_found_in_registry = false;

    void OnBrowserCreated(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser> browser) override {
        m_log->push_back(m_name + ":created");
        // True only if the registry returns this very object; another browser under the same id
        // gives false.
        browser_found_in_registry = CefClientApp::GetBrowser(browser->GetIdentifier()).get() == browser.get();
    }
    void OnBrowserDestroyed(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser> browser) override {
        m_log->push_back(m_name + ":destroyed");
        // Asks a wider question than in OnBrowserCreated: any browser still held under this id
        // sets the flag, so false means that the entry is gone. Each callback overwrites the last
        // result.
        browser_found_in_registry = CefClientApp::GetBrowser(browser->GetIdentifier()) != nullptr;
    }
    CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefClientApp>) override {
        // Logged even when the answer is null, so the log also shows delegates that were asked and
        // passed over.
        m_log->push_back(m_name + ":load");
        return load_handler;
    }
    bool OnBeforeNavigation(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                            cef_navigation_type_t, bool) override {
        m_log->push_back(m_name + ":navigation");
        return navigation_answer;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefClientApp>, CefRefPtr<CefBrowser>, CefProcessId,
                                  CefRefPtr<CefProcessMessage>) override {
        m_log->push_back(m_name + ":message");
        return message_answer;
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

class AppWithDelegates : public ::testing::Test {
protected:
    void SetUp() override {
        // "A" and "B" follow construction order, while m_first and m_second follow visiting order
        // after the swap below. If B has the lower address, m_first ends up as B, so the tests go
        // by the members and the log's size, not by the letters.
        m_first = new RecordingDelegate("A", &m_log);
        m_second = new RecordingDelegate("B", &m_log);
        // The callback reads both members through this, so they must be assigned before it can
        // run.
        m_app = new CefClientApp([this](CefClientApp::RenderDelegateSet& delegates) {
            delegates.insert(m_first.get());
            delegates.insert(m_second.get());
        });
        m_app->OnRenderThreadCreated(CefListValue::Create());
        // The set's order is object identity: name the delegates in visiting order.
        if (m_first.get() > m_second.get()) std::swap(m_first, m_second);
    }
    // The registry is reached through static functions and is not tied to one fixture, so an entry
    // left by one test could be found by the next.
    void TearDown() override { CefClientApp::ClearBrowserRegistry(); }

    std::string Name(const CefRefPtr<RecordingDelegate>& d) const { return d.get() == m_first.get() ? "1" : "2"; }
    // Declared before the app and the delegates, hence destroyed after them: their pointers to it
    // stay valid to the end.
    std::vector<std::string> m_log;
    CefRefPtr<CefClientApp> m_app;
    CefRefPtr<RecordingDelegate> m_first;
    CefRefPtr<RecordingDelegate> m_second;
};

// With answers {true, true} the log holds one entry, as the second delegate is never asked; with
// {false, true} it holds two and the result is still true. One table serves both callbacks, so the
// log is cleared between them.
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
        m_first->navigation_answer = m_first->message_answer = c.first_answer;
        m_second->navigation_answer = m_second->message_answer = c.second_answer;
        m_log.clear();
        EXPECT_EQ(c.expected, m_app->OnBeforeNavigation(nullptr, nullptr, nullptr, NAVIGATION_OTHER, false));
        EXPECT_EQ(c.expected_calls, m_log.size());
        m_log.clear();
        EXPECT_EQ(c.expected, m_app->OnProcessMessageReceived(nullptr, PID_BROWSER, nullptr));
        EXPECT_EQ(c.expected_calls, m_log.size());
    }
}

TEST_F(AppWithDelegates, LoadHandlerIsTheFirstNonNullOne) {
    CefRefPtr<CefLoadHandler> handler = new TestLoadHandler();
    // The first delegate still answers null here, so both are asked and two entries are logged.
    m_second->load_handler = handler;
    EXPECT_EQ(handler.get(), m_app->GetLoadHandler().get());
    EXPECT_EQ(2u, m_log.size());
    // The second delegate keeps its handler, so this one is returned because of its position, and
    // one entry is logged.
    m_first->load_handler = new TestLoadHandler();
    m_log.clear();
    EXPECT_EQ(m_first->load_handler.get(), m_app->GetLoadHandler().get());
    EXPECT_EQ(1u, m_log.size());
}

TEST(CefClientAppAlone, WithoutDelegatesNothingIsHandled) {
    CefRefPtr<CefClientApp> app = new CefClientApp();
    EXPECT_FALSE(app->OnBeforeNavigation(nullptr, nullptr, nullptr, NAVIGATION_OTHER, false));
    EXPECT_FALSE(app->OnProcessMessageReceived(nullptr, PID_BROWSER, nullptr));
    EXPECT_EQ(nullptr, app->GetLoadHandler().get());
    // The app is its own render process handler. The cast goes back from the handler base to the
    // app, so that two pointers of the same type are compared.
    EXPECT_EQ(app.get(), static_cast<CefClientApp*>(app->GetRenderProcessHandler().get()));
    EXPECT_EQ(nullptr, app->GetBrowserProcessHandler().get());
}

TEST(CefClientAppAlone, RenderThreadCreatesOneBridgeDelegatePerCall) {
    CefClientApp::RenderDelegateSet made;
    CefRefPtr<CefClientApp> app = new CefClientApp([&made](CefClientApp::RenderDelegateSet& delegates) {
        CefClientApp::CreateRenderDelegates(delegates);
        // Copies the set so that its delegates can be examined after the callback has returned.
        made = delegates;
    });
    app->OnRenderThreadCreated(CefListValue::Create());
    // Must stop the test on failure: begin() of an empty set could not be dereferenced below.
    ASSERT_EQ(1u, made.size());
    EXPECT_NE(nullptr, dynamic_cast<CJsBridgeRenderDelegate*>(made.begin()->get()));
}

TEST_F(AppWithDelegates, BrowserRegistryFollowsCreationAndDestruction) {
    CefRefPtr<FakeBrowser> one = new FakeBrowser(7, nullptr);
    // A different object with the same id 7, to show that the later registration replaces the
    // earlier one.
    CefRefPtr<FakeBrowser> again = new FakeBrowser(7, nullptr);
    m_app->OnBrowserCreated(one.get());
    EXPECT_TRUE(m_first->browser_found_in_registry);  // registered before the delegates hear of it
    m_app->OnBrowserCreated(again.get());
    EXPECT_EQ(again.get(), CefClientApp::GetBrowser(7).get());
    EXPECT_EQ(nullptr, CefClientApp::GetBrowser(8).get());

    m_app->OnBrowserDestroyed(again.get());
    EXPECT_FALSE(m_first->browser_found_in_registry);  // gone before the delegates hear of it
    // The replaced browser does not come back: once the entry for 7 is removed, the lookup gives
    // null although `one` is still alive.
    EXPECT_EQ(nullptr, CefClientApp::GetBrowser(7).get());
    m_log.clear();
    m_app->OnBrowserDestroyed(again.get());  // unknown id: the delegates are still told
    EXPECT_EQ(2u, m_log.size());
}

TEST(CefClientAppAlone, ReleasingTheAppEmptiesTheRegistry) {
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(3, nullptr);
    {
        CefRefPtr<CefClientApp> app = new CefClientApp();
        app->OnBrowserCreated(browser.get());
        // The test holds one reference, so a false answer means that another is held since
        // OnBrowserCreated.
        EXPECT_FALSE(browser->HasOneRef());
    }
    EXPECT_EQ(nullptr, CefClientApp::GetBrowser(3).get());
    // A null lookup alone would not show that the reference was dropped; the count back at one
    // does.
    EXPECT_TRUE(browser->HasOneRef());
}

}  // namespace
