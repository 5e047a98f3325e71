/*
 * Exercises real windows built from a JSON layout: lookup by class name, notifications within and
 * across threads, closing, focus, message filters and the back buffer, plus the engine's message
 * loop and settings. The fixture registers the probe class and writes a fresh layout before each
 * test; a test then creates a dialog, drives it with window messages and checks what the dialog
 * and the probes' journal recorded. Posted work happens only while the window's thread pumps, so
 * tests that depend on it call PumpUntil before they check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Orvane.h"
#include "TestSupport.h"

using namespace orvane_test;

namespace {

// The tests depend on these numbers. LT positions count from the top left, so "content" covers x
// 10 to 110 and y 10 to 40; RB counts from the bottom right, so "okBtn" follows the window's size.
// The two TestProbe controls account for the two destroy and two delete lines expected in the
// journal.
const char kDialogLayout[] = R"({
  "window": { "size": "240,120", "bkcolor": "#000000" },
  "root": { "class": "Container", "name": "root", "bkcolor": "#102030", "children": [
    { "class": "Label", "name": "content", "pos": "LT|10,10,100,30", "bkcolor": "#C08040", "text": "x" },
    { "class": "Label", "name": "hidden", "pos": "LT|10,50,100,30", "bkcolor": "#FF0000", "visible": false },
    { "class": "TestProbe", "name": "first", "pos": "LT|120,10,50,30" },
    { "class": "TestProbe", "name": "second", "pos": "LT|120,50,50,30" },
    { "class": "Button", "name": "okBtn", "pos": "RB|10,10,60,24", "text": "OK" } ] }
})";

// A dialog that records its notifications and closes itself on a click of "okBtn".
class DialogWindow : public CWindowUI {
public:
    explicit DialogWindow(std::atomic<bool>* deleted = nullptr) : m_deleted(deleted) {
        // Each dialog gets a class name of its own, so a search by class cannot hit another test's
        // window.
        SetWindowClassName(UniqueName(L"OrvaneWindowTest").c_str());
    }
    ~DialogWindow() override {
        // The flag belongs to the test and must outlive the dialog; it is how a test learns that
        // the library deleted the object.
        if (m_deleted) *m_deleted = true;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A message that a filter has ended does not get this far, so the count tells the two
        // cases apart.
        if (message == WM_APP + 7) ++appMessages;
        return CWindowUI::WindowProc(message, wParam, lParam);
    }
    bool OnNotify(TEventUI* event) override {
        // Atomic because tests also read it from other threads. 0 means that no notification ever
        // came, as no thread has the id 0.
        notifyThread = GetCurrentThreadId();
        lastType = event->type;
        lastSender = event->sender;
        lastWParam = event->wParam;
        // For UIEVENT_USER a nonzero lParam must be the address of a live int.
        if (event->type == UIEVENT_USER && event->lParam) {
            // The record lives on the sender's stack: it must still be there.
            *reinterpret_cast<int*>(event->lParam) += 1;
        }
        if (event->type == UIEVENT_CLICK && event->sender && _wcsicmp(event->sender->GetId(), L"okBtn") == 0) {
            ++clicks;
            // Only asks for the close; the dialog and the event's sender are still needed once
            // this handler returns.
            CloseWindow(1);
            return true;
        }
        // This value travels back to the caller of SendNotify: true for UIEVENT_USER, false for
        // whatever else was not handled above.
        return event->type == UIEVENT_USER;
    }
    void OnClose() override {
        ++closes;
        CWindowUI::OnClose();
    }

    std::atomic<DWORD> notifyThread{0};
    UINT lastType = 0;
    CControlUI* lastSender = nullptr;
    WPARAM lastWParam = 0;
    int clicks = 0;
    int closes = 0;
    int appMessages = 0;

private:
    std::atomic<bool>* m_deleted;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal is shared by the whole process, so lines from earlier tests would spoil the
        // counts.
        Journal().clear();
        // Must come before a window is created, since the layout names this class.
        GetUIEngine()->RegisterControlClass(L"TestProbe", &ProbeControl::CreateObject);
        layout = UniqueName(L"dialog");
        WriteLayout(layout, kDialogLayout);
    }
    // Runs what the test left in the queue, so it does not spill into the next one.
    void TearDown() override { PumpPending(); }

    // Presses and releases at the middle of the control, in client coordinates: "first" covers 120
    // to 170 by 10 to 40, so the point is 145, 25. Both messages are sent, not posted, so the
    // handlers have run when this returns.
    static void Click(HWND hwnd, CControlUI* control) {
        const RECT& rc = control->GetRect();
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    }

    std::wstring layout;
};

// Returns the helper program's exit code, which the tests expect to be 0 when the window is found
// and 1 when it is not. -1 means it could not be started; 3 means it overran 20 seconds or its
// exit code could not be read.
int RunProbe(const std::wstring& className) {
    std::wstring cmd = L"\"" + ProgramFolder() + L"orvane_find_window_probe.exe\" \"" + className + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1;
    DWORD code = 3;
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 4);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

TEST_F(WindowTest, OtherProcessFindsTheWindowByItsExactClassName) {
    DialogWindow window;
    ASSERT_NE(window.Create(NULL, layout.c_str(), 0, 0, 0, 0), nullptr);
    wchar_t className[256] = {};
    GetClassNameW(window.GetHWND(), className, 256);
    EXPECT_STREQ(className, window.GetWindowClassName());
    EXPECT_EQ(RunProbe(window.GetWindowClassName()), 0);
    // One extra letter must already miss, which shows that the whole name is compared.
    EXPECT_EQ(RunProbe(window.GetWindowClassName() + std::wstring(L"x")), 1);
    DestroyWindow(window.GetHWND());
    // The object outlives its window, so the class name can still be read here.
    EXPECT_EQ(RunProbe(window.GetWindowClassName()), 1);
}

TEST_F(WindowTest, NotifyFromAnotherThreadIsHandledOnTheWindowThreadBeforeItReturns) {
    DialogWindow window;
    ASSERT_NE(window.Create(NULL, layout.c_str(), 0, 0, 0, 0), nullptr);
    CControlUI* sender = window.FindControl(L"first");
    ASSERT_NE(sender, nullptr);

    std::atomic<bool> done(false);
    bool result = false;
    int record = 41;
    int seenAfterReturn = 0;
    std::thread foreign([&] {
        // The record lives in the test's frame. It goes from 41 to 42 in OnNotify, and reading it
        // straight after the call shows whether the call waited for the handler.
        result = sender->SendNotify(UIEVENT_USER, 3, reinterpret_cast<LPARAM>(&record));
        seenAfterReturn = record;
        done = true;
    });
    // The notification is handled on this thread, so it has to pump; joining first would leave
    // both threads waiting for each other.
    const bool finished = PumpUntil([&] { return done.load(); });
    // Joined before the first assertion that can return, because the lambda uses this frame and
    // destroying a joinable std::thread ends the program.
    foreign.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(result);
    EXPECT_EQ(seenAfterReturn, 42);  // handled before SendNotify returned
    EXPECT_EQ(window.notifyThread.load(), GetCurrentThreadId());
    EXPECT_EQ(window.lastSender, sender);
    EXPECT_EQ(window.lastWParam, 3u);

    // On the window's own thread the call is direct.
    record = 0;
    EXPECT_TRUE(sender->SendNotify(UIEVENT_USER, 5, reinterpret_cast<LPARAM>(&record)));
    EXPECT_EQ(record, 1);
    EXPECT_FALSE(sender->SendNotify(UIEVENT_USER + 1));  // the handler's own verdict
}

// A UI thread that builds a dialog, runs the engine loop until it is told to quit, and then stays
// blocked (no message loop) until released, as a plug-in thread does while it shuts the browser down.
struct EndedLoopThread {
    static DWORD WINAPI Run(void* param) {
        EndedLoopThread* self = static_cast<EndedLoopThread*>(param);
        DialogWindow window;
        if (window.Create(NULL, self->layout.c_str(), 0, 0, 0, 0)) {
            self->sender = window.FindControl(L"first");
            // Posted before the loop starts, so the loop returns by itself and the thread reaches
            // the blocked state without outside help.
            PostQuitMessage(-1);
            GetUIEngine()->RunMessageLoop();
        }
        // Signalled even if the window could not be created; sender is then null, and the test
        // fails on that instead of on a timeout.
        SetEvent(self->loopEnded);
        // A plain wait that runs no messages: this is the state the test needs. The dialog stays
        // alive throughout, so sender remains valid.
        WaitForSingleObject(self->release, 20000);
        PumpPending();  // lets a blocked sender go if the test failed
        // Read after the pump, so a notification that was delivered late still counts as
        // delivered.
        self->notified = window.notifyThread.load() != 0;
        return 0;
    }
    std::wstring layout;
    CControlUI* sender = nullptr;
    HANDLE loopEnded = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);
    bool notified = false;
};

TEST_F(WindowTest, NotifyToAThreadWhoseLoopEndedIsDroppedInsteadOfBlocking) {
    EndedLoopThread ui;
    ui.layout = layout;
    HANDLE thread = CreateThread(NULL, 0, &EndedLoopThread::Run, &ui, 0, NULL);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(ui.loopEnded, 10000), WAIT_OBJECT_0);
    ASSERT_NE(ui.sender, nullptr);
    HANDLE returned = CreateEventW(NULL, TRUE, FALSE, NULL);
    // Starts as true, so the false expected below can only come from SendNotify.
    bool result = true;
    std::thread foreign([&] {
        result = ui.sender->SendNotify(UIEVENT_USER);
        SetEvent(returned);
    });
    const bool returnedInTime = WaitForSingleObject(returned, 5000) == WAIT_OBJECT_0;
    // Must come before the join: if SendNotify did block, the UI thread's final pump is what lets
    // it return.
    SetEvent(ui.release);
    foreign.join();
    // The thread works on ui, which is in this frame, and writes notified last, so it has to end
    // before either is given up or read.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(ui.loopEnded);
    CloseHandle(ui.release);
    CloseHandle(returned);
    EXPECT_TRUE(returnedInTime);
    EXPECT_FALSE(result);
    EXPECT_FALSE(ui.notified);
}

TEST_F(WindowTest, NotifyMessageFromOutsideIsNoNotification) {
    // Any process can register the message by its name and send it with a made-up record address.
    DialogWindow window;
    ASSERT_NE(window.Create(NULL, layout.c_str(), 0, 0, 0, 0), nullptr);
    const UINT notify = RegisterWindowMessageW(L"Orvane.DeliverNotify");
    ASSERT_NE(notify, 0u);
    std::atomic<bool> done(false);
    int answered = 0;
    std::thread foreign([&] {
        const LPARAM forged[] = {static_cast<LPARAM>(0x10), static_cast<LPARAM>(0x7FFE0000),
                                 static_cast<LPARAM>(static_cast<LONG_PTR>(static_cast<LONG>(0xFFFFFFF0)))};
        for (LPARAM lParam : forged) {
            // Preset to 1 so that an answer of 0 must come from the window. A forged message
            // counts only if the call returned within 5 seconds and the answer is 0; all three
            // must.
            DWORD_PTR result = 1;
            if (SendMessageTimeoutW(window.GetHWND(), notify, 0, lParam, SMTO_NORMAL, 5000, &result) && result == 0)
                ++answered;
        }
        done = true;
    });
    const bool finished = PumpUntil([&] { return done.load(); });
    foreign.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(answered, 3);
    // Still the initial 0, so none of the forged messages reached OnNotify.
    EXPECT_EQ(window.notifyThread.load(), 0u);
    EXPECT_TRUE(IsWindow(window.GetHWND()));
}

TEST_F(WindowTest, NotifyWithoutWindowIsNotDelivered) {
    CLabelUI loose;
    // The control was never put into a window, so there is no handler to ask and the answer is
    // false.
    EXPECT_FALSE(loose.SendNotify(UIEVENT_CLICK));
}

TEST_F(WindowTest, CloseFromInsideTheClickHandlerDeletesTheWindowCleanly) {
    std::atomic<bool> deleted(false);
    // On the heap because auto-delete hands the object to the library; the test must not delete
    // it.
    DialogWindow* window = new DialogWindow(&deleted);
    HWND hwnd = window->Create(NULL, layout.c_str(), 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    window->SetAutoDel(true);
    window->ShowWindow(SW_SHOW);
    // Copied now, since the object that holds the name is gone by the time it is looked up.
    const std::wstring className = window->GetWindowClassName();

    Click(hwnd, window->FindControl(L"okBtn"));
    // The close is posted: the window and the object are still there after the handler returned.
    EXPECT_EQ(window->clicks, 1);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(deleted.load());
    EXPECT_EQ(window->GetCloseCode(), 1u);

    // The pump runs the posted close. From here on window points to a deleted object, so only
    // hwnd, className and the flag may be used.
    ASSERT_TRUE(PumpUntil([&] { return deleted.load(); }));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FindWindowW(className.c_str(), NULL), nullptr);
    // The controls were taken out of the window before the object went.
    EXPECT_EQ(JournalLines(L"destroy ").size(), 2u);
    EXPECT_EQ(JournalLines(L"delete ").size(), 2u);
}

TEST_F(WindowTest, CloseRunsOnCloseOnceAndKeepsAnObjectWithoutAutoDelete) {
    std::atomic<bool> deleted(false);
    {
        DialogWindow window(&deleted);
        ASSERT_NE(window.Create(NULL, layout.c_str(), 0, 0, 0, 0), nullptr);
        window.CloseWindow(7);
        // The null handle marks the end of the close. The object itself stays, as auto-delete was
        // not switched on, and goes only at the end of the block.
        ASSERT_TRUE(PumpUntil([&] { return window.GetHWND() == nullptr; }));
        EXPECT_EQ(window.closes, 1);
        EXPECT_FALSE(deleted.load());
    }
    EXPECT_TRUE(deleted.load());
}

TEST_F(WindowTest, ButtonClicksOnlyWhenReleasedOverIt) {
    DialogWindow window;
    HWND hwnd = window.Create(NULL, layout.c_str(), 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    const RECT rc = window.FindControl(L"okBtn")->GetRect();
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 2, rc.top + 2));
    // The point 1, 1 lies outside every child control, on the bare root.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));  // released elsewhere
    EXPECT_EQ(window.clicks, 0);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));  // pressed elsewhere
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(rc.left + 2, rc.top + 2));
    EXPECT_EQ(window.clicks, 0);
    window.FindControl(L"okBtn")->SetEnabled(false);
    Click(hwnd, window.FindControl(L"okBtn"));
    EXPECT_EQ(window.clicks, 0);
}

TEST_F(WindowTest, FocusEventsOnlyOnARealChange) {
    DialogWindow window;
    HWND hwnd = window.Create(NULL, layout.c_str(), 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    CControlUI* first = window.FindControl(L"first");
    CControlUI* second = window.FindControl(L"second");
    // Drops the lines written while the window was built, leaving only what the steps below cause.
    Journal().clear();
    Click(hwnd, first);
    Click(hwnd, first);
    first->SetFocus();
    EXPECT_TRUE(first->IsFocused());
    second->KillFocus();  // not focused: nothing happens
    Click(hwnd, second);
    second->KillFocus();
    EXPECT_EQ(window.GetFocusControl(), nullptr);
    // In this trace 25 is focus gained and 24 focus lost. The first click gives 25; the second
    // click and SetFocus add nothing; the click on "second" takes focus from "first" before giving
    // it; the last KillFocus ends it.
    const std::vector<std::wstring> expected = {L"event first 25", L"event first 24", L"event second 25",
                                                L"event second 24"};
    std::vector<std::wstring> focusEvents;
    for (const std::wstring& line : Journal()) {
        // The length check keeps size() - 3 from wrapping. The space is part of the match, so a
        // type such as 124 is not mistaken for 24.
        if (line.size() > 3 &&
            (line.compare(line.size() - 3, 3, L" 24") == 0 || line.compare(line.size() - 3, 3, L" 25") == 0))
            focusEvents.push_back(line);
    }
    EXPECT_EQ(focusEvents, expected);
}

// A filter that ends one message and removes itself from inside its own call.
class AppMessageFilter : public IMessageFilterUI {
public:
    explicit AppMessageFilter(CWindowUI* window) : m_window(window) {}
    LRESULT MessageFilter(UINT message, WPARAM wParam, LPARAM, bool& handled) override {
        ++seen;
        if (message == WM_APP + 7 && wParam == 1) {
            handled = true;
            return 99;
        }
        // Changes the window's filter list while the window is calling this filter. handled is
        // left alone, so the message goes on to the window.
        if (message == WM_APP + 7 && wParam == 2) m_window->RemoveMessageFilter(this);
        return 0;
    }
    int seen = 0;

private:
    CWindowUI* m_window;
};

TEST_F(WindowTest, MessageFilterSeesMessagesFirstAndCanEndThem) {
    DialogWindow window;
    HWND hwnd = window.Create(NULL, layout.c_str(), 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    // The window keeps only a pointer, so the filter must be removed before it is destroyed; the
    // message with wParam 2 takes care of that.
    AppMessageFilter filter(&window);
    window.AddMessageFilter(&filter);
    window.AddMessageFilter(&filter);  // once only
    EXPECT_EQ(SendMessageW(hwnd, WM_APP + 7, 1, 0), 99);
    EXPECT_EQ(window.appMessages, 0);
    EXPECT_EQ(filter.seen, 1);
    SendMessageW(hwnd, WM_APP + 7, 2, 0);  // not handled: the window sees it; the filter leaves
    EXPECT_EQ(window.appMessages, 1);
    SendMessageW(hwnd, WM_APP + 7, 1, 0);
    // The filter saw the first two messages and was gone for the third; the window saw the second
    // and third. A filter registered twice would have been called more often.
    EXPECT_EQ(filter.seen, 2);
    EXPECT_EQ(window.appMessages, 2);
}

TEST_F(WindowTest, BackBufferShowsVisibleControls) {
    DialogWindow window;
    HWND hwnd = window.Create(NULL, layout.c_str(), 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    window.ShowWindow(SW_SHOW);
    // Invalidate only marks the area; UpdateWindow then paints at once, so the buffer is filled
    // without running a message loop.
    window.Invalidate();
    UpdateWindow(hwnd);
    DibObj* buffer = window.GetDibObj();
    ASSERT_NE(buffer, nullptr);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(buffer->GetWidth(), client.right);
    EXPECT_EQ(buffer->GetHeight(), client.bottom);
    // Rows run from the top with no padding, four bytes a pixel. The mask drops the top byte, so
    // the rest compares directly with the layout's colours: #C08040 is 0xC08040.
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const DWORD*>(buffer->GetBits())[y * buffer->GetWidth() + x] & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(12, 12), 0xC08040u);  // the label's background
    int textPixels = 0;                   // and its text "x" in black on it
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 110; ++x) textPixels += pixel(x, y) != 0xC08040u;
    // The bar is low on purpose, as the exact number of pixels depends on the font.
    EXPECT_GT(textPixels, 3);
    EXPECT_EQ(pixel(12, 52), 0x102030u);  // the hidden label is not drawn: the root shows
    EXPECT_EQ(pixel(230, 5), 0x102030u);

    // The buffer follows the client size.
    SetWindowPos(hwnd, NULL, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Fetched again because a resize may replace the buffer, and the old pointer must not be
    // relied on. The expected size equals the whole window's, so the window has no frame of its
    // own.
    buffer = window.GetDibObj();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetWidth(), 300);
    EXPECT_EQ(buffer->GetHeight(), 150);
    const RECT ok = window.FindControl(L"okBtn")->GetRect();
    // Ten pixels in from the right and bottom edges: 300 - 10 = 290 and 150 - 10 = 140.
    EXPECT_EQ(ok.right, 290);
    EXPECT_EQ(ok.bottom, 140);
}

TEST(MessageLoop, RunMessageLoopReturnsTheQuitCode) {
    PostQuitMessage(-1);
    EXPECT_EQ(GetUIEngine()->RunMessageLoop(), -1);
    // The second round shows that the loop took the first quit message out of the queue and can be
    // run again on the same thread.
    PostQuitMessage(3);
    EXPECT_EQ(GetUIEngine()->RunMessageLoop(), 3);
}

TEST(Engine, RecordsOptionsAndRefusesEmptyRegistrations) {
    CUIEngine* engine = GetUIEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(GetUIRes(), nullptr);
    EXPECT_EQ(engine->GetInstanceHandle(), GetModuleHandleW(NULL));
    engine->SetDpiScale(150, true);
    EXPECT_TRUE(engine->IsHighDpiEnabled());
    EXPECT_EQ(engine->GetDpiScale(), 150);
    // The engine is shared by all tests in the process, so the scale is put back to 100.
    engine->SetDpiScale(100, false);
    EXPECT_FALSE(engine->IsHighDpiEnabled());
    EXPECT_FALSE(engine->RegisterControlClass(L"", &ProbeControl::CreateObject));
    EXPECT_FALSE(engine->RegisterControlClass(L"X", nullptr));
    EXPECT_EQ(engine->CreateControl(L"NoSuchClass"), nullptr);
    // The layouts write "Label", so this also shows that case is ignored. The caller owns the
    // created control.
    std::unique_ptr<CControlUI> label(engine->CreateControl(L"label"));
    EXPECT_NE(dynamic_cast<CLabelUI*>(label.get()), nullptr);
}

}  // namespace
