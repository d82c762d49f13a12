// Global shortcuts on a private X server: a registered key combination pressed with xdotool
// reaches its callback, a combination another client holds is refused, an unregistered one
// is let go.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

#include "platform/ui/GlobalShortcuts.h"
#include "tests/support/XvfbServer.h"

using platform::GlobalShortcuts;

namespace {

// Handles Qt events between checks, so that callbacks delivered by the event loop can run. The
// condition is tested first: one that already holds returns true at once, and false comes only
// after more than `ms` milliseconds.
template <typename F>
bool waitUntil(F condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

TEST(GlobalShortcuts, KeysAndModifiersMapToX) {
    // Letters give the lower-case keysym, although Qt::Key_P has the code of the capital.
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_P), 'p');
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_5), '5');
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_F12), 0xffc9u);
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_Escape), 0xff1bu);
    // Zero means that the key has no keysym here.
    EXPECT_EQ(GlobalShortcuts::keysymForKey(Qt::Key_MediaPlay), 0u);
    // X's modifier bits: Shift 1 and Control 4 make 5; Alt is Mod1 (8) and Meta is Mod4 (64).
    EXPECT_EQ(GlobalShortcuts::modifierMaskFor(Qt::ControlModifier | Qt::ShiftModifier), 5);
    EXPECT_EQ(GlobalShortcuts::modifierMaskFor(Qt::AltModifier | Qt::MetaModifier), 8 | 64);
}

TEST(GlobalShortcuts, WithoutADisplayTheyAreUnavailable) {
    qunsetenv("DISPLAY");
    // The next test expects shared() to be available once a server runs, so being unavailable here
    // must not be final.
    auto& shortcuts = GlobalShortcuts::shared();
    EXPECT_FALSE(shortcuts.isAvailable());
    const auto r = shortcuts.registerShortcut(QKeySequence("Ctrl+Shift+F12"), [] {});
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(shortcuts.registerShortcut(QKeySequence(), [] {}));
}

TEST(GlobalShortcuts, APressedShortcutReachesItsCallbackUntilUnregistered) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.running()) << "no X server: " << server.problem().toStdString();
    auto& shortcuts = GlobalShortcuts::shared();
    ASSERT_TRUE(shortcuts.isAvailable());
    int fired = 0, other = 0;
    const auto r = shortcuts.registerShortcut(QKeySequence("Ctrl+Shift+F12"), [&] { ++fired; });
    ASSERT_TRUE(r) << r.error.toStdString();
    const auto r2 = shortcuts.registerShortcut(QKeySequence("Alt+F11"), [&] { ++other; });
    ASSERT_TRUE(r2) << r2.error.toStdString();

    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }, 10000));
    EXPECT_EQ(other, 0);
    // Caps Lock does not change the shortcut.
    ASSERT_TRUE(server.pressKeys("Caps_Lock"));
    // Caps Lock adds X's Lock bit (2), so the key arrives with state 5 | 2 = 7. A grab matches
    // modifiers exactly, and one for 5 alone would miss it.
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    ASSERT_TRUE(waitUntil([&] { return fired == 2; }, 10000));
    // Switches Caps Lock off again for the presses below.
    ASSERT_TRUE(server.pressKeys("Caps_Lock"));

    EXPECT_TRUE(shortcuts.unregisterShortcut(r.id));
    EXPECT_FALSE(shortcuts.unregisterShortcut(r.id));
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    // Pressed after the released combination as a marker: once its callback has run, the earlier
    // press has had its turn, and `fired` still at 2 shows that it reached nobody.
    ASSERT_TRUE(server.pressKeys("alt+F11"));
    ASSERT_TRUE(waitUntil([&] { return other == 1; }, 10000));
    EXPECT_EQ(fired, 2);
    // The callbacks refer to this test's local counters and shared() outlives them, so they are
    // removed before the function returns.
    shortcuts.unregisterAll();
}

TEST(GlobalShortcuts, ACombinationAnotherClientHoldsIsRefused) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.running()) << "no X server: " << server.problem().toStdString();
    // Another client grabs Ctrl+Alt+F10 first.
    int screen = 0;
    // A null name takes the display from DISPLAY. xcb_connect() never returns null, so failure is
    // asked for separately.
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    // An allocated list of key codes that the caller frees.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0xffc7);  // F10
    ASSERT_NE(codes, nullptr);
    // 4 | 8 is Control with Mod1, that is Ctrl+Alt, on the root window.
    xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, root->root, 4 | 8, codes[0],
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's reply, so the grab is surely in place before the shortcut is tried.
    ASSERT_EQ(xcb_request_check(c, cookie), nullptr);
    std::free(codes);

    const auto r = GlobalShortcuts::shared().registerShortcut(QKeySequence("Ctrl+Alt+F10"), [] {});
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.error.contains("another application")) << r.error.toStdString();
    // A free one still works.
    EXPECT_TRUE(GlobalShortcuts::shared().registerShortcut(QKeySequence("Ctrl+Alt+F9"), [] {}));
    GlobalShortcuts::shared().unregisterAll();
    // Freed before the connection it was made from is closed.
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
}
