// The global hot keys on a private X server: the "globalHotkey" shortcut brings the
// application to the front; the raise shortcut floats the front Markdown document only.
#include "app/shell/tests/MenuTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/XvfbServer.h"

using namespace shelltest;

TEST_F(MenuTest, TheGlobalHotkeyBringsTheApplicationToTheFront) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.running()) << "no X server: " << server.problem().toStdString();
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(QString("Ctrl+Shift+F8"), "globalHotkey");
    d.setObject(QString("Ctrl+Shift+F7"), "globalRaiseHotkey");
    AppController& c = makeController();
    c.bindGlobalHotkeys();
    ASSERT_NE(c.globalHotkeyId(), 0u);
    ASSERT_NE(c.globalRaiseHotkeyId(), 0u);

    QWidget* window = menuDocuments->show(file("a.md"));
    ASSERT_TRUE(activate(window));
    // Another window in front, the document window minimised.
    QWidget other;
    other.resize(100, 100);
    ASSERT_TRUE(activate(&other));
    window->showMinimized();
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F8"));
    EXPECT_TRUE(waitUntil([&] { return !window->isMinimized() && platform::keyWindow() == window; }, 10000));

    ASSERT_TRUE(server.pressKeys("ctrl+shift+F7"));
    ASSERT_TRUE(waitUntil([&] { return !menuDocuments->sent.empty(); }, 10000));
    EXPECT_EQ(menuDocuments->actionsSentTo(window), QStringList{"floatWindow"});

    // A changed shortcut is bound again; a stored text that does not parse binds nothing.
    d.setObject(QString("Ctrl+Bogus+%%"), "globalHotkey");
    c.bindGlobalHotkeys();
    EXPECT_EQ(c.globalHotkeyId(), 0u);
    EXPECT_NE(c.globalRaiseHotkeyId(), 0u);
}
