#pragma once
// The rule model: a rule (identity, name, phase, condition, ordered actions, switch, trigger
// shortcut) and its actions (type and parameters). Both are values: copying is cheap (the
// members are shared until changed) and a copy never sees later edits of the original, so a
// snapshot of the rule list can be read on any thread while editors work on their own copy.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "app/Tessary/VTPredicate.h"
#include "app/Tessary/VTTessaryActionType.h"

class VTTessaryAction {
  public:
    // Set Style without parameters.
    VTTessaryAction() : m_identity(nextIdentity()) {}
    explicit VTTessaryAction(quint64 type, std::optional<QVariantMap> parameters = std::nullopt)
        : m_type(type), m_parameters(std::move(parameters)), m_identity(nextIdentity()) {}

    // Which action this is, kept by every copy and never stored: editors that work on a copy
    // find the action again by it after the list changed (0 never names an action).
    quint64 identity() const { return m_identity; }

    quint64 type() const { return m_type; }
    void setType(quint64 type) { m_type = type; }

    // Strings, numbers (booleans included), lists, dictionaries and null
    // (QVariant::fromValue(nullptr)); nothing when the action has no parameters.
    const std::optional<QVariantMap>& parameters() const { return m_parameters; }
    // One parameter; an invalid QVariant when absent.
    QVariant parameter(const QString& key) const;
    // A dictionary is stored; an invalid QVariant clears the parameters; anything else is
    // ignored and the parameters stay as they were.
    void setParameters(const QVariant& value);
    void setParameters(const QVariantMap& parameters) { m_parameters = parameters; }
    void clearParameters() { m_parameters.reset(); }

    // A label that code making an action may attach; never written to the rules file.
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // Type and parameters (the name is not part of the stored action).
    bool operator==(const VTTessaryAction& other) const;

  private:
    quint64 m_type = VTTessaryActionTypeSetStyle;
    std::optional<QVariantMap> m_parameters;
    QString m_name;
    quint64 m_identity = 0;

    static quint64 nextIdentity();
};

class VTTessaryRule {
  public:
    // A new rule: a fresh identifier, enabled, no name, phase or condition, no actions.
    VTTessaryRule();
    // A rule with nothing set, not even an identifier or the switch: what reading a stored
    // rule starts from.
    static VTTessaryRule blank();

    // A new identifier: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
    static QString newRuleID();

    QString ruleID;                 // "" only for a blank rule until ensureRuleID()
    QString name;                   // null when the rule has none
    QString phase;                  // "Preprocess", "Process", or null for every phase
    VTPredicateRef userPredicate;   // null: no condition
    QList<VTTessaryAction> actions;
    bool enabled = true;
    quint16 triggerShortcutKeyCode = 0;         // key code 0 and flags 0 mean no shortcut
    quint64 triggerShortcutModifierFlags = 0;

    // Gives the rule a new identifier when it has none; true when it did.
    bool ensureRuleID();
    bool hasTriggerShortcut() const {
        return triggerShortcutKeyCode != 0 || triggerShortcutModifierFlags != 0;
    }
    // Any Run Command or Run Processor action / any Continue action.
    bool hasProcessorAction() const;
    bool hasContinueAction() const;
    // The "path" (else "file") of each Insert File, Insert CSS File and Insert JavaScript File
    // action at which nothing exists, as stored (not expanded), in action order.
    QStringList missingFilePaths() const;

    static bool predicateTreeContainsManuallyEnabledCriterion(const VTPredicateRef& predicate);

    // Every stored member, the condition by value.
    bool operator==(const VTTessaryRule& other) const;

  private:
    struct BlankTag {};
    explicit VTTessaryRule(BlankTag);
};
