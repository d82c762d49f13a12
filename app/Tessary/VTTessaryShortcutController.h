#pragma once
// Rule hotkeys: a rule with the "manually enabled" criterion and a trigger shortcut gets a
// system-wide hotkey (platform::GlobalShortcuts) that switches the rule on or off by hand for
// the document in front. Registration also moves shortcuts that older conditions carry onto
// their rules. Hotkeys are registered afresh from the rules at every "tessaryRulesChanged"
// and whenever they are switched back on; while they are off (the rules window is the key
// window) none is registered.
//
// Main thread. On Wayland and without a display no hotkey can be had: registration logs
// "-> FAILED".
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "platform/core/NotificationCenter.h"

class MarkdownDocument;
class VTTessaryRuleSet;

class VTTessaryShortcutController : public QObject {
    Q_OBJECT
  public:
    static VTTessaryShortcutController& sharedController();

    // A controller over the rules of the set (the shared one when none is given).
    explicit VTTessaryShortcutController(VTTessaryRuleSet* ruleSet = nullptr, QObject* parent = nullptr);
    ~VTTessaryShortcutController() override;

    void registerShortcutsFromRules();
    void setGlobalShortcutsEnabled(bool enabled);
    bool areGlobalShortcutsEnabled() const { return m_enabled; }
    // What a fired hotkey runs (on the main thread).
    void handleShortcutForRuleID(const QString& ruleID);

    // The identifiers of the rules whose hotkeys are registered now, in rule order.
    QStringList registeredRuleIDs() const;

    // The document a hotkey acts on. Default: the application delegate's
    // currentMarkdownDocument; with no delegate the hotkey is logged as unavailable.
    struct Environment {
        std::function<bool()> hasApplicationDelegate;
        std::function<MarkdownDocument*()> currentMarkdownDocument;
        std::function<void()> activateApplication;
        std::function<void()> beep;
    };
    void setEnvironment(Environment environment);

  private:
    void unregisterTrackedShortcuts();
    VTTessaryRuleSet& ruleSet() const;

    VTTessaryRuleSet* m_ruleSet = nullptr;
    bool m_enabled = true;
    struct Tracked {
        quint64 id = 0;
        QString ruleID;
    };
    QList<Tracked> m_registered;
    platform::NotificationCenter::Token m_observer = 0;
    Environment m_env;
};
