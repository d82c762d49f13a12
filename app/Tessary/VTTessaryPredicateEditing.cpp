/*
 * Translates between conditions and the rows of a condition editor. Each row template scores how
 * well it can show a condition, and templateIndexForPredicate picks the best; predicateForRow goes
 * the other way and builds a condition from a row's choices. The editing functions tidy whole
 * trees: they drop unfinished criteria, swap the manually-enabled criterion in or out, and add it.
 * They return a new tree or the same reference and do not alter the one passed in. From the
 * cleaning function null means that no criterion is left.
 */
#include "app/Tessary/VTTessaryPredicateEditing.h"

#include <QDateTime>
#include <QHash>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTPredicateMapping.h"
#include "app/Tessary/VTTessaryRule.h"
#include "app/document/VTLocalizedStrings.h"

namespace {

using vtlocalized::special;

// First letter of each blank-separated word upper case, the rest lower case.
QString capitalizedWords(const QString& text) {
    QString out = text.toLower();
    bool start = true;
    // Only white space starts a new word, so "last-modified date" becomes "Last-modified Date".
    for (QChar& c : out) {
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

// The optional is read without a test, so callers must first make sure that the side exists.
bool constantWithoutValue(const std::optional<VTExpression>& e) {
    return e->isConstant() && !e->hasConstantValue();
}

}  // namespace

const QList<std::pair<QString, QString>>& VTTessaryPredicateDisplayNames::displayNameByKeyPath() {
    static const QList<std::pair<QString, QString>> table = {
        {"extension", "Extension"},
        {"fileIncludes", "File includes"},
        {"filename", "Filename"},
        {"kind", "Kind"},
        {"manually enabled", "Manually enabled"},
        {"manuallyEnabled", "Manually enabled"},
        {"manuallyRun", "Manually run"},
        {"metaType", "Metadata type"},
        {"metadata.author", "Metadata: Author"},
        {"metadata.date", "Metadata: Date"},
        {"metadata.draft", "Metadata: Draft"},
        {"metadata.keywords", "Metadata: Keywords"},
        {"metadata.processor", "Metadata: Processor"},
        {"metadata.tags", "Metadata: Tags"},
        {"metadata.title", "Metadata: Title"},
        {"path", "Path"},
        {"streamingPreviewFormat", "Streaming preview format"},
        {"streamingPreviewSource", "Streaming preview source"},
        {"text", "Text"},
        {"tree", "Tree"},
    };
    return table;
}

// Looks for the exact key path first, then builds a name for other metadata keys, then falls back
// to the key path itself. "metadata.base header" gives "Metadata: Base Header". The "%@" is filled
// in after translation, so a translation may place the name where it likes.
QString VTTessaryPredicateDisplayNames::displayNameForKeyPath(const QString& keyPath) {
    if (keyPath.isEmpty()) return QString(QLatin1String(""));
    for (const auto& [key, name] : displayNameByKeyPath())
        if (key == keyPath && !name.isEmpty()) return special(name);
    const QString prefix = QStringLiteral("metadata.");
    if (keyPath.startsWith(prefix))
        return special(QStringLiteral("Metadata: %@"))
            .replace(QLatin1String("%@"), capitalizedWords(keyPath.mid(prefix.size())));
    return keyPath;
}

QString VTTessaryOperatorDisplayName(int op) {
    switch (op) {
        case VTPredicateOperatorLessThan: return special(QStringLiteral("is less than"));
        case VTPredicateOperatorLessThanOrEqualTo:
            return special(QStringLiteral("is less than or equal to"));
        case VTPredicateOperatorGreaterThan: return special(QStringLiteral("is greater than"));
        case VTPredicateOperatorGreaterThanOrEqualTo:
            return special(QStringLiteral("is greater than or equal to"));
        case VTPredicateOperatorEqualTo: return special(QStringLiteral("is"));
        case VTPredicateOperatorNotEqualTo: return special(QStringLiteral("is not"));
        case VTPredicateOperatorMatches: return special(QStringLiteral("matches"));
        case VTPredicateOperatorLike: return special(QStringLiteral("does not contain"));
        case VTPredicateOperatorBeginsWith: return special(QStringLiteral("begins with"));
        case VTPredicateOperatorEndsWith: return special(QStringLiteral("ends with"));
        case VTPredicateOperatorContains: return special(QStringLiteral("contains"));
        default: return QString::number(op);
    }
}

// The stored type has to be the very one the row edits; nothing is converted. The text "true" does
// not fit a Boolean row, nor a plain date without time a Date row. Fixed values compare with case,
// so "yaml" does not fit "YAML".
bool VTTessaryRowTemplate::acceptsValue(const QVariant& value) const {
    switch (valueKind) {
        case ValueKind::String: return value.typeId() == QMetaType::QString;
        case ValueKind::Boolean: return value.typeId() == QMetaType::Bool;
        case ValueKind::Date: return value.typeId() == QMetaType::QDateTime;
        case ValueKind::Fixed:
            return value.typeId() == QMetaType::QString && fixedValues.contains(value.toString());
        case ValueKind::None: return false;
    }
    return false;
}

// Gives 0 when the row cannot show the condition and 1 when it can. The manually-enabled row gives
// 1000, so it wins over a key path row that would also accept the comparison. Key path rows need
// the key path on the left and a constant on the right.
double VTTessaryRowTemplate::matchForPredicate(const VTPredicate& p) const {
    switch (kind) {
        case Kind::Compound:
            return p.isCompound() && operators.contains(p.compoundType()) ? 1.0 : 0.0;
        case Kind::AnyFile: return p.isConstant() && p.constantValue() ? 1.0 : 0.0;
        case Kind::ManuallyEnabled:
            return p.isComparison() && ManuallyEnabledRowTemplate::isManuallyEnabledComparison(p)
                       ? 1000.0
                       : 0.0;
        case Kind::KeyPath: break;
    }
    if (!p.isComparison() || !p.left() || !p.left()->isKeyPath() || !p.right() ||
        !p.right()->isConstant())
        return 0.0;
    // predicateForRow builds comparisons with the direct modifier and no options. A condition that
    // has others is refused here, as showing it in a row and rebuilding it would lose them.
    if (!keyPaths.contains(p.left()->keyPath()) || !operators.contains(p.operatorType()) ||
        p.modifier() != VTPredicateModifierDirect || p.options() != 0)
        return 0.0;
    return acceptsValue(p.right()->constantValue()) ? 1.0 : 0.0;
}

namespace VTTessaryRowTemplates {

// The order matters: among templates with equal scores templateIndexForPredicate takes the earlier
// one. The list is built on first use and shared afterwards.
const QList<VTTessaryRowTemplate>& standard() {
    using T = VTTessaryRowTemplate;
    using V = T::ValueKind;
    static const QList<T> templates = [] {
        auto keyPath = [](QStringList paths, QList<int> ops, V kind, QStringList fixed = {}) {
            T t;
            t.kind = T::Kind::KeyPath;
            t.keyPaths = std::move(paths);
            t.operators = std::move(ops);
            t.valueKind = kind;
            t.fixedValues = std::move(fixed);
            return t;
        };
        const int lt = VTPredicateOperatorLessThan, le = VTPredicateOperatorLessThanOrEqualTo,
                  gt = VTPredicateOperatorGreaterThan, ge = VTPredicateOperatorGreaterThanOrEqualTo,
                  eq = VTPredicateOperatorEqualTo, ne = VTPredicateOperatorNotEqualTo,
                  like = VTPredicateOperatorLike, begins = VTPredicateOperatorBeginsWith,
                  ends = VTPredicateOperatorEndsWith, contains = VTPredicateOperatorContains;
        QList<T> list;
        T compound;
        compound.kind = T::Kind::Compound;
        // For this kind the list holds compound types, not comparison operators; matchForPredicate
        // checks it against compoundType.
        compound.operators = {VTCompoundPredicateOr, VTCompoundPredicateAnd, VTCompoundPredicateNot};
        list << compound;
        list << keyPath({"filename", "extension", "path", "tree", "text", "fileIncludes"},
                        {contains, like, begins, ends, eq, ne}, V::String);
        list << keyPath({"streamingPreviewSource", "streamingPreviewFormat"}, {eq, ne, contains, like},
                        V::String);
        list << keyPath({"metaType"}, {eq, ne}, V::Fixed, {"YAML", "MultiMarkdown", "Pandoc"});
        list << keyPath({"kind"}, {eq, ne}, V::Fixed,
                        {"Plain Text File", "Scrivener Document", "Word Document", "MarsEdit Preview",
                         "Clipboard Preview", "TextBundle/TextPack", "MindNode Document",
                         "iThoughts Document", "Folder", "OPML Document", "Highland Document",
                         "Fountain Document", "Playground"});
        list << keyPath({"metadata.author"}, {eq, contains}, V::String);
        list << keyPath({"metadata.date"}, {eq, ne, lt, ge, gt, le}, V::Date);
        list << keyPath({"metadata.title"}, {eq, begins, contains, ends}, V::String);
        list << keyPath({"metadata.processor"}, {eq, ne, begins, contains, ends}, V::String);
        list << keyPath({"metadata.draft"}, {eq}, V::Boolean);
        list << keyPath({"metadata.tags", "metadata.keywords"}, {contains}, V::String);
        // This row and the manually-enabled one are matched by their kind alone; matchForPredicate
        // does not look at their operators.
        T any;
        any.kind = T::Kind::AnyFile;
        any.operators = {eq};
        list << any;
        T manual;
        manual.kind = T::Kind::ManuallyEnabled;
        manual.operators = {eq};
        list << manual;
        return list;
    }();
    return templates;
}

// Returns -1 when no template scores above 0. The strict comparison keeps the first of equal
// scores: 0, 1, 1 gives index 1, while 0, 1, 1000 gives index 2.
int templateIndexForPredicate(const QList<VTTessaryRowTemplate>& templates, const VTPredicate& p) {
    int best = -1;
    double bestScore = 0.0;
    for (int i = 0; i < templates.size(); ++i) {
        const double score = templates[i].matchForPredicate(p);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// Only key path rows use the key path, operator and value. They are not checked against the
// template, so a caller has to pass ones the template offers, or the result will not match it
// again. A compound row gives null, since its condition depends on the rows below it.
VTPredicateRef predicateForRow(const VTTessaryRowTemplate& t, const QString& keyPath, int op,
                               const QVariant& value) {
    switch (t.kind) {
        case VTTessaryRowTemplate::Kind::AnyFile: return VTTessaryPredicateEditing::alwaysTrue();
        case VTTessaryRowTemplate::Kind::ManuallyEnabled:
            return ManuallyEnabledRowTemplate::manuallyEnabledPredicate();
        case VTTessaryRowTemplate::Kind::Compound: return nullptr;
        case VTTessaryRowTemplate::Kind::KeyPath: break;
    }
    return VTPredicate::comparison(VTExpression::keyPath(keyPath), VTExpression::constant(value), op,
                                   VTPredicateModifierDirect, 0);
}

// For a row that takes a value, the result has the type acceptsValue asks for, so a fresh row fits
// its own template. Dates start at midnight today, local time.
QVariant defaultValue(const VTTessaryRowTemplate& t) {
    switch (t.valueKind) {
        case VTTessaryRowTemplate::ValueKind::String: return QString(QLatin1String(""));
        case VTTessaryRowTemplate::ValueKind::Boolean: return false;
        case VTTessaryRowTemplate::ValueKind::Date:
            return QDateTime(QDate::currentDate(), QTime(0, 0));
        case VTTessaryRowTemplate::ValueKind::Fixed:
            return t.fixedValues.isEmpty() ? QVariant() : QVariant(t.fixedValues.first());
        case VTTessaryRowTemplate::ValueKind::None: return QVariant();
    }
    return QVariant();
}

}  // namespace VTTessaryRowTemplates

namespace VTTessaryPredicateEditing {

VTPredicateRef defaultEditorPredicate() {
    return VTPredicate::comparison(QStringLiteral("filename"), VTPredicateOperatorEqualTo,
                                   QStringLiteral("*"));
}

// Takes the place of each manually-enabled comparison in
// predicateByReplacingEditorInsertedManuallyEnabledCriterion, so the tree around it keeps its
// shape.
VTPredicateRef plainFilenameCriterion() {
    return VTPredicate::comparison(QStringLiteral("filename"), VTPredicateOperatorContains,
                                   QString(QLatin1String("")));
}

VTPredicateRef alwaysTrue() { return VTPredicate::constant(true); }

bool isAlwaysTrue(const VTPredicateRef& p) { return p && p->isConstant() && p->constantValue(); }

// The manually-enabled test comes before the check for missing values, so such a comparison passes
// whatever its constants hold.
bool isRenderableEditorComparison(const VTPredicate& c) {
    if (!c.left() || !c.right()) return false;
    if (ManuallyEnabledRowTemplate::isManuallyEnabledComparison(c)) return true;
    return !constantWithoutValue(c.left()) && !constantWithoutValue(c.right());
}

// Walks the tree from the leaves up and drops what the editor has not finished: constant true and
// comparisons that lack a side or a value. An And of a file name criterion and constant true
// becomes an And with one member; the compound is not unwrapped. A compound left with no members
// is dropped as well, so null can travel up to the root. Manually-enabled comparisons on a key
// path are rewritten to the one standard form.
VTPredicateRef predicateByCleaningEditorPredicate(const VTPredicateRef& p) {
    if (!p || isAlwaysTrue(p)) return nullptr;
    if (p->isComparison()) {
        if (!isRenderableEditorComparison(*p)) return nullptr;
        if (ManuallyEnabledRowTemplate::isManuallyEnabledComparison(*p) && p->left()->isKeyPath())
            return ManuallyEnabledRowTemplate::manuallyEnabledPredicate();
        return p;
    }
    if (!p->isCompound()) return p;
    QList<VTPredicateRef> kept;
    for (const VTPredicateRef& sub : p->subpredicates())
        if (VTPredicateRef c = predicateByCleaningEditorPredicate(sub)) kept << c;
    if (kept.isEmpty()) return nullptr;
    switch (p->compoundType()) {
        case VTCompoundPredicateAnd: return VTPredicate::andPredicate(kept);
        case VTCompoundPredicateOr: return VTPredicate::orPredicate(kept);
        // Not takes a single operand, so a Not left with several gives null.
        case VTCompoundPredicateNot:
            return kept.size() == 1 ? VTPredicate::notPredicate(kept.first()) : nullptr;
        default: return p;
    }
}

VTPredicateRef predicateByReplacingEditorInsertedManuallyEnabledCriterion(const VTPredicateRef& p) {
    return VTPredicateByMappingComparisons(
        p,
        [](const VTPredicateRef& c) {
            return ManuallyEnabledRowTemplate::isManuallyEnabledComparison(*c) ? plainFilenameCriterion()
                                                                               : c;
        },
        VTNotFallback::None);
}

// Never returns null, unlike the cleaning function. It looks at the top level only: an incomplete
// comparison becomes constant true, while a compound comes back as it is, with its members
// unchecked.
VTPredicateRef validatedPredicate(const VTPredicateRef& p) {
    if (!p) return alwaysTrue();
    if (p->isComparison()) {
        if (!p->left() || !p->right() || constantWithoutValue(p->left()) ||
            constantWithoutValue(p->right()))
            return alwaysTrue();
    }
    return p;
}

VTPredicateRef predicateForSavingFromEditorPredicate(const VTPredicateRef& p) {
    return ManuallyEnabledRowTemplate::predicateByReplacingManuallyEnabledShortcutInPredicate(p, 0, 0);
}

// Makes being manually enabled an alternative to the condition, not a further demand. An Or of a
// and b gets a third member, while an And of a and b becomes one side of a new Or. A tree that
// already holds the criterion does not get it twice, and with nothing left after cleaning the
// criterion stands alone.
VTPredicateRef predicateByAddingManuallyEnabledCriterion(const VTPredicateRef& predicate) {
    const VTPredicateRef q = predicateByCleaningEditorPredicate(predicate);
    const VTPredicateRef m = ManuallyEnabledRowTemplate::manuallyEnabledPredicate();
    if (!q) return m;
    if (ManuallyEnabledRowTemplate::predicateTreeContainsManuallyEnabledCriterion(q))
        return predicateByCleaningEditorPredicate(q);
    if (q->isCompound() && q->compoundType() == VTCompoundPredicateOr) {
        QList<VTPredicateRef> members;
        for (const VTPredicateRef& sub : q->subpredicates())
            if (VTPredicateRef c = predicateByCleaningEditorPredicate(sub)) members << c;
        members << m;
        return members.size() == 1 ? members.first() : VTPredicate::orPredicate(members);
    }
    return VTPredicate::orPredicate({q, m});
}

}  // namespace VTTessaryPredicateEditing
