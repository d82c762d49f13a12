#pragma once
// Whether a rule applies to a document: phase matching, file kinds, the file facts and the
// test of a rule's condition against them.
//
// Comparisons on the text, on file names, paths, extensions and kinds, and on lists of paths
// are decided by the rules' own criteria: a pattern between slashes ("/^# /") is a regular
// expression found anywhere (ICU, no options, time-limited; one that does not compile or
// runs out of time does not match); otherwise matching ignores case when the pattern has no
// capitals (always for extensions); "*" matches every name; "like" (7) means "does not
// contain". The manually-enabled criterion reads the facts' flag. Everything else is
// evaluated by VTEvaluatePredicate, where a failure counts as no match and is logged.
//
// Everything here may run on any thread; caches are per call or per run.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/Tessary/VTPredicate.h"
#include "app/Tessary/VTTessaryFileInfo.h"
#include "app/Tessary/VTTessaryRule.h"

class VTTessaryFilter {
  public:
    // True when either phase is empty, the two are equal ignoring case, or both are "Process"
    // or "Processor" (ignoring case).
    static bool phaseMatchesTargetPhase(const QString& rulePhase, const QString& targetPhase);

    // The kind of the file: by file name, by extension (any case), by type identifier when one
    // is given (Linux has none of its own to offer), "Folder" for an existing directory, else
    // "Plain Text File". A given identifier that names a MIME type inheriting text/plain (or
    // "public.plain-text", "net.daringfireball.markdown") counts as plain text.
    static QString detectFileKind(const QString& path, const QString& typeIdentifier = QString());

    // The facts for one rule. The extras may say "isStreamingPreview" (boolean),
    // "streamingPreviewSource" and "streamingPreviewFormat" (strings). Pass the run's cache
    // so the costly facts are shared between the rules of the run.
    static VTTessaryFileInfo fileInfoForPath(const QString& path, const QString& content,
                                             const QString& phase, const QStringList& includes,
                                             const QSet<QString>& manuallyEnabledRuleIDs,
                                             const VTTessaryRule& rule,
                                             const QVariantMap& extras = QVariantMap(),
                                             std::shared_ptr<VTTessaryFactsCache> cache = nullptr);

    // The rule walk over a condition; no condition gives false.
    static bool fileInfoMatchesPredicate(const VTTessaryFileInfo& info,
                                         const VTPredicateRef& predicate);
    // The criteria the walk uses.
    static bool textMatchesPredicate(const QString& text, const VTPredicate& predicate);
    static bool stringMatchesPredicate(const QString& value, const VTPredicate& predicate,
                                       const QString& key);
    static bool stringArrayMatchesPredicate(const QStringList& values,
                                            const VTPredicate& predicate, const QString& key);
    // VTEvaluatePredicate, with a failure logged and taken as no match; null gives false.
    static bool safeEvaluatePredicate(const VTPredicateRef& predicate,
                                      const VTKeyValueLookup& object);
    static bool safeEvaluatePredicate(const VTPredicate& predicate, const VTKeyValueLookup& object);

    // The actions a test of a file would run. The properties carry "path", "text", "phase",
    // "includes" and "manuallyEnabledRuleIDs" (a list or set of identifiers), and may carry
    // the streaming-preview extras. Rules without a condition are left out here. A rule's
    // actions all count; the walk goes on past a rule with a Continue action and stops after
    // one with a Run Command or Run Processor action.
    static QList<VTTessaryAction> actionsFromFilteredRuleSet(const QList<VTTessaryRule>& rules,
                                                             const QVariantMap& properties);

    // The positions of the rules whose actions a render of the phase would run for the file,
    // given as to actionsFromFilteredRuleSet: the same walk, with the phases compared as a
    // render compares them (phaseMatchesTargetPhase), and only rules that have actions.
    static QList<qsizetype> ruleIndexesFromFilteredRuleSet(const QList<VTTessaryRule>& rules,
                                                           const QVariantMap& properties);

    // A list (or string list) of identifiers as a set; anything else is none.
    static QSet<QString> ruleIDSetFromValue(const QVariant& value);

  private:
    static void walkFilteredRuleSet(const QList<VTTessaryRule>& rules, const QVariantMap& properties,
                                    bool renderPhases, const std::function<void(qsizetype)>& matched);
    static bool listCriterion(const QStringList& values, const QStringList* foldedValues,
                              const VTPredicate& predicate, const QString& key);
    static bool textCriterion(const QString& text, const VTPredicate& predicate,
                              const VTTessaryFileInfo* facts);
};

// The first string when it is not empty, else the second when it is a string, else "".
QString VTTessaryFirstNonEmptyString(const QString& first, const QVariant& second);
