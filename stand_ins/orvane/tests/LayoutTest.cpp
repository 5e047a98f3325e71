/*
 * Opens real windows from JSON layouts and checks which controls appear, where they are placed,
 * and in what order they are configured, initialised and destroyed. The fixture writes a layout
 * under a new name and keeps the window until TearDown. The probe controls and the window write to
 * one shared journal, which SetUp empties and the order tests compare. A table covers the position
 * rules, a separate test covers the search order of skin folders without a window, and the last
 * one opens the shipped skins.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Orvane.h"
#include "TestSupport.h"

using namespace orvane_test;

namespace {

// A plain window of the layout tests; it records when OnCreate ran.
class LayoutWindow : public CWindowUI {
public:
    // A test later searches for this class name with FindWindowW, so it should not be shared with
    // another window.
    LayoutWindow() { SetWindowClassName(UniqueName(L"OrvaneLayoutTest").c_str()); }
    void OnCreate() override { Journal().push_back(L"oncreate"); }
};

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal outlives a single test; old lines would spoil the next comparison.
        Journal().clear();
        GetUIEngine()->RegisterControlClass(L"TestProbe", &ProbeControl::CreateObject);
    }
    void TearDown() override {
        // The window goes first, so that messages left over from its destruction are pumped before
        // the next test.
        window.reset();
        PumpPending();
    }
    // The zero size lets Create take the layout's size, or 400 by 300 if there is none. Each call
    // replaces the previous window, so control pointers from an earlier call are dead. A NULL
    // handle is passed on for the tests that expect failure.
    HWND CreateFrom(const std::string& json) {
        const std::wstring name = UniqueName(L"layout");
        WriteLayout(name, json);
        window.reset(new LayoutWindow());
        return window->Create(NULL, name.c_str(), 0, 0, 0, 0);
    }
    std::unique_ptr<LayoutWindow> window;
};

const char kNestedLayout[] = R"({
  "window": { "size": "300,200", "title": "t" },
  "root": { "class": "Container", "name": "root", "children": [
    { "class": "Label", "name": "content", "text": "hello", "pos": "LT|10,10,100,20" },
    { "class": "Container", "name": "panel", "pos": "LT|100,50,150,100", "children": [
      { "class": "Button", "name": "okBtn", "pos": "RB|5,5,40,20", "text": "OK" },
      { "class": "Edit", "name": "url", "pos": "LT|0,0,100,20" } ] } ] }
})";

TEST_F(LayoutTest, FindsControlsByNameInAnyCase) {
    HWND hwnd = CreateFrom(kNestedLayout);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(window->GetRoot(), nullptr);
    CControlUI* content = window->FindControl(L"content");
    ASSERT_NE(content, nullptr);
    EXPECT_STREQ(content->GetId(), L"content");
    EXPECT_STREQ(content->GetText(), L"hello");
    EXPECT_NE(dynamic_cast<CLabelUI*>(content), nullptr);
    EXPECT_EQ(content->GetWindow(), window.get());
    // Lookup ignores case, and both methods must lead to the same control.
    EXPECT_EQ(window->FindControl(L"OKBTN"), window->GetItem(L"okBtn"));
    EXPECT_NE(dynamic_cast<CButtonUI*>(window->GetItem(L"okBtn")), nullptr);
    EXPECT_NE(dynamic_cast<CEditUI*>(window->GetItem(L"url")), nullptr);
    EXPECT_EQ(window->GetItem(L"missing"), nullptr);
    EXPECT_EQ(window->FindControl(L""), nullptr);
    EXPECT_EQ(window->FindControl(nullptr), nullptr);
    // Rectangles are in the window's client coordinates, nested ones offset by their parents.
    RECT client;
    // The popup has no frame, so its client area equals the size in the layout.
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    // The panel covers x 100 to 250 and y 50 to 150. RB|5,5,40,20 puts the button's right edge at
    // 250 - 5 = 245 and its left at 205, its bottom at 150 - 5 = 145 and its top at 125.
    const RECT ok = window->GetItem(L"okBtn")->GetRect();
    EXPECT_EQ(ok.left, 100 + 150 - 5 - 40);
    EXPECT_EQ(ok.top, 50 + 100 - 5 - 20);
    EXPECT_EQ(ok.right, 245);
    EXPECT_EQ(ok.bottom, 145);
}

// The layout writes testprobe for a class registered as TestProbe, so this also shows that class
// names match in any case.
TEST_F(LayoutTest, RegisteredClassIsBuiltThenConfiguredThenInitialisedOnceInItsWindow) {
    HWND hwnd = CreateFrom(R"({
    "window": { "size": "200,100" },
    "root": { "class": "Container", "children": [
      { "class": "testprobe", "name": "cef", "url": "https://shop.example/", "windowless": 0 } ] }
  })");
    ASSERT_NE(hwnd, nullptr);
    ProbeControl* probe = dynamic_cast<ProbeControl*>(window->FindControl(L"cef"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->initCount, 1);
    EXPECT_EQ(probe->hwndAtInit, hwnd);
    // Attributes (numbers as text) come before Init, Init before OnCreate.
    const std::vector<std::wstring> expected = {L"attr name=cef", L"attr url=https://shop.example/",
                                                L"attr windowless=0", L"init cef", L"oncreate"};
    // The whole journal is compared, so an extra or misplaced line fails too.
    EXPECT_EQ(Journal(), expected);
    // A second layout pass must not initialise the control again.
    window->Relayout();
    EXPECT_EQ(probe->initCount, 1);
}

TEST_F(LayoutTest, ControlsLeaveTheWindowWithOnDestroyBeforeDeletion) {
    ASSERT_NE(CreateFrom(R"({ "root": { "class": "Container", "children": [
      { "class": "TestProbe", "name": "a" }, { "class": "TestProbe", "name": "b" } ] } })"),
              nullptr);
    // Drops the lines written during creation, leaving just the destruction to compare.
    Journal().clear();
    // WM_NCDESTROY arrives before this call returns and deletes the tree. Both destroy lines
    // precede the first delete because the tree is visited in full beforehand. The window object
    // itself lives on, without handle or root.
    DestroyWindow(window->GetHWND());
    EXPECT_EQ(window->GetHWND(), nullptr);
    EXPECT_EQ(window->GetRoot(), nullptr);
    const std::vector<std::wstring> expected = {L"destroy a", L"destroy b", L"delete a", L"delete b"};
    EXPECT_EQ(Journal(), expected);
}

TEST_F(LayoutTest, ControlsAddedToALiveWindowJoinItAndAreInitialised) {
    ASSERT_NE(CreateFrom(R"({ "root": { "class": "Container", "name": "root" } })"), nullptr);
    // Add hands the control to its new parent: the tree deletes panel and probe later, so the test
    // must not.
    CContainerUI* panel = new CContainerUI();
    ProbeControl* probe = new ProbeControl();
    probe->SetId(L"late");
    panel->Add(probe);  // not in a window yet: no Init
    EXPECT_EQ(probe->initCount, 0);
    EXPECT_EQ(probe->GetWindow(), nullptr);
    // Joining the window has to reach the nested probe, not just the panel that is added.
    ASSERT_TRUE(window->GetRoot()->Add(panel));
    EXPECT_EQ(probe->initCount, 1);
    EXPECT_EQ(probe->GetWindow(), window.get());
    EXPECT_EQ(window->FindControl(L"LATE"), probe);
    // The focus is on a descendant of the panel, so removing the panel must clear a pointer to
    // something inside it.
    probe->SetFocus();
    ASSERT_TRUE(window->GetRoot()->Remove(panel));
    EXPECT_EQ(window->GetFocusControl(), nullptr);  // no reference to a deleted control is left
    // Panel and probe are deleted by now; the journal is what can still be asked.
    EXPECT_EQ(JournalLines(L"destroy late").size(), 1u);
    EXPECT_EQ(JournalLines(L"delete late").size(), 1u);
}

// The inner label has a known class but loses its place with its parent, while the next sibling
// shows that building goes on.
TEST_F(LayoutTest, UnknownClassIsLeftOutWithItsChildren) {
    ASSERT_NE(CreateFrom(R"({ "root": { "class": "Container", "children": [
      { "class": "NoSuchControl", "name": "cef", "children": [ { "class": "Label", "name": "inner" } ] },
      { "class": "Label", "name": "after" } ] } })"),
              nullptr);
    EXPECT_EQ(window->FindControl(L"cef"), nullptr);
    EXPECT_EQ(window->FindControl(L"inner"), nullptr);
    EXPECT_NE(window->FindControl(L"after"), nullptr);
}

TEST_F(LayoutTest, MissingOrBrokenLayoutCreatesNoWindow) {
    // Called without CreateFrom, which would have written the layout that must be missing here.
    window.reset(new LayoutWindow());
    EXPECT_EQ(window->Create(NULL, L"no-such-layout", 0, 0, 0, 0), nullptr);
    // Create gives up before it makes a window, so none of this class may exist.
    EXPECT_EQ(FindWindowW(window->GetWindowClassName(), NULL), nullptr);
    EXPECT_EQ(CreateFrom("{ \"root\": { \"class\": \"Container\" "), nullptr);  // cut short
    EXPECT_EQ(CreateFrom("[1, 2]"), nullptr);
    EXPECT_EQ(CreateFrom("{ \"window\": { \"size\": \"10,10\" } }"), nullptr);  // no root
    EXPECT_EQ(window->GetRoot(), nullptr);
}

// The "pos" attribute, applied to a live control and laid out again as a page would move a button.
struct PosCase {
    const char* name;
    const wchar_t* pos;
    RECT expected;  // in a 300 x 200 client area
};

// LayoutTest already derives from ::testing::Test, so the table row comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class PosAttribute : public LayoutTest, public ::testing::WithParamInterface<PosCase> {};

TEST_P(PosAttribute, PlacesTheControlInClientCoordinates) {
    ASSERT_NE(CreateFrom(R"({ "window": { "size": "300,200" },
      "root": { "class": "Container", "children": [ { "class": "Button", "name": "closeBtn" } ] } })"),
              nullptr);
    CControlUI* button = window->FindControl(L"closeBtn");
    ASSERT_NE(button, nullptr);
    button->SetAttribute(L"pos", GetParam().pos);
    button->Invalidate(false);
    EXPECT_TRUE(button->Resize());
    const RECT& rc = button->GetRect();
    const RECT& e = GetParam().expected;
    EXPECT_EQ(rc.left, e.left);
    EXPECT_EQ(rc.top, e.top);
    EXPECT_EQ(rc.right, e.right);
    EXPECT_EQ(rc.bottom, e.bottom);
    // A relayout of the whole window keeps the place.
    EXPECT_TRUE(window->GetRoot()->Resize());
    EXPECT_TRUE(EqualRect(&button->GetRect(), &e));
}

// With RT|10,8,24,24 the numbers are right margin, top margin, width and height: right is 300 - 10
// = 290, left 290 - 24 = 266, bottom 8 + 24 = 32. FILL takes four margins instead, so 1,2,3,4 ends
// at 300 - 3 = 297 and 200 - 4 = 196. Missing numbers count as 0, which leaves an empty rectangle
// at x = 300.
INSTANTIATE_TEST_SUITE_P(Anchors, PosAttribute,
                         ::testing::Values(PosCase{"right_top", L"RT|10,8,24,24", {266, 8, 290, 32}},
                                           PosCase{"left_top", L"LT|10,8,24,24", {10, 8, 34, 32}},
                                           PosCase{"no_anchor_is_left_top", L"10,8,24,24", {10, 8, 34, 32}},
                                           PosCase{"left_bottom", L"LB|5,6,50,20", {5, 174, 55, 194}},
                                           PosCase{"right_bottom", L"RB|5,6,50,20", {245, 174, 295, 194}},
                                           PosCase{"fill_margins", L"FILL|1,2,3,4", {1, 2, 297, 196}},
                                           PosCase{"empty_numbers", L"RT|,,,", {300, 0, 300, 0}}),
                         [](const ::testing::TestParamInfo<PosCase>& info) { return std::string(info.param.name); });

TEST(SkinFolders, HigherKindThenLaterFolderWins) {
    const std::wstring base = TempFolder() + L"kinds\\";
    const std::wstring a = base + L"a\\", b = base + L"b\\", c = base + L"c";
    // The result is ignored, since the folder may remain from an earlier run.
    CreateDirectoryW(base.c_str(), NULL);
    for (const std::wstring& folder : {a, b, c + L"\\"}) {
        CreateDirectoryW(folder.c_str(), NULL);
        // An empty file is enough: FindLayout is asked for a path, not for the contents.
        HANDLE f = CreateFileW((folder + L"main.json").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        CloseHandle(f);
    }
    CUIRes res;
    EXPECT_EQ(res.FindLayout(L"main"), L"");
    EXPECT_TRUE(res.AddSkinFolder(a.c_str(), 0));
    EXPECT_EQ(res.FindLayout(L"main"), a + L"main.json");
    EXPECT_TRUE(res.AddSkinFolder(b.c_str(), 1));
    EXPECT_TRUE(res.AddSkinFolder(c.c_str(), 0));  // no trailing backslash; lower kind
    // Folder b has kind 1 and wins, although c was added later with kind 0.
    EXPECT_EQ(res.FindLayout(L"main"), b + L"main.json");
    EXPECT_EQ(res.FindLayout(L"NormalTipDlg"), L"");
    EXPECT_FALSE(res.AddSkinFolder(L"", 2));
    // A new object for the tie: both folders have kind 0, so the one added last wins, and its path
    // gets the missing backslash.
    CUIRes equalKinds;
    equalKinds.AddSkinFolder(a.c_str(), 0);
    equalKinds.AddSkinFolder(c.c_str(), 0);
    EXPECT_EQ(equalKinds.FindLayout(L"main"), c + L"\\main.json");
}

// The shop's own skins: the layouts and control names the shop windows look up.
TEST_F(LayoutTest, ShippedSkinsHoldTheShopControls) {
    const std::wstring skins = ProgramFolder() + L"orvane_test_skins\\";
    // The folders go into the resource object that Create reads. The demoskin folder has the
    // higher kind, so its file wins where both hold the same layout.
    GetUIRes()->AddSkinFolder((skins + L"framework\\").c_str(), 0);
    GetUIRes()->AddSkinFolder((skins + L"demoskin\\").c_str(), 1);
    // The probe takes the place of the browser class, so the main layout opens without a real
    // browser.
    GetUIEngine()->RegisterControlClass(L"BrovixBrowser", &ProbeControl::CreateObject);

    window.reset(new LayoutWindow());
    ASSERT_NE(window->Create(NULL, L"main", 0, 0, 0, 0), nullptr);
    ProbeControl* browser = dynamic_cast<ProbeControl*>(window->FindControl(L"cef"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->initCount, 1);
    EXPECT_TRUE(browser->IsVisible());
    for (const wchar_t* name : {L"loading", L"closeBtn", L"go", L"url"}) {
        EXPECT_NE(window->FindControl(name), nullptr) << "main lacks a control";
    }
    EXPECT_NE(dynamic_cast<CButtonUI*>(window->FindControl(L"closeBtn")), nullptr);
    EXPECT_NE(dynamic_cast<CButtonUI*>(window->FindControl(L"go")), nullptr);
    EXPECT_GT(wcslen(window->FindControl(L"loading")->GetText()), 0u);

    // Deletes the first window with its controls; browser must not be used after this.
    window.reset(new LayoutWindow());
    ASSERT_NE(window->Create(NULL, L"NormalTipDlg", 0, 0, 0, 0), nullptr);
    EXPECT_NE(dynamic_cast<CLabelUI*>(window->GetItem(L"content")), nullptr);
    EXPECT_NE(window->GetItem(L"okBtn"), nullptr);
    RECT rc;
    GetClientRect(window->GetHWND(), &rc);
    EXPECT_GT(rc.right, 0);
    EXPECT_GT(rc.bottom, 0);
}

}  // namespace
