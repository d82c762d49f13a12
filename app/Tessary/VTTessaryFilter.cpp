/*
 * Decides which rules apply to a document. A walk over the rule list skips rules that are
 * disabled, have no condition or belong to another phase, gathers the facts about the document for
 * each one left, and tests its condition tree against them. Conditions on the common keys go
 * through string, text and list matchers with their own pattern rules; the rest go to the general
 * evaluator, whose failures count as no match. One facts cache serves a whole walk, so the costly
 * facts are not worked out again for each rule. Matches are reported through a callback in list
 * order, from which the two public queries build a list of actions or of rule indexes.
 */
#include "app/Tessary/VTTessaryFilter.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryLog.h"
#include "app/Tessary/VTTessaryTextSearch.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Regex.h"
#include "platform/core/Regex.h"

namespace {

bool equalsIgnoringCase(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Both spellings name the same phase, in any case; phaseMatchesTargetPhase relies on this to pair
// a "Processor" rule with a "Process" target.
bool isProcessPhase(const QString& phase) {
    return equalsIgnoringCase(phase, "Process") || equalsIgnoringCase(phase, "Processor");
}

// One file kind and the values that lead to it. Tables of these rows are searched from the top and
// the first equal value wins, so a value listed in two rows would give the upper one's kind.
struct KindRow {
    const char* kind;
    std::initializer_list<const char*> values;
};

// The values must be lower case and without a dot: detectFileKind lowers the extension before
// comparing, so a value with a capital would not match.
const std::initializer_list<KindRow>& extensionRows() {
    static const std::initializer_list<KindRow> rows = {
        {"Scrivener Document", {"scriv"}},
        {"Word Document", {"docx"}},
        {"MindNode Document", {"mindnode"}},
        {"iThoughts Document", {"itmz"}},
        {"FerventMind Document", {"fvmd"}},
        {"OPML Document", {"opml"}},
        {"Bike Outline", {"bike", "biked"}},
        {"Highland Document", {"highland"}},
        {"Fountain Document", {"fountain"}},
        {"Playground", {"playground"}},
        {"TextBundle/TextPack", {"textbundle", "textpack"}},
        {"Duver Project", {"duver"}},
    };
    return rows;
}

// Identifiers are compared exactly, case included, unlike the extensions above.
const std::initializer_list<KindRow>& typeIdentifierRows() {
    static const std::initializer_list<KindRow> rows = {
        {"Scrivener Document",
         {"com.literatureandlatte.scrivener.project", "com.literatureandlatte.scrivener2.scriv",
          "com.literatureandlatte.scriv"}},
        {"Duver Project", {"app.duver.project"}},
        {"Word Document",
         {"org.openxmlformats.wordprocessingml.document", "com.microsoft.word.docx"}},
        {"MindNode Document", {"com.mindnode.mindnode.mindmap"}},
        {"iThoughts Document", {"com.toketaware.uti.ithoughts.itmz", "com.toketaware.ithoughtsx"}},
        {"OPML Document", {"org.opml.opml", "com.redlex.opml"}},
        {"Bike Outline", {"com.hogbaysoftware.bike"}},
        {"Highland Document", {"com.quoteunquoteapps.highland"}},
        {"Fountain Document", {"io.fountain"}},
        {"Playground", {"com.apple.dt.playground"}},
        {"TextBundle/TextPack", {"org.textbundle.package", "org.textbundle.compressed"}},
    };
    return rows;
}

// Accepts two identifiers outright, then tries the string as a MIME name. "text/markdown" passes
// because its type inherits text/plain, while a string the MIME database does not know gives an
// invalid type and so false.
bool typeConformsToPlainText(const QString& identifier) {
    if (identifier == QLatin1String("public.plain-text") ||
        identifier == QLatin1String("net.daringfireball.markdown"))
        return true;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(identifier);
    return type.isValid() && type.inherits(QStringLiteral("text/plain"));
}

// Returns a reference either to the lowered text kept by the facts or to scratch, so scratch must
// live as long as the result is used. Equal data pointers mean that both strings share one buffer,
// which recognises the facts' own text without comparing characters.
const QString& lowered(const QString& text, const VTTessaryFileInfo* facts, QString& scratch) {
    if (facts && facts->text.constData() == text.constData()) return facts->loweredText();
    scratch = text.toLower();
    return scratch;
}

// The text holds the pattern; ignoring case, both are compared folded.
bool contains(const QString& text, const QString& pattern, bool ignoreCase,
              const VTTessaryFileInfo* facts) {
    // The cache keeps facts for one text at a time, so it is used only when the text is the facts'
    // own buffer. Any other text is scanned directly, with the same answer but no index.
    if (facts && facts->text.constData() == text.constData()) {
        const auto& cache = facts->cache();
        return ignoreCase ? cache->foldedTextContains(text, VTTessaryFoldCase(pattern))
                          : cache->textContains(text, pattern);
    }
    return ignoreCase ? VTTessaryContains(VTTessaryFoldCase(text), VTTessaryFoldCase(pattern))
                      : VTTessaryContains(text, pattern);
}

// The pattern of a criterion: a constant right side, or the right side evaluated against the
// one-key object. Nothing when it is not a string.
std::optional<QString> patternOf(const VTPredicate& p, const QString& key, const QString& value) {
    if (!p.right()) return std::nullopt;
    QVariant pattern;
    // A constant is taken as it is. Any other right side is evaluated with the tested value as the
    // only entry of the object, so its result can differ from value to value and must not be
    // reused for another one.
    if (p.right()->isConstant()) {
        pattern = p.right()->constantValue();
    } else {
        const VTPredicateEvaluation e = VTEvaluateExpression(
            *p.right(), VTKeyValueLookupForMap(QVariantMap{{key, value}}), &pattern);
        if (e.failed()) return std::nullopt;
    }
    if (pattern.typeId() != QMetaType::QString) return std::nullopt;
    return pattern.toString();
}

// A pattern between slashes: the expression found anywhere in the subject.
std::optional<bool> slashPatternResult(const QString& pattern, const QString& subject) {
    // At least one character must stand between the slashes: "/a/" is the expression a, while "//"
    // has size 2 and stays an ordinary string. Nothing is returned for an ordinary string, which
    // tells the caller to go on with the operator.
    if (pattern.size() < 3 || !pattern.startsWith(u'/') || !pattern.endsWith(u'/'))
        return std::nullopt;
    // A user's pattern: the stricter time limit applies, and running out counts as no match.
    const platform::Regex regex(pattern.mid(1, pattern.size() - 2), platform::RegexUserPattern);
    return regex.hasMatch(subject);
}

// Numbers count as well as booleans, with any value but zero being true. A string, even "true", is
// false, and so is an invalid variant.
bool isTrueBoolean(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: return v.toDouble() != 0.0;
        default: return false;
    }
}

// Members of a variant list that are not strings are dropped, not converted. A lone string is not
// a list and gives an empty result.
QStringList stringsOf(const QVariant& v) {
    QStringList out;
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QString) out << item.toString();
    return out;
}

}  // namespace

// The first argument wins when it has text; the second is the fallback and counts only if it is
// really a string, so a number there is not turned into one.
QString VTTessaryFirstNonEmptyString(const QString& first, const QVariant& second) {
    if (!first.isEmpty()) return first;
    if (second.typeId() == QMetaType::QString) return second.toString();
    return QStringLiteral("");
}

// An empty phase on either side matches everything. Otherwise case is ignored and the two process
// spellings are interchangeable: rule "Processor" matches target "process", but not "Preprocess".
bool VTTessaryFilter::phaseMatchesTargetPhase(const QString& rulePhase, const QString& targetPhase) {
    if (rulePhase.isEmpty() || targetPhase.isEmpty()) return true;
    if (rulePhase.compare(targetPhase, Qt::CaseInsensitive) == 0) return true;
    return isProcessPhase(rulePhase) && isProcessPhase(targetPhase);
}

// Works from the most specific sign to the least: the file's name, its extension, the type
// identifier, then the disk. For "/a/Main.OPML" the extension is lowered to "opml" and gives "OPML
// Document" whatever the identifier says.
QString VTTessaryFilter::detectFileKind(const QString& path, const QString& typeIdentifier) {
    if (path.isEmpty()) return QStringLiteral("Plain Text File");
    const QString name = VTPath::lastPathComponent(path);
    // The first two names must match exactly, while the third is a prefix, so "Clipboard Preview
    // 2" gets that kind too.
    if (name == QLatin1String("MarsEdit Preview")) return QStringLiteral("MarsEdit Preview");
    if (name == QLatin1String("Skim Preview")) return QStringLiteral("Skim Preview");
    if (name.startsWith(QLatin1String("Clipboard Preview"))) return QStringLiteral("Clipboard Preview");
    const QString extension = VTPath::pathExtension(path).toLower();
    if (!extension.isEmpty())
        for (const KindRow& row : extensionRows())
            for (const char* value : row.values)
                if (extension == QLatin1String(value)) return QString::fromLatin1(row.kind);
    if (!typeIdentifier.isEmpty()) {
        for (const KindRow& row : typeIdentifierRows())
            for (const char* value : row.values)
                if (typeIdentifier == QLatin1String(value)) return QString::fromLatin1(row.kind);
        if (typeConformsToPlainText(typeIdentifier)) return QStringLiteral("Plain Text File");
    }
    // The folder check comes last because some documents are folders on disk: a folder ending in
    // ".textbundle" has already been given its document kind above. A path that does not exist is
    // no folder and falls through to plain text.
    if (QFileInfo(path).isDir()) return QStringLiteral("Folder");
    return QStringLiteral("Plain Text File");
}

// Fills in the facts that are cheap to get and leaves metadata, lowered text and tree to the
// cache, which works them out on demand. Passing the same cache for each rule of a run is what
// shares that work; without one the facts get a fresh cache of their own.
VTTessaryFileInfo VTTessaryFilter::fileInfoForPath(const QString& path, const QString& content,
                                                   const QString& phase,
                                                   const QStringList& includes,
                                                   const QSet<QString>& manuallyEnabledRuleIDs,
                                                   const VTTessaryRule& rule,
                                                   const QVariantMap& extras,
                                                   std::shared_ptr<VTTessaryFactsCache> cache) {
    VTTessaryFileInfo info;
    if (!cache) cache = std::make_shared<VTTessaryFactsCache>();
    info.setCache(cache);
    // A null path stays null and is told apart from an empty one later: the tree condition lists
    // no folders when the path is null.
    info.path = path.isNull() ? QString() : path;
    info.filename = VTPath::lastPathComponent(path);
    info.extension = VTPath::pathExtension(path);
    info.parentfolder = VTPath::deletingLastPathComponent(path);
    info.text = content;
    info.phase = phase.isNull() ? QStringLiteral("") : phase;
    info.includes = includes;
    info.kind = path.isEmpty() ? QStringLiteral("Plain Text File") : cache->kindFor(path);
    info.manuallyEnabledRuleID = rule.ruleID;
    info.manuallyEnabled =
        !manuallyEnabledRuleIDs.isEmpty() && manuallyEnabledRuleIDs.contains(rule.ruleID);
    // The order of these identifiers follows the set's iteration and is not stable, so nothing
    // should depend on it.
    info.manuallyEnabledRuleIDs = QStringList(manuallyEnabledRuleIDs.cbegin(),
                                              manuallyEnabledRuleIDs.cend());
    // Either sign is enough: the marker anywhere in the file name, or a true flag passed in by the
    // caller.
    info.isStreamingPreview = info.filename.contains(QLatin1String("__vantry.streamingpreview")) ||
                              isTrueBoolean(extras.value(QStringLiteral("isStreamingPreview")));
    if (info.isStreamingPreview) {
        // Values found in the text go before those the caller supplies. Both preview fields stay
        // empty when the document is not a preview.
        info.streamingPreviewSource = VTTessaryFirstNonEmptyString(
            cache->streamingPreviewSourceFor(content), extras.value(QStringLiteral("streamingPreviewSource")));
        info.streamingPreviewFormat = VTTessaryFirstNonEmptyString(
            cache->streamingPreviewFormatFor(content), extras.value(QStringLiteral("streamingPreviewFormat")));
    }
    return info;
}

// Walks the condition tree recursively and stops as soon as the answer is known. A leaf that
// cannot be evaluated counts as false on its own, so a Not around it gives true. No predicate at
// all is no match.
bool VTTessaryFilter::fileInfoMatchesPredicate(const VTTessaryFileInfo& info,
                                               const VTPredicateRef& predicate) {
    if (!predicate) return false;
    const VTPredicate& p = *predicate;
    if (p.isCompound()) {
        const auto& subs = p.subpredicates();
        switch (p.compoundType()) {
            case VTCompoundPredicateNot:
                // Only the first subpredicate is negated, and a Not without any is false. An empty
                // And below is true and an empty Or is false.
                return !subs.isEmpty() && !fileInfoMatchesPredicate(info, subs.first());
            case VTCompoundPredicateAnd:
                for (const VTPredicateRef& sub : subs)
                    if (!fileInfoMatchesPredicate(info, sub)) return false;
                return true;
            case VTCompoundPredicateOr:
                for (const VTPredicateRef& sub : subs)
                    if (fileInfoMatchesPredicate(info, sub)) return true;
                return false;
            default: return safeEvaluatePredicate(p, info.lookup());
        }
    }
    if (!p.isComparison()) return safeEvaluatePredicate(p, info.lookup());
    // Checked before the keys because the answer comes from the flag on the facts, not from
    // comparing the two sides. Facts without the key, as reduced ones are, give no match.
    if (ManuallyEnabledRowTemplate::isManuallyEnabledComparison(p))
        return info.hasKey(QStringLiteral("manuallyEnabled")) && info.manuallyEnabled;
    const QString key = p.leftKeyPath();
    if (key == QLatin1String("text")) return textCriterion(info.text, p, &info);
    if (key == QLatin1String("filename")) return stringMatchesPredicate(info.filename, p, key);
    if (key == QLatin1String("path")) return stringMatchesPredicate(info.path, p, key);
    if (key == QLatin1String("extension")) return stringMatchesPredicate(info.extension, p, key);
    if (key == QLatin1String("kind")) return stringMatchesPredicate(info.kind, p, key);
    if (key == QLatin1String("streamingPreviewSource") ||
        key == QLatin1String("streamingPreviewFormat")) {
        // Without a preview the condition is false for every operator, so "source is not X" does
        // not hold for an ordinary document either.
        if (!info.hasKey(key) || !info.isStreamingPreview) return false;
        return stringMatchesPredicate(key == QLatin1String("streamingPreviewSource")
                                          ? info.streamingPreviewSource
                                          : info.streamingPreviewFormat,
                                      p, key);
    }
    // An absent key is tested as an empty list: "contains" then fails and "does not contain"
    // holds.
    if (key == QLatin1String("fileIncludes") || key == QLatin1String("includes"))
        return stringArrayMatchesPredicate(info.hasKey(key) ? info.includes : QStringList(), p, key);
    if (key == QLatin1String("tree")) {
        // The empty list gives the same outcome as for absent includes, and no folder is read.
        if (!info.hasKey(key) || info.path.isNull()) return listCriterion({}, nullptr, p, key);
        const auto& cache = info.cache();
        // The two lists must have equal length and order, since listCriterion pairs their entries
        // by index.
        return listCriterion(cache->treeFor(info.parentfolder), &cache->foldedTreeFor(info.parentfolder),
                             p, key);
    }
    // Remaining keys, such as "phase", "parentfolder" and "metadata", follow the evaluator's own
    // comparison rules, not the pattern rules used above.
    return safeEvaluatePredicate(p, info.lookup());
}

// With no facts at hand, the text is lowered, folded and scanned afresh on each call.
bool VTTessaryFilter::textMatchesPredicate(const QString& text, const VTPredicate& predicate) {
    return textCriterion(text, predicate, nullptr);
}

// Like stringMatchesPredicate, but made for one large text: it uses the cached lowered form and
// search index when facts are given. Here "*" is an ordinary character, not a wildcard.
bool VTTessaryFilter::textCriterion(const QString& text, const VTPredicate& p,
                                    const VTTessaryFileInfo* facts) {
    const QString key = QStringLiteral("text");
    if (!p.isComparison() || p.leftKeyPath() != key)
        return safeEvaluatePredicate(p, VTKeyValueLookupForMap(QVariantMap{{key, text}}));
    const std::optional<QString> pattern = patternOf(p, key, text);
    // No string to compare with means no match, even for "not equal".
    if (!pattern) return false;
    // A slash pattern settles the condition before the operator is looked at.
    if (const auto slash = slashPatternResult(*pattern, text)) return *slash;
    const bool ignoreCase = *pattern == pattern->toLower();
    QString scratch;
    const QString patternLowered = ignoreCase ? pattern->toLower() : QString();
    switch (p.operatorType()) {
        case VTPredicateOperatorEqualTo:
            // The exact comparison comes first so that a direct hit avoids lowering the whole
            // text; the cases below do the same.
            return text == *pattern ||
                   (ignoreCase && lowered(text, facts, scratch) == patternLowered);
        case VTPredicateOperatorNotEqualTo:
            return text != *pattern &&
                   (!ignoreCase || lowered(text, facts, scratch) != patternLowered);
        case VTPredicateOperatorBeginsWith:
            return text.startsWith(*pattern) ||
                   (ignoreCase && lowered(text, facts, scratch).startsWith(patternLowered));
        case VTPredicateOperatorEndsWith:
            return text.endsWith(*pattern) ||
                   (ignoreCase && lowered(text, facts, scratch).endsWith(patternLowered));
        case VTPredicateOperatorContains: return contains(text, *pattern, ignoreCase, facts);
        // The Like operator carries "does not contain" throughout this code, so it is the negation
        // of the case above and not a wildcard match.
        case VTPredicateOperatorLike: return !contains(text, *pattern, ignoreCase, facts);
        default: return false;
    }
}

namespace {

// A string criterion worked out once for its pattern, then tested against many values.
class StringTest {
  public:
    StringTest(const QString& pattern, int op, const QString& key) : m_pattern(pattern), m_op(op) {
        // For "begins with" and "ends with" the slashes are literal, since a path prefix often
        // looks like an expression: a path beginning with "/docs/" means that folder, whereas
        // "contains /docs/" searches for the expression docs.
        if (op != VTPredicateOperatorBeginsWith && op != VTPredicateOperatorEndsWith &&
            pattern.size() >= 3 && pattern.startsWith(u'/') && pattern.endsWith(u'/')) {
            m_mode = Mode::Slash;
            m_regex = platform::Regex(pattern.mid(1, pattern.size() - 2),
                                      platform::RegexUserPattern);
        } else if (pattern == QLatin1String("*")) {
            // "*" stands for any value, so the positive operators hold for whatever is tested, and
            // "not equal" and "does not contain" hold for nothing.
            m_mode = op != VTPredicateOperatorNotEqualTo && op != VTPredicateOperatorLike ? Mode::Always
                                                                                          : Mode::Never;
        } else {
            // Extensions ignore case whatever the pattern: "MD" matches "md". For other keys a
            // capital in the pattern makes the test case sensitive.
            m_ignoreCase = key == QLatin1String("extension") || pattern == pattern.toLower();
            if (m_ignoreCase) {
                m_lowered = pattern.toLower();
                m_folded = VTTessaryFoldCase(pattern);
            }
        }
    }

    // The same, with the value's folded form at hand for a search that ignores case.
    bool test(const QString& value, const QString& foldedValue) const {
        // Only a search inside the value can use the folded form, and only when case is ignored,
        // because m_folded is filled in just for that case. Everything else goes to the
        // one-argument test.
        if (m_mode == Mode::Plain && m_ignoreCase && m_op == VTPredicateOperatorContains)
            return VTTessaryContains(foldedValue, m_folded);
        if (m_mode == Mode::Plain && m_ignoreCase && m_op == VTPredicateOperatorLike)
            return !VTTessaryContains(foldedValue, m_folded);
        return test(value);
    }

    bool test(const QString& value) const {
        switch (m_mode) {
            case Mode::Always: return true;
            case Mode::Never: return false;
            case Mode::Slash:
                return m_regex.hasMatch(value);
            case Mode::Plain: break;
        }
        const Qt::CaseSensitivity cs = m_ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
        switch (m_op) {
            case VTPredicateOperatorEqualTo:
                return value == m_pattern || (m_ignoreCase && value.toLower() == m_lowered);
            case VTPredicateOperatorNotEqualTo:
                return value != m_pattern && (!m_ignoreCase || value.toLower() != m_lowered);
            case VTPredicateOperatorLike: return !value.contains(m_pattern, cs);
            case VTPredicateOperatorBeginsWith:
                return value.startsWith(m_pattern) || (m_ignoreCase && value.toLower().startsWith(m_lowered));
            case VTPredicateOperatorEndsWith:
                return value.endsWith(m_pattern) || (m_ignoreCase && value.toLower().endsWith(m_lowered));
            case VTPredicateOperatorContains: return value.contains(m_pattern, cs);
            // Operators without a case here do not match an ordinary pattern. "Matches" therefore
            // succeeds only through the modes handled earlier: with "/md/" or "*", but not with
            // "md".
            default: return false;
        }
    }

  private:
    enum class Mode { Plain, Slash, Always, Never };
    // The lowered and folded forms are set only when m_ignoreCase is true; read them only behind
    // that check.
    QString m_pattern, m_lowered, m_folded;
    int m_op;
    Mode m_mode = Mode::Plain;
    bool m_ignoreCase = false;
    platform::Regex m_regex;
};

}  // namespace

// Tests a single value. The predicate must compare the given key; one of another shape is handed
// to the evaluator with that value as the only fact.
bool VTTessaryFilter::stringMatchesPredicate(const QString& value, const VTPredicate& p,
                                             const QString& key) {
    if (!p.isComparison() || p.leftKeyPath() != key)
        return safeEvaluatePredicate(p, VTKeyValueLookupForMap(QVariantMap{{key, value}}));
    const std::optional<QString> pattern = patternOf(p, key, value);
    if (!pattern) return false;
    return StringTest(*pattern, p.operatorType(), key).test(value);
}

bool VTTessaryFilter::stringArrayMatchesPredicate(const QStringList& values, const VTPredicate& p,
                                                  const QString& key) {
    return listCriterion(values, nullptr, p, key);
}

// A list meets a positive condition when at least one member does, and a negative one when no
// member meets its positive counterpart. foldedValues may be null; otherwise it must run parallel
// to values. A predicate on another key is simply false here, without asking the evaluator.
bool VTTessaryFilter::listCriterion(const QStringList& values, const QStringList* foldedValues,
                                    const VTPredicate& p, const QString& key) {
    if (!p.isComparison() || p.leftKeyPath() != key) return false;
    const bool constantPattern = p.right() && p.right()->isConstant();
    auto anyWith = [&](int op) {
        if (constantPattern) {
            // The same pattern for every member: worked out once.
            const QVariant pattern = p.right()->constantValue();
            if (pattern.typeId() != QMetaType::QString) return false;
            const StringTest test(pattern.toString(), op, key);
            for (qsizetype i = 0; i < values.size(); ++i)
                if (foldedValues ? test.test(values[i], (*foldedValues)[i]) : test.test(values[i]))
                    return true;
            return false;
        }
        // A right side that is not constant may depend on the member, so the pattern is worked out
        // again for each one. The rebuilt comparison takes the operator asked for, which for a
        // negative condition is the positive one, and drops any modifier so that it applies to a
        // single value.
        const VTPredicateRef element =
            VTPredicate::comparison(p.left(), p.right(), op, VTPredicateModifierDirect, p.options());
        for (const QString& value : values)
            if (stringMatchesPredicate(value, *element, key)) return true;
        return false;
    };
    switch (p.operatorType()) {
        case VTPredicateOperatorEqualTo:
        case VTPredicateOperatorMatches:
        case VTPredicateOperatorBeginsWith:
        case VTPredicateOperatorEndsWith:
        case VTPredicateOperatorContains: return anyWith(p.operatorType());
        // Negating the whole search matters: for a.md and b.md, "not equal to a.md" is false
        // because one member is equal, while asking each member in turn would succeed on b.md. An
        // empty list makes both negative conditions true. With "*", "not equal" holds only for an
        // empty list.
        case VTPredicateOperatorNotEqualTo: return !anyWith(VTPredicateOperatorEqualTo);
        case VTPredicateOperatorLike: return !anyWith(VTPredicateOperatorContains);
        default: return false;
    }
}

bool VTTessaryFilter::safeEvaluatePredicate(const VTPredicateRef& predicate,
                                            const VTKeyValueLookup& object) {
    return predicate && safeEvaluatePredicate(*predicate, object);
}

// Turns an evaluation failure into a logged non-match, so one bad condition does not end the walk
// over the other rules.
bool VTTessaryFilter::safeEvaluatePredicate(const VTPredicate& predicate,
                                            const VTKeyValueLookup& object) {
    const VTPredicateEvaluation e = VTEvaluatePredicate(predicate, object);
    if (!e.failed()) return e.value;
    VTTessarySystemLog(QStringLiteral("[Tessary] Predicate evaluation threw %1: %2 — treating as "
                                      "non-match")
                           .arg(e.failureName, e.failureReason));
    return false;
}

// Takes a set as it is or builds one from a list, where duplicates merge and members that are not
// strings are dropped. Any other type gives an empty set, meaning that no rule is switched on by
// hand.
QSet<QString> VTTessaryFilter::ruleIDSetFromValue(const QVariant& value) {
    if (value.typeId() == qMetaTypeId<QSet<QString>>()) return value.value<QSet<QString>>();
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return {};
    const QStringList ids = stringsOf(value);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// Reports the index of each matching rule, in order, to the callback, which runs before the next
// rule is looked at. Indexes refer to the full list, skipped rules included. A missing property
// reads as an empty value: without "phase" no rule is skipped for its phase, and without "path"
// the tree condition lists no folders.
void VTTessaryFilter::walkFilteredRuleSet(const QList<VTTessaryRule>& rules,
                                          const QVariantMap& properties, bool renderPhases,
                                          const std::function<void(qsizetype)>& matched) {
    const QString path = properties.value(QStringLiteral("path")).toString();
    const QString text = properties.value(QStringLiteral("text")).toString();
    const QString phase = properties.value(QStringLiteral("phase")).toString();
    const QStringList includes = stringsOf(properties.value(QStringLiteral("includes")));
    const QSet<QString> manual =
        ruleIDSetFromValue(properties.value(QStringLiteral("manuallyEnabledRuleIDs")));
    // Created once per walk and handed to every rule's facts; made inside the loop it would read
    // the metadata and list the folders again for each rule.
    auto cache = std::make_shared<VTTessaryFactsCache>();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const VTTessaryRule& rule = rules[i];
        if (!rule.enabled) continue;
        // With renderPhases the two process spellings are equal; otherwise only case is ignored. A
        // "Processor" rule tested for phase "Process" is thus considered in the first mode and
        // skipped in the second.
        if (renderPhases) {
            if (!phaseMatchesTargetPhase(rule.phase, phase)) continue;
        } else if (!rule.phase.isEmpty() && !phase.isEmpty() &&
                   rule.phase.compare(phase, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (!rule.userPredicate) continue;
        const VTTessaryFileInfo info =
            fileInfoForPath(path, text, phase, includes, manual, rule, properties, cache);
        if (!fileInfoMatchesPredicate(info, rule.userPredicate)) continue;
        matched(i);
        // The order of these two checks matters: a rule with both a continue and a processor
        // action lets the walk go on. A processor action alone ends it, after the rule itself has
        // been reported, and a rule with neither goes on as well.
        if (rule.hasContinueAction()) continue;
        if (rule.hasProcessorAction()) return;
    }
}

QList<VTTessaryAction> VTTessaryFilter::actionsFromFilteredRuleSet(const QList<VTTessaryRule>& rules,
                                                                   const QVariantMap& properties) {
    // Phases compared as they stand: "Processor" is not "Process" here.
    QList<VTTessaryAction> result;
    // Actions are joined in rule order, those of the rule that ends the walk included.
    walkFilteredRuleSet(rules, properties, false, [&](qsizetype i) { result += rules[i].actions; });
    return result;
}

QList<qsizetype> VTTessaryFilter::ruleIndexesFromFilteredRuleSet(const QList<VTTessaryRule>& rules,
                                                                 const QVariantMap& properties) {
    QList<qsizetype> result;
    walkFilteredRuleSet(rules, properties, true, [&](qsizetype i) {
        // A matching rule without actions is left out of the result but does not stop the walk.
        if (!rules[i].actions.isEmpty()) result << i;
    });
    return result;
}
