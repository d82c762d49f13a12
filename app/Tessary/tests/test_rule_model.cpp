// The rule model: action types and their names, file paths named by actions, rules and
// actions as values.
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/Tessary/VTTessaryRule.h"
#include "tests/support/TestSupport.h"

// The name list must be as long as the type count, so a new type needs a name too. The table
// samples both ends: 26 still has a name, 27 has none, and minus one wraps to the largest 64-bit
// number without indexing outside the list.
TEST(TessaryRuleModel, ActionTypeNamesByNumber) {
    EXPECT_EQ(VTTessaryActionTypeNames().size(), kVTTessaryActionTypeCount);
    const std::pair<quint64, const char*> cases[] = {
        {0, "Set Style"},      {1, "Run Command"},          {6, "Find & Replace"},
        {16, "Insert JS URL"}, {18, "Self-Link URLs"},      {20, "Continue"},
        {22, "Convert YAML to MMD"}, {25, "Run Automator Workflow"}, {26, "Run Rule"},
        {27, "Unknown Action"}, {quint64(-1), "Unknown Action"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(VTTessaryDisplayNameForActionType(type), QString::fromUtf8(name)) << type;
}

TEST(TessaryRuleModel, FileActionsAndMissingPaths) {
    // Runs on to 29, past the last named type, so numbers that stand for no action must also
    // answer no.
    for (quint64 t = 0; t < 30; ++t)
        EXPECT_EQ(VTTessaryActionTypeTakesFilePath(t), t == 11 || t == 13 || t == 15) << t;

    const QString dir = testsupport::scratchDir("paths");
    const QString present = testsupport::writeFile(dir + "/present.css", "x");
    // Moves the home folder into the scratch folder, so that "~/present.css" expands to the file
    // just written and "~/gone.css" to nothing. The change lasts for the rest of the process.
    qputenv("HOME", dir.toUtf8());
    EXPECT_FALSE(VTTessaryFilePathIsMissing(present));
    EXPECT_FALSE(VTTessaryFilePathIsMissing(QStringLiteral("~/present.css")));
    EXPECT_FALSE(VTTessaryFilePathIsMissing(dir));  // a folder exists too
    EXPECT_TRUE(VTTessaryFilePathIsMissing(QStringLiteral("~/gone.css")));
    // A null string, an empty string and a value that is no string name no file at all, so they do
    // not count as missing.
    EXPECT_FALSE(VTTessaryFilePathIsMissing(QString()));
    EXPECT_FALSE(VTTessaryFilePathIsMissing(QStringLiteral("")));
    EXPECT_FALSE(VTTessaryFilePathIsMissing(42));

    // The five actions cover the choice of path. The first uses "path"; the second has just
    // "file", which serves as fallback. In the third an existing "path" wins, so the absent "file"
    // is not reported. Inserting text takes no file, whatever its parameters say. The last repeats
    // the first path and is listed again.
    VTTessaryRule rule;
    rule.actions = {
        VTTessaryAction(VTTessaryActionTypeInsertCSSFile, QVariantMap{{"path", "~/gone.css"}}),
        VTTessaryAction(VTTessaryActionTypeInsertFile, QVariantMap{{"file", dir + "/gone.md"}}),
        VTTessaryAction(VTTessaryActionTypeInsertFile,
                        QVariantMap{{"path", present}, {"file", dir + "/ignored.md"}}),
        VTTessaryAction(VTTessaryActionTypeInsertText, QVariantMap{{"path", dir + "/text.md"}}),
        VTTessaryAction(VTTessaryActionTypeInsertJavaScriptFile, QVariantMap{{"path", "~/gone.css"}}),
    };
    // As stored, in order, duplicates kept.
    EXPECT_EQ(rule.missingFilePaths(),
              QStringList({"~/gone.css", dir + "/gone.md", "~/gone.css"}));
}

// Identifiers are generated on construction in upper case and without braces, and two new rules
// differ.
TEST(TessaryRuleModel, NewRulesAndIdentifiers) {
    const VTTessaryRule a, b;
    const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(uuid.match(a.ruleID).hasMatch()) << a.ruleID.toStdString();
    EXPECT_NE(a.ruleID, b.ruleID);
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.name.isNull());
    EXPECT_TRUE(a.actions.isEmpty());
    EXPECT_FALSE(a.hasTriggerShortcut());

    // A blank rule starts without an identifier and disabled, unlike a default one. The return
    // value tells whether an identifier had to be made: true the first time, then false with the
    // existing one untouched.
    VTTessaryRule blank = VTTessaryRule::blank();
    EXPECT_TRUE(blank.ruleID.isEmpty());
    EXPECT_FALSE(blank.enabled);
    EXPECT_TRUE(blank.ensureRuleID());
    const QString given = blank.ruleID;
    EXPECT_FALSE(blank.ensureRuleID());
    EXPECT_EQ(blank.ruleID, given);

    VTTessaryRule shortcut;
    // With the key code left at 0, the modifier flags alone make this a shortcut; testing the key
    // code for zero would lose it.
    shortcut.triggerShortcutModifierFlags = 1 << 20;  // key code 0 is a real key
    EXPECT_TRUE(shortcut.hasTriggerShortcut());
}

// Both answers come from the action list as it stands, so each changes as soon as a matching
// action is appended, and an unrelated action changes neither.
TEST(TessaryRuleModel, DerivedFlagsAndParameters) {
    VTTessaryRule rule;
    EXPECT_FALSE(rule.hasProcessorAction());
    rule.actions << VTTessaryAction(VTTessaryActionTypeSetMetadata);
    EXPECT_FALSE(rule.hasProcessorAction());
    rule.actions << VTTessaryAction(VTTessaryActionTypeRunProcessor);
    EXPECT_TRUE(rule.hasProcessorAction());
    EXPECT_FALSE(rule.hasContinueAction());
    rule.actions << VTTessaryAction(VTTessaryActionTypeContinue);
    EXPECT_TRUE(rule.hasContinueAction());

    VTTessaryAction action;
    EXPECT_EQ(action.type(), VTTessaryActionTypeSetStyle);
    EXPECT_FALSE(action.parameters());
    action.setParameters(QVariant(QVariantMap{{"style", "Dark"}}));
    action.setParameters(QVariant(QVariantList{1, 2}));  // not a dictionary: ignored
    EXPECT_EQ(action.parameter("style").toString(), "Dark");
    // An invalid value clears the parameters, whereas the list above was ignored and left the
    // dictionary in place.
    action.setParameters(QVariant());
    EXPECT_FALSE(action.parameters());

    // A copy does not see later edits.
    VTTessaryRule copy = rule;
    rule.actions.clear();
    rule.name = "changed";
    // The metadata, processor and continue actions added above are all still in the copy.
    EXPECT_EQ(copy.actions.size(), 3);
    EXPECT_TRUE(copy.name.isNull());
}
