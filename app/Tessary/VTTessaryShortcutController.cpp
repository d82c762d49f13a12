/*
 * Turns the rules' trigger shortcuts into global hotkeys and, when one fires, toggles the matching
 * rule's manual override on the current document. Registration works from the rule set: shortcuts
 * found in predicates are first moved onto their rules, the tracked hotkeys are dropped, and a new
 * set is registered if hotkeys are enabled. The rules-changed notification and the enable switch
 * both lead into that one routine. A fired hotkey carries just a rule ID, so the rule is looked up
 * again at that moment. Access to the application goes through a replaceable set of functions.
 */
#include "app/Tessary/VTTessaryShortcutController.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryLog.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutKeys.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "app/preview/VTAppShell.h"
#include "platform/core/Log.h"
#include "platform/ui/GlobalShortcuts.h"

namespace {

// The functions ask for the shell when they are called, not when the environment is built, so a
// controller created before the shell exists still finds it later.
VTTessaryShortcutController::Environment defaultEnvironment() {
    VTTessaryShortcutController::Environment env;
    env.hasApplicationDelegate = [] { return VTAppShell::shared() != nullptr; };
    env.currentMarkdownDocument = []() -> MarkdownDocument* {
        VTAppShell* app = VTAppShell::shared();
        return app ? vtdocument::documentFromObject(app->currentMarkdownDocument()) : nullptr;
    };
    env.activateApplication = [] {
        if (VTAppShell* app = VTAppShell::shared()) app->activateApplicationFromHotkey();
    };
    env.beep = [] {
        if (VTAppShell* app = VTAppShell::shared())
            app->beep();
        else
            QApplication::beep();
    };
    return env;
}

}  // namespace

VTTessaryShortcutController& VTTessaryShortcutController::sharedController() {
    // Created once, on the main thread's first use, and kept for the run.
    static VTTessaryShortcutController* shared = new VTTessaryShortcutController();
    return *shared;
}

VTTessaryShortcutController::VTTessaryShortcutController(VTTessaryRuleSet* ruleSet, QObject* parent)
    : QObject(parent), m_ruleSet(ruleSet), m_env(defaultEnvironment()) {
    // The callback holds a guarded pointer, which reads as null once the controller is destroyed,
    // so it then does nothing.
    QPointer<VTTessaryShortcutController> self(this);
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kVTTessaryRulesChangedNotification), [self](const platform::Notification&) {
            if (self) self->registerShortcutsFromRules();
        });
}

VTTessaryShortcutController::~VTTessaryShortcutController() {
    // The observer goes first, so no notification can register hotkeys again after they are
    // released below.
    platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
    unregisterTrackedShortcuts();
}

VTTessaryRuleSet& VTTessaryShortcutController::ruleSet() const {
    // A set passed to the constructor is not owned and has to outlive its use here.
    return m_ruleSet ? *m_ruleSet : VTTessaryRuleSet::sharedRuleSet();
}

void VTTessaryShortcutController::setEnvironment(Environment environment) {
    // Empty members are filled in from the defaults, because the callers invoke them unchecked and
    // calling an empty std::function throws.
    const Environment fallback = defaultEnvironment();
    if (!environment.hasApplicationDelegate) environment.hasApplicationDelegate = fallback.hasApplicationDelegate;
    if (!environment.currentMarkdownDocument)
        environment.currentMarkdownDocument = fallback.currentMarkdownDocument;
    if (!environment.activateApplication) environment.activateApplication = fallback.activateApplication;
    if (!environment.beep) environment.beep = fallback.beep;
    m_env = std::move(environment);
}

QStringList VTTessaryShortcutController::registeredRuleIDs() const {
    QStringList ids;
    for (const Tracked& t : m_registered) ids << t.ruleID;
    return ids;
}

void VTTessaryShortcutController::unregisterTrackedShortcuts() {
    for (const Tracked& t : m_registered) platform::GlobalShortcuts::shared().unregisterShortcut(t.id);
    m_registered.clear();
}

void VTTessaryShortcutController::setGlobalShortcutsEnabled(bool enabled) {
    // Any real change runs the full registration; when switching off, that stops after the old
    // hotkeys are dropped.
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    registerShortcutsFromRules();
}

void VTTessaryShortcutController::registerShortcutsFromRules() {
    VTTessaryRuleSet& set = ruleSet();
    // Shortcuts that older conditions carry move onto their rules.
    bool moved = false;
    set.updateRules([&](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules) {
            rule.ensureRuleID();
            // A shortcut already on the rule wins, and the one in the predicate is then left
            // alone.
            if (rule.hasTriggerShortcut()) continue;
            quint16 code = 0;
            quint64 flags = 0;
            ManuallyEnabledRowTemplate::triggerShortcutFromPredicate(rule.userPredicate, &code, &flags);
            // Only both values at zero count as no shortcut. Key code 0 by itself is the A key, so
            // code 0 with the Command flag (1<<20) is moved.
            if (code == 0 && flags == 0) continue;
            rule.triggerShortcutKeyCode = code;
            rule.triggerShortcutModifierFlags = flags;
            const VTPredicateRef plain =
                ManuallyEnabledRowTemplate::predicateByReplacingManuallyEnabledShortcutInPredicate(
                    rule.userPredicate, 0, 0);
            // A null result keeps the old predicate, so the rule does not lose its condition.
            if (plain && !VTPredicatesEqual(plain, rule.userPredicate)) rule.userPredicate = plain;
            moved = true;
        }
    });
    // The save's notification runs this again, nested; it finds nothing left to move.
    if (moved) set.save();

    // When the save above ran this method nested, the hotkeys from that run are tracked as well
    // and are dropped here, so no rule ends up with two.
    unregisterTrackedShortcuts();
    if (!m_enabled) return;
    for (const VTTessaryRule& rule : set.rules()) {
        // The rule's enabled state is not looked at here; it is checked when the hotkey fires.
        if (!VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(rule.userPredicate)) continue;
        if (!rule.hasTriggerShortcut()) continue;
        const auto combination = VTTessaryShortcutKeys::combinationFor(rule.triggerShortcutKeyCode,
                                                                        rule.triggerShortcutModifierFlags);
        platform::GlobalShortcuts::Registration registration;
        if (combination) {
            // The ID is copied because the rule reference is only good during this loop, while the
            // hotkey may fire much later.
            const QString ruleID = rule.ruleID;
            QPointer<VTTessaryShortcutController> self(this);
            registration = platform::GlobalShortcuts::shared().registerShortcut(
                QKeySequence(*combination), [self, ruleID] {
                    // The work is posted to the application's event loop, so it runs after the
                    // hotkey callback has returned. The controller may be gone by then, hence the
                    // test inside.
                    QTimer::singleShot(0, qApp, [self, ruleID] {
                        if (self) self->handleShortcutForRuleID(ruleID);
                    });
                });
        }
        const QString outcome = registration ? QStringLiteral("OK") : QStringLiteral("FAILED");
        DDLogInfo(QStringLiteral("TessaryShortcut: register rule '%1' (%2) keyCode=%3 mods=%4 -> %5")
                      .arg(rule.name, rule.ruleID)
                      .arg(rule.triggerShortcutKeyCode)
                      .arg(rule.triggerShortcutModifierFlags)
                      .arg(outcome));
        VTTessarySystemLog(QStringLiteral("TessaryShortcut: register rule '%1' keyCode=%2 mods=%3 -> %4")
                               .arg(rule.name)
                               .arg(rule.triggerShortcutKeyCode)
                               .arg(rule.triggerShortcutModifierFlags)
                               .arg(outcome));
        // Failed registrations, including those for key codes without a toolkit key, are logged
        // but not tracked.
        if (registration) m_registered << Tracked{registration.id, rule.ruleID};
    }
}

void VTTessaryShortcutController::handleShortcutForRuleID(const QString& ruleID) {
    DDLogInfo(QStringLiteral("TessaryShortcut: hotkey fired for ruleID %1").arg(ruleID));
    // Activation comes before the checks, so it is requested even when there turns out to be no
    // document to act on.
    m_env.activateApplication();
    if (!m_env.hasApplicationDelegate()) {
        DDLogWarn(QStringLiteral("TessaryShortcut: AppController unavailable"));
        return;
    }
    MarkdownDocument* document = m_env.currentMarkdownDocument();
    if (!document) {
        DDLogWarn(QStringLiteral("TessaryShortcut: no active preview document"));
        m_env.beep();
        return;
    }
    // The rule may have been deleted, disabled or stripped of its manual criterion since
    // registration, so all three are tested against the current rules.
    for (const VTTessaryRule& rule : ruleSet().rules()) {
        if (rule.ruleID != ruleID || !rule.enabled ||
            !VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(rule.userPredicate))
            continue;
        DDLogInfo(QStringLiteral("TessaryShortcut: toggling manual enable for rule '%1'").arg(rule.name));
        VTTessaryViewOverrides::of(*document).vt_toggleTessaryRuleManuallyEnabled(ruleID);
        return;
    }
    DDLogWarn(QStringLiteral("TessaryShortcut: no matching enabled manual rule for ruleID %1").arg(ruleID));
}
