#pragma once
// What the rules window does to the conditions it edits, without any widget: the display names
// of the file facts, the thirteen row templates of the condition editor, and the operations
// that clean a condition taken from the editor, validate a stored one and give the form that
// is stored.
//
// The editor's rows:
//   1      or / and / not over nested rows
//   2-11   a file fact, an operator and a value (typed text, a boolean, a date, or one of a
//          fixed list), each template with its own facts and operators
//   12     "Any File": the always-true condition; cleaning removes it
//   13     "Manually enabled": the plain criterion; only the window's button adds it
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/Tessary/VTPredicate.h"

// The display names of the file facts ("Filename", "Metadata: Author" ...), in the
// "SpecialWindows" string table.
class VTTessaryPredicateDisplayNames {
  public:
    // Key path -> English display name; built once.
    static const QList<std::pair<QString, QString>>& displayNameByKeyPath();
    // "" for ""; the table's entry; "Metadata: %@" with the rest capitalised for any other
    // "metadata." path; else the key path itself. Localised.
    static QString displayNameForKeyPath(const QString& keyPath);
};

// The operator's label in the editor's popup. Operator 7 is shown as "does not contain",
// which is what the rules' own matching makes of it.
QString VTTessaryOperatorDisplayName(int operatorType);

struct VTTessaryRowTemplate {
    enum class Kind { Compound, KeyPath, AnyFile, ManuallyEnabled };
    enum class ValueKind { None, String, Boolean, Date, Fixed };

    Kind kind = Kind::KeyPath;
    QStringList keyPaths;        // key-path rows
    QList<int> operators;        // popup order (compound: the compound types)
    ValueKind valueKind = ValueKind::None;
    QStringList fixedValues;     // ValueKind::Fixed

    // How well the template describes the predicate: 0 not at all; 1000 for the
    // "manually enabled" criterion on its own template; 1 for a matching row otherwise.
    double matchForPredicate(const VTPredicate& predicate) const;
    // Whether the template describes the comparison's value kind.
    bool acceptsValue(const QVariant& value) const;
};

namespace VTTessaryRowTemplates {

inline constexpr const char* kAnyFile = "Any File";

// The thirteen templates, in the order the editor is given them.
const QList<VTTessaryRowTemplate>& standard();
// The template that best describes the predicate; -1 when none does (such predicates are kept
// and shown as they are).
int templateIndexForPredicate(const QList<VTTessaryRowTemplate>& templates,
                              const VTPredicate& predicate);
// The row a template makes with these choices: a comparison, an "Any File" true predicate,
// or the plain "manually enabled" criterion.
VTPredicateRef predicateForRow(const VTTessaryRowTemplate& rowTemplate, const QString& keyPath,
                               int operatorType, const QVariant& value);
// A value of the template's kind for a fresh row ("" for text, false, today, the first fixed
// value).
QVariant defaultValue(const VTTessaryRowTemplate& rowTemplate);

}  // namespace VTTessaryRowTemplates

namespace VTTessaryPredicateEditing {

// filename == "*": what the editor shows for a rule without a condition; new rules get it.
VTPredicateRef defaultEditorPredicate();
// filename contains "": what a hand-picked "manually enabled" row turns into.
VTPredicateRef plainFilenameCriterion();
VTPredicateRef alwaysTrue();
bool isAlwaysTrue(const VTPredicateRef& predicate);

// Cleaning of the editor's value: the always-true predicate and comparisons that cannot be
// shown go; the older key-path "manually enabled" form becomes the plain one; emptied
// compounds go; a "not" left with more than one member goes.
VTPredicateRef predicateByCleaningEditorPredicate(const VTPredicateRef& predicate);
bool isRenderableEditorComparison(const VTPredicate& comparison);
// Every "manually enabled" criterion replaced by the plain filename criterion.
VTPredicateRef predicateByReplacingEditorInsertedManuallyEnabledCriterion(
    const VTPredicateRef& predicate);
// Never none: the always-true predicate for none and for a top-level comparison that lacks a
// side or a constant's value; anything else unchanged.
VTPredicateRef validatedPredicate(const VTPredicateRef& predicate);
// Every "manually enabled" criterion in its plain form.
VTPredicateRef predicateForSavingFromEditorPredicate(const VTPredicateRef& predicate);
// The condition with the "manually enabled" criterion joined by "or" (an "or" is flattened);
// unchanged when it already has one.
VTPredicateRef predicateByAddingManuallyEnabledCriterion(const VTPredicateRef& predicate);

}  // namespace VTTessaryPredicateEditing
