// Menus: loading from the resources, pop-ups through the test seam and through a real QMenu,
// the chosen command reaching the owner, and the system menu.
#include "platform/core/Thread.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"
#include "tests/platform/ui/TestResources.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QWidget>

using namespace orlemo::test;

namespace {

// Checks CMenu with menus from the test resources and with one built in code. TrackPopupMenu is
// the centre: with a RecordingResponder the queued number is the chosen item, without one a
// callback registered beforehand drives the real QMenu. Unless the caller asks for the id back, a
// choice travels as a command to the owner window, whose message map calls a handler that appends
// the id to a vector. The tests compare that whole vector, so a command delivered twice fails as
// well.
class COwnerWnd : public CWnd {
public:
    std::vector<UINT> commands;
    afx_msg void OnCompress() { commands.push_back(32771); }
    afx_msg void OnOpen() { commands.push_back(32775); }
    DECLARE_MESSAGE_MAP()
};

// Two of the test menu's four ids have handlers. Choosing 32776 or 32772 would leave the vector
// empty, so tests that expect a delivery queue or pick one of these two.
BEGIN_MESSAGE_MAP(COwnerWnd, CWnd)
ON_COMMAND(32771, OnCompress)
ON_COMMAND(32775, OnOpen)
END_MESSAGE_MAP()

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTestResources();
        ASSERT_TRUE(m_owner.SubclassWindow(&m_window));
    }
    // Declared ahead of m_owner and therefore destroyed after it, so the subclassed window
    // outlives the object attached to it.
    class OwningWindow : public orlemo::ui::Window {
    public:
        // The widget has no parent, so Qt won't delete it; the flag marks it as belonging to this
        // wrapper.
        OwningWindow() : Window(new QWidget) { m_bOwnsWidget = true; }
    } m_window;
    COwnerWnd m_owner;
};

TEST_F(MenuTest, LoadMenuGivesThePopupWithItsItemsInOrder) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    // The loaded resource is the outer menu; the items sit in its first and only popup, hence the
    // null for index 1 further down.
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMenuItemCount(), 4u);
    std::vector<UINT> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(popup->GetMenuItemID(i));
    EXPECT_EQ(ids, (std::vector<UINT>{32771, 32776, 32775, 32772}));
    CString text;
    // MF_BYCOMMAND makes 32775 an item id; by position it would be far out of range.
    popup->GetMenuString(32775, text, MF_BYCOMMAND);
    EXPECT_EQ(text, "打开");
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_EQ(menu.m_hMenu, nullptr);
    // No test resource has this id, so loading must fail.
    EXPECT_FALSE(CMenu().LoadMenu(4711));
}

TEST_F(MenuTest, ChosenCommandReachesTheOwnerAsWmCommand) {
    RecordingResponder responder;
    responder.QueueAnswer(32775);
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    EXPECT_TRUE(
        menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 120, 80, &m_owner));
    // The menu is destroyed before the prompts are read, so the recorded items have to be copies.
    menu.DestroyMenu();
    EXPECT_EQ(m_owner.commands, std::vector<UINT>{32775});
    auto prompts = responder.Prompts(orlemo::ui::Prompt::PopupMenu);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].position.x, 120);
    EXPECT_EQ(prompts[0].position.y, 80);
    EXPECT_EQ(prompts[0].owner, &m_window);
    ASSERT_EQ(prompts[0].items.size(), 4u);
    EXPECT_EQ(prompts[0].items[0].text, "压缩");
    EXPECT_EQ(prompts[0].items[3].id, 32772u);
}

TEST_F(MenuTest, DismissedMenuSendsNothingAndReturnCmdReturnsTheId) {
    RecordingResponder responder;
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    // An answer of 0 means the menu was closed without a choice.
    responder.QueueAnswer(0);
    EXPECT_FALSE(menu.GetSubMenu(0)->TrackPopupMenu(0, 1, 1, &m_owner));
    responder.QueueAnswer(32771);
    // TPM_RETURNCMD turns the result into the id itself and suppresses the command, which is why
    // the owner's vector must still be empty below.
    EXPECT_EQ(menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD, 1, 1, &m_owner), 32771);
    EXPECT_TRUE(m_owner.commands.empty());
}

TEST_F(MenuTest, PopupFromAWorkerRunsOnTheUiThread) {
    RecordingResponder responder;
    responder.QueueAnswer(32771);
    struct Job {
        CMenu* popup;
        CWnd* owner;
        BOOL chosen = FALSE;
    };
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    // The popup belongs to menu, which has to stay alive until RunOnWorker has returned.
    Job job{menu.GetSubMenu(0), &m_owner};
    EXPECT_TRUE(RunOnWorker(
        [&job] { job.chosen = job.popup->TrackPopupMenu(TPM_LEFTALIGN, 5, 5, job.owner); }));
    EXPECT_TRUE(job.chosen);
    EXPECT_EQ(m_owner.commands, std::vector<UINT>{32771});
    EXPECT_EQ(responder.RespondedOnUiThread(), std::vector<bool>{true});
    ASSERT_EQ(responder.Prompts().size(), 1u);
    EXPECT_FALSE(responder.Prompts()[0].onUiThread);
}

TEST_F(MenuTest, RealPopupAtTheScreenPosition) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    QPoint shownAt;
    QStringList texts;
    WhenPopupShown([&](QWidget* w) {
        auto* qmenu = qobject_cast<QMenu*>(w);
        // A fatal assertion inside a lambda leaves only the lambda, not the test.
        ASSERT_NE(qmenu, nullptr);
        shownAt = qmenu->pos();
        for (QAction* a : qmenu->actions())
            texts << a->text();
        // Return triggers the active action, so the first item, 32771, is made active before the
        // key is sent.
        qmenu->setActiveAction(qmenu->actions().at(0));
        QTest::keyClick(qmenu, Qt::Key_Return);
    });
    EXPECT_TRUE(
        menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 50, 60, &m_owner));
    EXPECT_EQ(m_owner.commands, std::vector<UINT>{32771});
    // With TPM_LEFTALIGN the given x is the menu's left edge, so the position must match exactly.
    EXPECT_EQ(shownAt, QPoint(50, 60));
    EXPECT_EQ(texts.size(), 4);
}

TEST_F(MenuTest, AppendedItemsAndMenusBuiltInCode) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, "一");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_GRAYED, 2, "二");
    EXPECT_EQ(menu.GetMenuItemCount(), 3u);
    // The separator takes position 1 and counts as an item, but its id is 0.
    EXPECT_EQ(menu.GetMenuItemID(1), 0u);
    // While the handle is attached, the lookup must return this very object and not a new wrapper.
    EXPECT_EQ(CMenu::FromHandle(menu.m_hMenu), &menu);
    // After Detach the CMenu no longer owns the handle, so its destructor leaves the menu alone
    // and the test must destroy it itself.
    HMENU h = menu.Detach();
    CMenu* wrapper = CMenu::FromHandle(h);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetMenuItemCount(), 3u);
    EXPECT_TRUE(DestroyMenu(h));
}

} // namespace
