/*
 * Gives rules and their actions value semantics, so that two can be compared by content, and
 * answers questions about a rule by scanning its actions. An action's parameters are optional, and
 * having none is kept apart from having an empty map.
 */
#include "app/Tessary/VTTessaryRule.h"

#include <atomic>

#include <QUuid>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"

// An absent key and absent parameters both give an invalid QVariant.
QVariant VTTessaryAction::parameter(const QString& key) const {
    return m_parameters ? m_parameters->value(key) : QVariant();
}

// An invalid value clears the parameters and a map replaces them; a value of another type is
// ignored and the old parameters stay.
void VTTessaryAction::setParameters(const QVariant& value) {
    if (!value.isValid()) {
        m_parameters.reset();
    } else if (value.typeId() == QMetaType::QVariantMap) {
        m_parameters = value.toMap();
    }
}

namespace {

bool parametersEqual(const std::optional<QVariantMap>& a, const std::optional<QVariantMap>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || VTPredicateValuesEqual(QVariant(*a), QVariant(*b));
}

}  // namespace

quint64 VTTessaryAction::nextIdentity() {
    static std::atomic<quint64> next{0};
    // Incremented before it is returned, so the first identity is 1; the atomic counter keeps
    // concurrent calls from getting the same number.
    return ++next;
}

bool VTTessaryAction::operator==(const VTTessaryAction& other) const {
    return m_type == other.m_type && parametersEqual(m_parameters, other.m_parameters);
}

VTTessaryRule::VTTessaryRule() : ruleID(newRuleID()) {}

// Unlike the default constructor, this one makes no ID and leaves the rule disabled.
VTTessaryRule::VTTessaryRule(BlankTag) : enabled(false) {}

VTTessaryRule VTTessaryRule::blank() { return VTTessaryRule(BlankTag{}); }

QString VTTessaryRule::newRuleID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// True means an ID was just made, so the caller can tell that the rule changed.
bool VTTessaryRule::ensureRuleID() {
    if (!ruleID.isEmpty()) return false;
    ruleID = newRuleID();
    return true;
}

bool VTTessaryRule::hasProcessorAction() const {
    for (const VTTessaryAction& a : actions)
        if (a.type() == VTTessaryActionTypeRunCommand || a.type() == VTTessaryActionTypeRunProcessor)
            return true;
    return false;
}

bool VTTessaryRule::hasContinueAction() const {
    for (const VTTessaryAction& a : actions)
        if (a.type() == VTTessaryActionTypeContinue) return true;
    return false;
}

QStringList VTTessaryRule::missingFilePaths() const {
    QStringList missing;
    for (const VTTessaryAction& a : actions) {
        if (!VTTessaryActionTypeTakesFilePath(a.type())) continue;
        QVariant value = a.parameter(QStringLiteral("path"));
        // "file" is read only when "path" is absent; an empty "path" string is still valid and is
        // used.
        if (!value.isValid()) value = a.parameter(QStringLiteral("file"));
        if (VTTessaryFilePathIsMissing(value)) missing << value.toString();
    }
    return missing;
}

bool VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(const VTPredicateRef& predicate) {
    return ManuallyEnabledRowTemplate::predicateTreeContainsManuallyEnabledCriterion(predicate);
}

bool VTTessaryRule::operator==(const VTTessaryRule& other) const {
    // QString's == treats null and empty text as equal, so isNull() is compared as well to tell an
    // unset name or phase from an empty one.
    return ruleID == other.ruleID && name == other.name && name.isNull() == other.name.isNull() &&
           phase == other.phase && phase.isNull() == other.phase.isNull() &&
           VTPredicatesEqual(userPredicate, other.userPredicate) && actions == other.actions &&
           enabled == other.enabled && triggerShortcutKeyCode == other.triggerShortcutKeyCode &&
           triggerShortcutModifierFlags == other.triggerShortcutModifierFlags;
}
