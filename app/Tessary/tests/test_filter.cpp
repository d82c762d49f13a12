// Matching rules to files: phases, kinds, the file facts and the criteria of the rule walk.
#include <QDir>

#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryFilter.h"
#include "app/Tessary/tests/TessaryTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Takes the operator as a bare number, the form the case tables below use.
VTPredicateRef cmp(const QString& key, int op, const QVariant& value) {
    return VTPredicate::comparison(key, op, value);
}

// Fixes the phase to "Process" and the includes to two paths, so a test names only the facts it
// cares about. `manual` holds rule IDs, and `rule` is the rule they are checked against: for a
// manually enabled file, pass the same rule's ID in both.
VTTessaryFileInfo factsFor(const QString& path, const QString& text = QString(),
                           const QVariantMap& extras = {}, const QSet<QString>& manual = {},
                           const VTTessaryRule& rule = VTTessaryRule()) {
    return VTTessaryFilter::fileInfoForPath(path, text, "Process", {"/inc/a.md", "/inc/b.css"},
                                            manual, rule, extras);
}

// Actions get a type and no parameters. The phase is empty unless given, and an empty phase fits
// any target phase.
VTTessaryRule ruleWith(const VTPredicateRef& predicate, QList<quint64> types,
                       const QString& phase = QString()) {
    VTTessaryRule rule;
    rule.userPredicate = predicate;
    rule.phase = phase;
    for (quint64 t : types) rule.actions << VTTessaryAction(t);
    return rule;
}

}  // namespace

TEST(TessaryFilter, PhasesMatch) {
    struct Case {
        const char* rule;
        const char* target;
        bool expected;
    };
    // Case is ignored, and an empty phase on either side matches. "processor" answers to
    // "Process", but "Preprocess" does not, although it contains the word, so this is no substring
    // search.
    const Case cases[] = {
        {"processor", "Process", true}, {"", "Preprocess", true},   {"Preprocess", "Process", false},
        {"Process", "", true},          {"PREPROCESS", "preprocess", true},
        {"Processor", "Processor", true}, {"Other", "Process", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTTessaryFilter::phaseMatchesTargetPhase(c.rule, c.target), c.expected)
            << c.rule << " / " << c.target;
    EXPECT_TRUE(VTTessaryFilter::phaseMatchesTargetPhase(QString(), QString()));
}

TEST(TessaryFilter, FileKinds) {
    const QString dir = testsupport::scratchDir("kinds");
    // These two are real directories, because "Folder" can only be told from the disk. The /x
    // paths in the table are judged by name and type alone.
    QDir().mkpath(dir + "/folder");
    QDir().mkpath(dir + "/Book.scriv");
    struct Case {
        QString path;
        QString uti;
        const char* kind;
    };
    // Extensions are compared without case, and a preview name wins over the extension: "Clipboard
    // Preview 3.md" is no plain text file. Book.scriv is a directory on disk, yet its extension
    // decides before the folder check. An unknown type falls back to "Plain Text File", while
    // image/png leaves a folder a "Folder".
    const Case cases[] = {
        {"/x/a.SCRIV", "", "Scrivener Document"},
        {"/x/o.biked", "", "Bike Outline"},
        {dir + "/folder", "", "Folder"},
        {"/x/x.zzz", "", "Plain Text File"},
        {"", "", "Plain Text File"},
        {"/x/MarsEdit Preview", "", "MarsEdit Preview"},
        {"/x/Clipboard Preview 3.md", "", "Clipboard Preview"},
        {"/x/Skim Preview", "", "Skim Preview"},
        {"/x/map.ITMZ", "", "iThoughts Document"},
        {"/x/bundle.textpack", "", "TextBundle/TextPack"},
        {dir + "/Book.scriv", "", "Scrivener Document"},
        {"/x/project", "app.duver.project", "Duver Project"},
        {"/x/notes", "com.toketaware.ithoughtsx", "iThoughts Document"},
        {"/x/notes", "com.unknown.type", "Plain Text File"},
        {dir + "/folder", "text/markdown", "Plain Text File"},  // plain text comes before Folder
        {dir + "/folder", "net.daringfireball.markdown", "Plain Text File"},
        {dir + "/folder", "image/png", "Folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTTessaryFilter::detectFileKind(c.path, c.uti), c.kind) << c.path.toStdString();
}

TEST(TessaryFilter, FactsHoldTheNineteenKeys) {
    VTTessaryRule rule;
    // The rule's own ID is in the manual set, which is what makes the manuallyEnabled facts below
    // true.
    const VTTessaryFileInfo info =
        factsFor("/notes/Draft.MD", "Title: Plan\nAuthor: Ann\n\nBody", {}, {rule.ruleID}, rule);
    const QVariantMap d = info.dictionary();
    // The count and the loop work together: the loop finds a missing key, the count an extra one.
    EXPECT_EQ(d.keys().size(), 19);
    for (const QString& key : VTTessaryFileInfo::keys()) EXPECT_TRUE(d.contains(key)) << key.toStdString();
    EXPECT_EQ(d["filename"], "Draft.MD");
    // The extension keeps the case of the file name; ignoring case is left to the comparison.
    EXPECT_EQ(d["extension"], "MD");
    EXPECT_EQ(d["parentfolder"], "/notes");
    EXPECT_EQ(d["phase"], "Process");
    EXPECT_EQ(d["metaType"], "MultiMarkdown");
    // Metadata keys are stored in lower case, so "Author: Ann" is found under "author".
    EXPECT_EQ(d["metadata"].toMap().value("author"), "Ann");
    // One list under two names, as with "manuallyEnabled" and "manually enabled" below. Conditions
    // may use either, so the two must stay equal.
    EXPECT_EQ(d["fileIncludes"], d["includes"]);
    EXPECT_EQ(d["kind"], "Plain Text File");
    EXPECT_EQ(d["manuallyEnabled"], true);
    EXPECT_EQ(d["manually enabled"], true);
    EXPECT_EQ(d["manuallyEnabledRuleID"], rule.ruleID);
    EXPECT_EQ(d["isStreamingPreview"], false);
    EXPECT_EQ(d["streamingPreviewSource"], "");

    // The second and third texts differ only in "see: this". That one key and value line makes the
    // text MultiMarkdown even though it opens with Pandoc's percent lines.
    const std::pair<const char*, const char*> metaTypes[] = {
        {"---\ntitle: x\n---\n", "YAML"},
        {"% Title\n% Ann\nsee: this", "MultiMarkdown"},
        {"% Title\n% Ann\n", "Pandoc"},
        {"Just text", "None"},
    };
    for (const auto& [text, type] : metaTypes) EXPECT_EQ(factsFor("/a.md", text).metaType(), type);

    // Without a text the metadata is empty, and an unset manual set enables nothing.
    const VTTessaryFileInfo plain = factsFor("/a.md");
    EXPECT_TRUE(plain.metadata().isEmpty());
    EXPECT_FALSE(plain.manuallyEnabled);
}

TEST(TessaryFilter, StreamingPreviewFacts) {
    const QString text = "<!-- source: Safari\nformat: html -->\nBody";
    // The ending of the file name marks this as a streaming preview, and the source and format are
    // then read from the leading HTML comment. The same text under /tmp/a.md below is not a
    // preview.
    const VTTessaryFileInfo named = factsFor("/tmp/x__vantry.streamingpreview", text);
    EXPECT_TRUE(named.isStreamingPreview);
    EXPECT_EQ(named.streamingPreviewSource, "Safari");
    EXPECT_EQ(named.streamingPreviewFormat, "html");

    // Here the extras set the flag, although neither the path nor the text points to a preview.
    // The format is the number 7, not a string, so it becomes empty.
    const VTTessaryFileInfo extras = factsFor(
        "/tmp/pasted", "Body", {{"isStreamingPreview", true}, {"streamingPreviewSource", "Mail"},
                                {"streamingPreviewFormat", 7}});
    EXPECT_TRUE(extras.isStreamingPreview);
    EXPECT_EQ(extras.streamingPreviewSource, "Mail");
    EXPECT_EQ(extras.streamingPreviewFormat, "");

    // An ordinary file never matches a streaming criterion, not even "not equal".
    const VTTessaryFileInfo ordinary = factsFor("/tmp/a.md", text);
    EXPECT_FALSE(ordinary.isStreamingPreview);
    EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(ordinary, cmp("streamingPreviewSource", 5, "x")));
    // A pattern all in lower case ignores case, so "safari" equals "Safari".
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(named, cmp("streamingPreviewSource", 4, "safari")));
}

TEST(TessaryFilter, TextCriterion) {
    struct Case {
        const char* text;
        int op;
        const char* pattern;
        bool expected;
    };
    // A pattern in lower case ignores case, while one capital makes it exact: "note" is found in
    // "A NOTE here", but "Note" is not. Slashes around a pattern make it a regular expression.
    // Operators 5 and 7 hold when the text does not equal or does not contain the pattern.
    // Operators 0 and 6 give no match here even when text and pattern are both "abc".
    const Case cases[] = {
        {"A NOTE here", 99, "note", true},
        {"A NOTE here", 99, "Note", false},
        {"A NOTE here", 4, "a note here", true},
        {"A NOTE here", 4, "A Note here", false},
        {"# Title\nbody", 8, "# title", true},
        {"body\nEND", 9, "end", true},
        {"# Title", 99, "/^# /", true},
        {"intro\n# Title", 99, "/^# /", false},  // anchored at the very start: no multi-line
        {"abc", 4, "/b/", true},                 // the operator is not consulted
        {"abc", 99, "/(b/", false},              // does not compile
        {"A NOTE", 5, "a note", false},
        {"A NOTE", 5, "other", true},
        {"A NOTE", 7, "note", false},
        {"A NOTE", 7, "memo", true},
        {"A NOTE", 7, "NOTE", false},
        {"abc", 0, "abc", false},
        {"abc", 6, "abc", false},
    };
    // The predicate is a temporary, dereferenced for the call. It lives until the end of the full
    // expression, so the reference stays valid while the function runs.
    for (const Case& c : cases)
        EXPECT_EQ(VTTessaryFilter::textMatchesPredicate(c.text, *cmp("text", c.op, c.pattern)), c.expected)
            << c.text << " " << c.op << " " << c.pattern;
    // A pattern that is no string never holds.
    EXPECT_FALSE(VTTessaryFilter::textMatchesPredicate("3", *cmp("text", 4, 3)));
    // A runaway pattern gives up and does not match.
    const QString runaway = QString(30, u'a') + u'!';
    // The 30 letters can be split among the nested repeats in 2^29 ways, and the closing "!" makes
    // each of them fail. Only a limit on the matching ends such a search, and reaching it must
    // count as no match.
    EXPECT_FALSE(VTTessaryFilter::textMatchesPredicate(runaway, *cmp("text", 99, "/^(a+)+$/")));
}

TEST(TessaryFilter, StringCriterion) {
    struct Case {
        const char* key;
        const char* value;
        int op;
        const char* pattern;
        bool expected;
    };
    // Extensions ignore case even when the pattern has capitals: "md" equals "MD". File names
    // follow the lower case rule, so "notes.md" equals "Notes.md" and "NOTES.md" does not. A lone
    // "*" stands for any value, which makes the positive operators 4 and 99 true and the negative
    // 5 and 7 false. Operator 0 fails even on equal paths.
    const Case cases[] = {
        {"extension", "md", 4, "MD", true},
        {"extension", "md", 5, "MD", false},
        {"extension", "txt", 5, "MD", true},
        {"extension", "MD", 99, "M", true},
        {"filename", "/a/.md", 8, "/a/", true},   // slashes taken literally for begins-with
        {"filename", "xa.md", 8, "/a/", false},
        {"filename", "xa.md", 99, "/a/", true},   // otherwise a regular expression
        {"filename", "notes.md", 5, "*", false},
        {"filename", "notes.md", 7, "*", false},
        {"filename", "notes.md", 99, "*", true},
        {"filename", "notes.md", 4, "*", true},
        {"filename", "Notes.md", 4, "notes.md", true},
        {"filename", "Notes.md", 4, "NOTES.md", false},
        {"filename", "Notes.md", 5, "notes.md", false},
        {"filename", "Notes.md", 7, "note", false},
        {"filename", "Notes.md", 7, "memo", true},
        {"filename", "Notes.md", 9, ".MD", false},
        {"filename", "Notes.md", 9, ".md", true},
        {"kind", "Folder", 4, "folder", true},
        {"path", "/a/b", 0, "/a/b", false},
    };
    // The key is given twice, inside the predicate and as the last argument, and the two have to
    // agree.
    for (const Case& c : cases)
        EXPECT_EQ(VTTessaryFilter::stringMatchesPredicate(c.value, *cmp(c.key, c.op, c.pattern), c.key),
                  c.expected)
            << c.key << " " << c.value << " " << c.op << " " << c.pattern;
}

TEST(TessaryFilter, ListCriterionAndTree) {
    const QString root = testsupport::scratchDir("tree");
    // The document lies in docs, with .hidden one level above it and marker.yaml two levels above.
    // Finding both shows that the tree lists the entries of each folder on the way up.
    QDir().mkpath(root + "/top/project/docs");
    testsupport::writeFile(root + "/top/marker.yaml", "x");
    testsupport::writeFile(root + "/top/project/.hidden", "x");
    const QString doc = testsupport::writeFile(root + "/top/project/docs/a.md", "x");

    const VTTessaryFileInfo info = factsFor(doc);
    const QStringList tree = info.tree();
    // Entries are full paths, and hidden files are among them.
    EXPECT_TRUE(tree.contains(root + "/top/project/docs/a.md"));
    EXPECT_TRUE(tree.contains(root + "/top/project/.hidden"));
    EXPECT_TRUE(tree.contains(root + "/top/marker.yaml"));
    EXPECT_FALSE(tree.contains("/usr"));  // the root is never listed
    EXPECT_FALSE(tree.contains("/tmp"));

    const auto matches = [&](int op, const char* pattern) {
        return VTTessaryFilter::fileInfoMatchesPredicate(info, cmp("tree", op, pattern));
    };
    EXPECT_TRUE(matches(99, "marker.yaml"));
    // On a list the negative operators need every entry to pass. One path containing "marker.yaml"
    // is enough to fail this.
    EXPECT_FALSE(matches(7, "marker.yaml"));
    EXPECT_TRUE(matches(7, "no-such-entry"));
    EXPECT_TRUE(matches(9, "/.hidden"));
    // A pattern between slashes is a regular expression here too, and one matching entry is
    // enough.
    EXPECT_TRUE(matches(6, "/marker\\.ya?ml$/"));

    const QStringList includes{"/inc/a.md", "/inc/b.css"};
    const auto inList = [&](const char* key, int op, const char* pattern) {
        return VTTessaryFilter::stringArrayMatchesPredicate(includes, *cmp(key, op, pattern), key);
    };
    EXPECT_TRUE(inList("fileIncludes", 9, ".css"));
    EXPECT_TRUE(inList("fileIncludes", 5, "/inc/c.md"));
    // "/inc/b.css" does differ from the pattern, but "/inc/a.md" equals it, and that one entry
    // decides.
    EXPECT_FALSE(inList("fileIncludes", 5, "/inc/a.md"));
    EXPECT_FALSE(inList("fileIncludes", 0, "/inc/a.md"));
    // The predicate asks about "tree" while the list is offered as "includes". The keys differ, so
    // nothing matches, although "/inc/a.md" contains "a".
    EXPECT_FALSE(VTTessaryFilter::stringArrayMatchesPredicate(includes, *cmp("tree", 99, "a"), "includes"));
    EXPECT_FALSE(VTTessaryFilter::stringArrayMatchesPredicate({}, *cmp("tree", 99, "a"), "tree"));
    // With no entries nothing can equal the pattern, so "not equal" holds, while the search in the
    // line above finds nothing.
    EXPECT_TRUE(VTTessaryFilter::stringArrayMatchesPredicate({}, *cmp("tree", 5, "a"), "tree"));
}

TEST(TessaryFilter, WalkOverConditions) {
    VTTessaryRule rule;
    // Two infos for the same path: `on` has YAML metadata and lists this rule as manually enabled,
    // `off` has plain text and another rule's ID. Whatever differs below comes from those facts.
    const VTTessaryFileInfo on = factsFor("/n/a.md", "---\ndraft: yes\n---\n", {}, {rule.ruleID}, rule);
    const VTTessaryFileInfo off = factsFor("/n/a.md", "plain", {}, {"OTHER"}, rule);
    const VTPredicateRef manual = ManuallyEnabledRowTemplate::manuallyEnabledPredicate();
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(on, manual));
    EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(off, manual));

    const VTPredicateRef mdAndYAML =
        VTPredicate::andPredicate({cmp("extension", 4, "md"), cmp("metaType", 4, "YAML")});
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(on, mdAndYAML));
    // The extension fits, but the metadata type of plain text is "None", so the second part fails
    // and the negation on the next line holds.
    EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(off, mdAndYAML));
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(off, VTPredicate::notPredicate(mdAndYAML)));
    // The file name is a.md, so only the second part can hold. The dotted key reaches into the
    // metadata, where the text "yes" counts as equal to true.
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(
        on, VTPredicate::orPredicate({cmp("filename", 4, "b.md"), cmp("metadata.draft", 4, true)})));
    // An empty "and" holds and an empty "or" does not. A null predicate matches nothing, so a
    // missing condition differs from an empty "and".
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(on, VTPredicate::andPredicate({})));
    EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(on, VTPredicate::orPredicate({})));
    EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(on, nullptr));
    EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(on, VTPredicate::constant(true)));

    // A failing evaluation is logged and counts as no match.
    tessarytest::LogCapture log;
    // metaType is a string with nothing beneath it, so the key "metaType.x" throws inside the
    // evaluation. The log capture has to exist before this call to see the message.
    EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(on, cmp("metaType.x", 4, "y")));
    EXPECT_TRUE(log.contains("[Tessary] Predicate evaluation threw UnknownKey:"));
    EXPECT_TRUE(log.contains("— treating as non-match"));
}

TEST(TessaryFilter, ActionsOfATestRun) {
    // The "*" pattern fits every file name, so the counts below depend on the actions, not on the
    // condition.
    const VTPredicateRef any = cmp("filename", 4, "*");
    const QVariantMap properties{{"path", "/n/a.md"}, {"text", "x"}, {"phase", "Process"}};
    using T = QList<quint64>;
    // Counts the actions returned, not the rules that matched: a rule with two actions can add 2.
    const auto count = [&](const QList<VTTessaryRule>& rules, const QVariantMap& p) {
        return VTTessaryFilter::actionsFromFilteredRuleSet(rules, p).size();
    };
    EXPECT_EQ(count({ruleWith(any, T{1, 20}), ruleWith(any, T{4})}, properties), 3);
    // The first rule lost only its action 20, yet the count drops from 3 to 1: without it, the two
    // rules together yield a single action.
    EXPECT_EQ(count({ruleWith(any, T{1}), ruleWith(any, T{4})}, properties), 1);
    EXPECT_EQ(count({ruleWith(any, T{3, 4}), ruleWith(any, T{4})}, properties), 2);
    // Both actions come back, so a 6 in the first rule does not cut the result short as the 1
    // above does.
    EXPECT_EQ(count({ruleWith(any, T{6}), ruleWith(any, T{4})}, properties), 2);

    VTTessaryRule disabled = ruleWith(any, T{4});
    disabled.enabled = false;
    VTTessaryRule noCondition = ruleWith(nullptr, T{4});
    VTTessaryRule otherFile = ruleWith(cmp("extension", 4, "txt"), T{4});
    // The test run is stricter than phaseMatchesTargetPhase, which does accept "processor" for
    // "Process".
    VTTessaryRule processor = ruleWith(any, T{4}, "Processor");  // not "Process" in a test run
    VTTessaryRule anyPhase = ruleWith(any, T{5}, "");
    // Each of the first four rules fails for one reason of its own: switched off, no condition,
    // wrong extension, wrong phase. The 1 is the single action of anyPhase.
    EXPECT_EQ(count({disabled, noCondition, otherFile, processor, anyPhase}, properties), 1);

    VTTessaryRule manual = ruleWith(ManuallyEnabledRowTemplate::manuallyEnabledPredicate(), T{4});
    QVariantMap withManual = properties;
    // The IDs come in through the properties, as a list here and as a set below. Without this key
    // no rule counts as manually enabled, hence the 0 in the next check.
    withManual["manuallyEnabledRuleIDs"] = QStringList{manual.ruleID};
    EXPECT_EQ(count({manual}, properties), 0);
    EXPECT_EQ(count({manual}, withManual), 1);
    withManual["manuallyEnabledRuleIDs"] = QVariant::fromValue(QSet<QString>{manual.ruleID});
    EXPECT_EQ(count({manual}, withManual), 1);
    withManual["manuallyEnabledRuleIDs"] = manual.ruleID;  // neither list nor set: none
    EXPECT_EQ(count({manual}, withManual), 0);
}

TEST(TessaryFilter, CostlyFactsAreWorkedOutOncePerRun) {
    const QString doc = testsupport::writeFile(testsupport::scratchDir("cache") + "/deep/a.md", "x");
    // One cache is shared by all the infos below, as in a run over many rules. Each info is built
    // anew, so whatever is saved between them has to live in the cache.
    auto cache = std::make_shared<VTTessaryFactsCache>();
    const QString text = "Title: Plan\n\nBody";
    for (int i = 0; i < 50; ++i) {
        VTTessaryRule rule;
        const VTTessaryFileInfo info =
            VTTessaryFilter::fileInfoForPath(doc, text, "Process", {}, {}, rule, {}, cache);
        // The title is "Plan" and the text has no "absent", so neither part holds. Asking for
        // metadata.title is what calls for the metadata read counted below.
        EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(
            info, VTPredicate::andPredicate({cmp("metadata.title", 4, "Other"),
                                            cmp("text", 99, "absent")})));
        // Later searches go through the text's index and answer the same.
        EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(info, cmp("text", 99, "BODY")) == false);
        // The lower case rule applies to indexed searches too: "body" and "Body" are found and
        // "BODY" is not.
        EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(info, cmp("text", 99, "body")));
        EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(info, cmp("text", 99, "Body")));
        EXPECT_TRUE(VTTessaryFilter::fileInfoMatchesPredicate(info, cmp("text", 7, "absent")));
    }
    // Fifty infos over the same text cost a single metadata read.
    EXPECT_EQ(cache->metadataReads(), 1);
    EXPECT_EQ(cache->treeListings(), 0);  // no condition named the tree

    for (int i = 0; i < 5; ++i) {
        const VTTessaryFileInfo info =
            VTTessaryFilter::fileInfoForPath(doc, text, "Process", {}, {}, VTTessaryRule(), {}, cache);
        // Naming "tree" in a condition is what triggers the listing. Five infos ask for it, and
        // the count after the loop must still be 1.
        EXPECT_FALSE(VTTessaryFilter::fileInfoMatchesPredicate(info, cmp("tree", 99, "absent-entry")));
    }
    EXPECT_EQ(cache->treeListings(), 1);

    // A changed text is read again.
    const VTTessaryFileInfo changed = VTTessaryFilter::fileInfoForPath(
        doc, "Title: New\n\nBody", "Process", {}, {}, VTTessaryRule(), {}, cache);
    // The path is the same and only the text differs, so cached metadata must not be reused on the
    // path alone. The metadata is asked for before the counter is checked, so the second read has
    // happened by then.
    EXPECT_EQ(changed.metadata().value("title"), "New");
    EXPECT_EQ(cache->metadataReads(), 2);
}
