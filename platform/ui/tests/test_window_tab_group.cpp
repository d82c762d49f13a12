// Window tabs made of a host window: joining, leaving, closing tabs, titles, and the last
// window becoming a window of its own again.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTabBar>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/ui/WindowTabGroup.h"
#include "tests/support/TestSupport.h"

using platform::WindowTabGroup;

namespace {

// A window that may refuse to close.
class Window : public QWidget {
  public:
    // WA_DeleteOnClose makes an accepted close() delete the window through deleteLater, so the
    // tests create windows with new and don't delete them. After a close, a raw pointer holds only
    // until deferred deletions are delivered.
    explicit Window(const QString& title) {
        setWindowTitle(title);
        setAttribute(Qt::WA_DeleteOnClose);
        resize(300, 200);
    }
    bool refuseClose = false;

  protected:
    // Qt passes a close event in already accepted, so leaving it alone lets the close go on.
    // ignore() makes close() return false, and the window is neither hidden nor deleted.
    void closeEvent(QCloseEvent* e) override {
        if (refuseClose) e->ignore();
    }
};

}  // namespace

TEST(WindowTabGroup, GroupsFollowJoiningClosingAndTitles) {
    auto* a = new Window("a");
    auto* b = new Window("b");
    auto* c = new Window("c");
    // Set before any group exists: the host window must take over this rectangle, and a must have
    // it again once it stands alone.
    a->setGeometry(40, 50, 320, 240);
    a->show();
    WindowTabGroup::addTabbedWindow(a, b);
    WindowTabGroup::addTabbedWindow(a, c);  // right after a
    WindowTabGroup* group = WindowTabGroup::tabGroupForWindow(a);
    ASSERT_NE(group, nullptr);
    // After b joins, the order is a, b; c then goes in directly behind a, which moves b to index
    // 2, the tab whose text is read below.
    EXPECT_EQ(group->windows(), (QList<QWidget*>{a, c, b}));
    EXPECT_TRUE(group->hostWindow()->isVisible());
    EXPECT_TRUE(platform::isWindowVisible(b));
    EXPECT_EQ(group->hostWindow()->geometry(), QRect(40, 50, 320, 240));

    b->setWindowTitle("b renamed");
    EXPECT_EQ(group->tabBar()->tabText(2), "b renamed");
    group->setSelectedWindow(b);
    EXPECT_EQ(group->hostWindow()->windowTitle(), "b renamed");

    // A tab that refuses to close stays; one that closes leaves.
    c->refuseClose = true;
    EXPECT_FALSE(c->close());
    EXPECT_EQ(group->windows().size(), 3);
    c->refuseClose = false;
    QPointer<QWidget> cGone(c);
    EXPECT_TRUE(c->close());
    EXPECT_EQ(group->windows(), (QList<QWidget*>{a, b}));
    // No event loop runs here, and deleteLater only posts an event. Without this call cGone would
    // still point to a live window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cGone.isNull());

    // The last one left is a window again, where the group was.
    QPointer<WindowTabGroup> groupGuard(group);
    // Only a and b are left, so this close dissolves the group. From here on group may dangle;
    // groupGuard is what can still be asked.
    b->close();
    EXPECT_EQ(WindowTabGroup::tabGroupForWindow(a), nullptr);
    EXPECT_TRUE(a->isWindow());
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->geometry(), QRect(40, 50, 320, 240));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(groupGuard.isNull());
    a->close();
}

TEST(WindowTabGroup, PreferredWindowsJoinTheFrontmostOfTheirKind) {
    auto* a = new Window("a");
    platform::setWindowTabbingIdentifier(a, "doc");
    // No tabbing mode is set on a: being of the same kind is enough for it to be joined by a later
    // window that prefers tabs.
    platform::orderFrontNewWindow(a, true);
    auto* other = new Window("tool");
    platform::setWindowTabbingIdentifier(other, "tool");
    platform::setWindowTabbingMode(other, platform::WindowTabbingMode::Preferred);
    platform::orderFrontNewWindow(other, false);
    auto* b = new Window("b");
    platform::setWindowTabbingIdentifier(b, "doc");
    platform::setWindowTabbingMode(b, platform::WindowTabbingMode::Preferred);
    // The window called other was ordered front after a, yet b has to join a, because the
    // identifier "doc" must match.
    platform::orderFrontNewWindow(b, true);
    auto* alone = new Window("alone");
    platform::setWindowTabbingIdentifier(alone, "doc");
    // It shares "doc" with the group of a and b, so only the mode keeps it out.
    platform::setWindowTabbingMode(alone, platform::WindowTabbingMode::Disallowed);
    platform::orderFrontNewWindow(alone, false);

    EXPECT_EQ(WindowTabGroup::tabGroupForWindow(other), nullptr);  // nothing of its kind
    ASSERT_NE(WindowTabGroup::tabGroupForWindow(b), nullptr);
    EXPECT_EQ(WindowTabGroup::tabGroupForWindow(b)->windows(), (QList<QWidget*>{a, b}));
    EXPECT_EQ(WindowTabGroup::tabGroupForWindow(alone), nullptr);
    EXPECT_TRUE(alone->isVisible());
    // Closing the host closes its tabs.
    QPointer<QWidget> ga(a), gb(b);
    WindowTabGroup::tabGroupForWindow(b)->hostWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ga.isNull() && gb.isNull());
    // These two belong to no group, so closing the host above did not reach them.
    other->close();
    alone->close();
    testsupport::spin(std::chrono::milliseconds(200));
}
