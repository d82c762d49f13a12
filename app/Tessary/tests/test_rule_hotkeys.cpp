// Rule hotkeys: shortcuts that older conditions carry move onto their rules, registration is
// logged per rule, a fired hotkey toggles the rule for the front document, and nothing is
// registered while the rules window is the key window. Real key presses need an X server
// (Xvfb and xdotool); without one those cases are skipped.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutController.h"
#include "app/Tessary/VTTessaryShortcutKeys.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "app/Tessary/tests/TessaryTestSupport.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/GlobalShortcuts.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace me = ManuallyEnabledRowTemplate;
namespace keys = VTTessaryShortcutKeys;

namespace {

// A document that renders and stores nothing.
class QuietEnvironment : public VTDocumentViewEnvironment {
  public:
    // An empty list gives the document no rules from here; the tests read and edit rules through
    // the fixture's own set.
    QList<TessaryRule> tessaryRules() override { return {}; }
    void setTessaryProcessingContext(const std::optional<QVariantMap>&) override {}
    bool hasDocumentController() override { return false; }
    QUrl bypassDuplicateOpenForURL() override { return QUrl(); }
    quint64 pendingAlternateViewOrdinal() override { return 0; }
    void openAlternateViewForDocument(MarkdownDocument*) override {}
    // Reports success although nothing is written, so a caller takes the state as saved.
    bool saveStateUpdatesSynchronously(const QVariantMap&, const QUrl&, const QString&, bool) override {
        return true;
    }
    bool shouldPersistPerDocumentUIState(MarkdownDocument*) override { return false; }
    void updateTessaryPreviewMenusForCurrentDocument() override {}
    void updateTessaryStatusIndicator(MarkdownDocument*) override {}
    void refreshPreview(MarkdownDocument*) override {}
    // An engaged optional holding false is a definite no, which differs from an empty optional.
    std::optional<bool> isStreamingPreviewDocument(MarkdownDocument*) override { return false; }
    QPair<QString, QString> streamingPreviewValues(MarkdownDocument*) override { return {}; }
};

// Members are built from top to bottom and each one leans on those above: the folder gives the
// paths, the set needs the defaults, and the controller keeps working on the set it is given by
// pointer. Destruction runs the other way, so the controller goes before its set.
struct Hotkeys {
    QString dir = testsupport::scratchDir("hotkeys");
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    VTTessaryRuleSet set{dir + "/VTTessaryRules.dat", defaults};
    VTTessaryShortcutController controller{&set};
    std::unique_ptr<MarkdownDocument> document;
    // Kept apart from the owning pointer so that a test can set it to null, meaning no front
    // document, while the document itself stays alive for inspection.
    MarkdownDocument* front = nullptr;
    int beeps = 0;

    // The quiet environment is installed before the document is constructed, so whatever the
    // document asks for while it is being built is already answered quietly.
    Hotkeys() {
        VTDocumentViewCoordinator::setEnvironment(std::make_shared<QuietEnvironment>());
        document = std::make_unique<MarkdownDocument>();
        front = document.get();
        VTTessaryShortcutController::Environment env;
        env.hasApplicationDelegate = [] { return true; };
        // The lambda captures the fixture and reads the pointer at each call, so a later change to
        // it takes effect at once. The fixture must therefore stay at one address while the
        // controller uses it.
        env.currentMarkdownDocument = [this] { return front; };
        env.activateApplication = [] {};
        env.beep = [this] { ++beeps; };
        controller.setEnvironment(env);
    }
    // The registrar is shared by the whole process and outlives the fixture, so its hotkeys are
    // removed by hand. The document is released explicitly because members are destroyed after
    // this body has run, which would be after the environment is gone.
    ~Hotkeys() {
        platform::GlobalShortcuts::shared().unregisterAll();
        document.reset();
        VTDocumentViewCoordinator::setEnvironment(nullptr);
    }
    // Leaves the rule enabled and with its generated identifier, both of which the constructor
    // provides. Its condition is the bare manual criterion; the shortcut sits on the rule itself,
    // not in the condition.
    VTTessaryRule manualRule(const QString& name, quint16 code, quint64 flags) {
        VTTessaryRule r;
        r.name = name;
        r.phase = "Preprocess";
        r.userPredicate = me::manuallyEnabledPredicate();
        r.triggerShortcutKeyCode = code;
        r.triggerShortcutModifierFlags = flags;
        return r;
    }
};

}  // namespace

// Registration does the moving: it scans the conditions, lifts the shortcut onto the rule, saves
// the set, and then tries to register what it found.
TEST(TessaryRuleHotkeys, AShortcutInAnOlderConditionMovesOntoItsRule) {
    Hotkeys h;
    // Without a display registration has to fail, which makes the FAILED line in the log
    // predictable even on a machine that has an X server. The variable stays unset for the rest of
    // the process.
    qunsetenv("DISPLAY");
    tessarytest::LogCapture log;
    const VTPredicateRef text = VTPredicate::comparison("filename", VTPredicateOperatorContains, "notes");
    VTTessaryRule old;
    old.name = "Old";
    // The manual criterion is the second part of the condition, behind a filename test, so finding
    // its shortcut means looking inside the compound. Key code 0x23 is the 35 expected in the log
    // line.
    old.userPredicate = VTPredicate::orPredicate({text, me::manuallyEnabledPredicateWithKeyCode(0x23, keys::kCommandFlag)});
    // The first criterion decides: a plain one before one with a shortcut moves nothing.
    VTTessaryRule two;
    two.name = "Two";
    two.userPredicate = VTPredicate::orPredicate(
        {me::manuallyEnabledPredicate(), me::manuallyEnabledPredicateWithKeyCode(0x11, keys::kCommandFlag)});
    h.set.setRules({old, two});
    // Counting starts after the rules are in place, so the single notification expected below
    // belongs to the registration call.
    tessarytest::NotificationCounter saves(kVTTessaryRulesChangedNotification);

    h.controller.registerShortcutsFromRules();
    // The local rules are copies and keep their old form; the moved shortcut is visible in a list
    // fetched from the set afterwards.
    const QList<VTTessaryRule> rules = h.set.rules();
    EXPECT_EQ(rules[0].triggerShortcutKeyCode, 0x23);
    EXPECT_EQ(rules[0].triggerShortcutModifierFlags, keys::kCommandFlag);
    // The filename test and the order of the parts survive; the manual criterion is replaced by
    // one without a key.
    EXPECT_TRUE(VTPredicatesEqual(rules[0].userPredicate, VTPredicate::orPredicate({text, me::manuallyEnabledPredicate()})));
    EXPECT_FALSE(rules[1].hasTriggerShortcut());
    EXPECT_EQ(saves.count(), 1);
    // No display here: the one rule with a shortcut is tried and refused.
    EXPECT_TRUE(log.contains(QStringLiteral("TessaryShortcut: register rule 'Old' (%1) keyCode=35 mods=1048576 -> FAILED")
                                 .arg(rules[0].ruleID)));
    EXPECT_FALSE(log.contains("register rule 'Two'"));
    // A refused registration leaves no trace in the list, although the rule keeps its shortcut.
    EXPECT_TRUE(h.controller.registeredRuleIDs().isEmpty());
}

// Handlers are called directly by identifier, so no display is needed and it does not matter that
// the three rules share one key.
TEST(TessaryRuleHotkeys, AFiredHotkeyNeedsADocumentAndAnEnabledManualRule) {
    Hotkeys h;
    tessarytest::LogCapture log;
    VTTessaryRule disabled = h.manualRule("Off", 0x6F, keys::kCommandFlag);
    disabled.enabled = false;
    VTTessaryRule noCriterion = h.manualRule("Plain", 0x6F, keys::kCommandFlag);
    // This rule is enabled and has a shortcut, but its condition lacks the manual criterion, so
    // there is nothing a toggle could switch on.
    noCriterion.userPredicate = VTPredicate::comparison("filename", VTPredicateOperatorEqualTo, "*");
    VTTessaryRule on = h.manualRule("On", 0x6F, keys::kCommandFlag);
    h.set.setRules({disabled, noCriterion, on});
    const QList<VTTessaryRule> rules = h.set.rules();

    h.controller.handleShortcutForRuleID(rules[0].ruleID);
    EXPECT_TRUE(log.contains("TessaryShortcut: no matching enabled manual rule for ruleID " + rules[0].ruleID));
    h.controller.handleShortcutForRuleID(rules[1].ruleID);
    // The set is still empty after both calls, which covers the disabled rule as well as this one.
    EXPECT_TRUE(VTTessaryViewOverrides::of(*h.document).manuallyEnabledTessaryRuleIDs().isEmpty());
    h.controller.handleShortcutForRuleID(rules[2].ruleID);
    EXPECT_EQ(VTTessaryViewOverrides::of(*h.document).manuallyEnabledTessaryRuleIDs(), QSet<QString>{rules[2].ruleID});
    EXPECT_TRUE(log.contains("TessaryShortcut: toggling manual enable for rule 'On'"));

    h.front = nullptr;
    h.controller.handleShortcutForRuleID(rules[2].ruleID);
    // One beep in total: the missing document causes it, and the two rejected rules before it were
    // silent.
    EXPECT_EQ(h.beeps, 1);
    EXPECT_TRUE(log.contains("TessaryShortcut: no active preview document"));
}

TEST(TessaryRuleHotkeys, UnderXvfbTheKeyTogglesTheRuleAndTheKeyWindowTurnsHotkeysOff) {
    // Declared before the fixture so that it is destroyed after it; the fixture's destructor still
    // unregisters hotkeys while the server is there.
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.running()) << "no X server: " << server.problem().toStdString();
    Hotkeys h;
    tessarytest::LogCapture log;
    // Command+Shift+F12 is Ctrl+Shift+F12 here; the unknown key code is never registered.
    h.set.setRules({h.manualRule("R", 0x6F, keys::kCommandFlag | keys::kShiftFlag),
                    h.manualRule("Unknown", 0x3F, keys::kCommandFlag)});
    ASSERT_TRUE(h.set.save());  // its notification registers the hotkeys
    const QString id = h.set.rules()[0].ruleID;
    EXPECT_TRUE(log.contains(QStringLiteral("TessaryShortcut: register rule 'R' (%1) keyCode=111 mods=%2 -> OK")
                                 .arg(id)
                                 .arg(keys::kCommandFlag | keys::kShiftFlag)));
    EXPECT_EQ(h.controller.registeredRuleIDs(), QStringList{id});

    // The key press reaches the program through its event loop, so the result is polled, not read
    // at once. The second press switches the rule off again, which gives the later checks a known
    // starting state.
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return VTTessaryViewOverrides::of(*h.document).vt_isTessaryRuleManuallyEnabled(id); }));
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !VTTessaryViewOverrides::of(*h.document).vt_isTessaryRuleManuallyEnabled(id); }));

    // While the rules window is key nothing is registered; afterwards the key works again.
    VTTessaryWindowController window(&h.set, &h.controller);
    window.window()->show();
    window.window()->activateWindow();
    // Activation is carried out by the window system some time after the request, and the hotkeys
    // are turned off in response to it, so the checks below need this wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.window()->isActiveWindow(); }));
    EXPECT_FALSE(h.controller.areGlobalShortcutsEnabled());
    EXPECT_TRUE(h.controller.registeredRuleIDs().isEmpty());
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    // Something that must not happen cannot be waited for. Events are processed for 300
    // milliseconds instead, which gives a stray hotkey time to arrive before the rule is found
    // still off.
    testsupport::spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(VTTessaryViewOverrides::of(*h.document).vt_isTessaryRuleManuallyEnabled(id));

    // Closing registers the hotkeys again before it returns, as the two checks that follow do not
    // wait.
    window.window()->close();
    EXPECT_TRUE(h.controller.areGlobalShortcutsEnabled());
    EXPECT_EQ(h.controller.registeredRuleIDs(), QStringList{id});
    ASSERT_TRUE(server.pressKeys("ctrl+shift+F12"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return VTTessaryViewOverrides::of(*h.document).vt_isTessaryRuleManuallyEnabled(id); }));
}
