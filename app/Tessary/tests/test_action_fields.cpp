// The inputs of each action type, their tooltips and options, and the values a row normalises
// or converts when it is built.
#include <QComboBox>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include "app/Tessary/tests/ActionRowSupport.h"
#include "app/processing/FrontEndServices.h"

using tessarytest::Row;

namespace {

// "key:kind" of each field, kind one of T(ext) P(opup) S(tepper) B(utton) C(heckbox).
QString describe(const QList<VTTessaryFieldDescriptor>& fields) {
    // Indexed by the numeric value of the field type, so the letters must keep the order of that
    // enum: a popup has value 1 and gives P.
    static const char kinds[] = "TPSBC";
    QStringList out;
    // A popup with the key style becomes "style:P". An empty field list joins to an empty string,
    // which is what the types without inputs expect.
    for (const auto& f : fields) out << f.key + QLatin1Char(':') + QLatin1Char(kinds[f.type]);
    return out.join(QLatin1Char(' '));
}

VTTessaryAction action(quint64 type, const QVariantMap& parameters = {}) { return VTTessaryAction(type, parameters); }

}  // namespace

// Asks for the fields by type number alone, without showing an action first. The order matters
// because it is the order in which the row lays out its controls.
TEST(ActionFields, EveryTypeListsItsInputsInOrder) {
    Row row;
    // The row has empty choices and an empty rule set, so types 19, 24 and 26 give a typed field
    // in place of a popup. Numbers outside the known types, here 27 and -1, give no fields.
    const QList<QPair<qint64, QString>> table = {
        {0, "style:P"},
        {1, "command:T filePicker:B envEditor:B"},
        {2, "editScript:B"},
        {3, "processor:P"},
        {4, "key:T value:T"},
        {5, "key:T"},
        {6, "search:T replace:T isRegex:C allMatches:C"},
        {7, "titleSource:P"},
        {8, "amountField:T shiftStepper:S"},
        {9, ""},
        {10, "minLevelsField:T tocPosition:P textMatch:T allMatches:C"},
        {11, "tocPosition:P path:T filePicker:B type:P textMatch:T allMatches:C"},
        {12, "tocPosition:P popupEditor:B textMatch:T allMatches:C"},
        {13, "path:T filePicker:B"},
        {14, "popupEditor:B"},
        {15, "path:T filePicker:B"},
        {16, "url:T"},
        {17, "popupEditor:B"},
        {18, ""},
        {19, "shortcut:T"},  // no shortcuts tool on Linux: the name is typed
        {20, ""},
        {21, ""},
        {22, ""},
        {23, ""},
        {24, "service:T"},
        {25, "workflowPath:T filePicker:B"},
        {26, "ruleID:T"},  // the set has no other rule
        {27, ""},
        {-1, ""},
    };
    for (const auto& [type, expected] : table)
        EXPECT_EQ(describe(row.cell.fieldsForActionType(type)), expected) << "type " << type;
}

// The labels of types 19, 24 and 26 are those of the typed fallback, again because the row has
// nothing to offer in a popup. Type 8 has two fields whose labels are empty, not absent.
TEST(ActionFields, LabelsAndOptionsAreTheRowsTexts) {
    Row row;
    const auto labels = [&](qint64 type) {
        QStringList out;
        for (const auto& f : row.cell.fieldsForActionType(type)) out << f.label;
        return out;
    };
    EXPECT_EQ(labels(4), (QStringList{"Key", "Value"}));
    EXPECT_EQ(labels(1), (QStringList{"Command", "\u2026", "ENV"}));
    EXPECT_EQ(labels(2), (QStringList{"Edit Script\u2026"}));
    EXPECT_EQ(labels(19), (QStringList{"Shortcut Name"}));
    EXPECT_EQ(labels(24), (QStringList{"Service Name"}));
    EXPECT_EQ(labels(26), (QStringList{"Rule ID"}));
    EXPECT_EQ(labels(8), (QStringList{"", ""}));
    // The index is the place in the type's field list: for type 11, index 3 is the "type" popup,
    // after the position, the path and the file picker.
    const auto options = [&](qint64 type, int index) { return row.cell.fieldsForActionType(type)[index].options; };
    EXPECT_EQ(options(10, 1), (QVariantList{"Metadata", "Top", "After First H1", "After First H2", "End", "Text Match"}));
    EXPECT_EQ(options(3, 0), (QVariantList{"MultiMarkdown", "Discount", "CommonMark (GFM)", "Kramdown", "Ostrel (beta)"}));
    EXPECT_EQ(options(11, 3), (QVariantList{"Markdown", "Source Code", "Raw"}));
}

// A key with a text of its own wins over the label: "path" gives "Enter the file path" although
// its label is "CSS File Path". Otherwise the text agrees with "Enter" or "Select" followed by the
// label, and an empty label leaves a general text for the kind of field. The checkbox has none.
TEST(ActionFields, TooltipsByKeyWithFallbacks) {
    using F = VTTessaryFieldDescriptor;
    const QList<QPair<F, QString>> table = {
        {F{"command", "Command", VTTessaryFieldTypeText, {}}, "Enter the shell command to run"},
        {F{"path", "CSS File Path", VTTessaryFieldTypeText, {}}, "Enter the file path"},
        {F{"url", "JavaScript URL", VTTessaryFieldTypeText, {}}, "Enter JavaScript URL"},
        {F{"other", "", VTTessaryFieldTypeText, {}}, "Enter a value"},
        {F{"ruleID", "Rule", VTTessaryFieldTypePopUp, {}}, "Select the Tessary rule to run"},
        {F{"service", "Service", VTTessaryFieldTypePopUp, {}}, "Select Service"},
        {F{"other", "", VTTessaryFieldTypePopUp, {}}, "Select an option"},
        {F{"isRegex", "Regex", VTTessaryFieldTypeCheckbox, {}}, ""},
    };
    for (const auto& [field, tooltip] : table) EXPECT_EQ(VTTessaryActionCellView::tooltipForField(field), tooltip) << field.key.toStdString();
}

TEST(ActionFields, TypeMenuHasTwentySevenEntriesWithMenuTitles) {
    const auto& items = VTTessaryActionCellView::actionTypeMenuItems();
    // Stops the test here if the list is short, since the checks below index into it up to 21.
    ASSERT_EQ(items.size(), 27);
    // A set drops duplicates, so 27 tags left from 27 entries prove that no type is listed twice.
    QSet<int> tags;
    for (const auto& item : items) tags.insert(item.first);
    EXPECT_EQ(tags.size(), 27);
    // Menu order is not type order: index 6 holds type 21 and index 9 holds type 6. An entry must
    // therefore be found by its tag and not by using the type as an index.
    EXPECT_EQ(items[6], qMakePair(21, QStringLiteral("Strip Metadata")));
    EXPECT_EQ(items[9], qMakePair(6, QStringLiteral("Search and Replace")));
    EXPECT_EQ(items[21], qMakePair(18, QStringLiteral("Self-Link URLS")));
    EXPECT_EQ(items.last(), qMakePair(20, QStringLiteral("Continue")));
}

// A search text between two slashes loses them and turns isRegex on, so "/a+b/" is stored as
// "a+b". This needs at least one character between the slashes and no isRegex stored yet. Since
// the conversion stores isRegex itself, it cannot strip a second pair of slashes later.
TEST(ActionFields, SlashWrappedSearchBecomesARegexOnce) {
    struct Case {
        QVariantMap parameters;
        bool converted;
        QString search;
    };
    // "//" has nothing between the slashes and "/abc" lacks the closing one, so both stay as they
    // are. A stored isRegex of false counts as the user's decision and blocks the conversion too.
    const QList<Case> table = {
        {{{"search", "/a+b/"}}, true, "a+b"},
        {{{"search", "/x/"}}, true, "x"},
        {{{"search", "//"}}, false, "//"},
        {{{"search", "/abc/"}, {"isRegex", false}}, false, "/abc/"},
        {{{"search", "/abc"}}, false, "/abc"},
        {{}, false, ""},
    };
    for (const Case& c : table) {
        Row row;
        row.show(action(VTTessaryActionTypeFindReplace, c.parameters));
        EXPECT_EQ(row.param("search").toString(), c.search);
        // A missing isRegex and a stored false both count as "not a regex" here. The next checks
        // tell apart whether the row wrote the value.
        EXPECT_EQ(row.param("isRegex").isValid() && row.param("isRegex").toBool(), c.converted || c.parameters.value("isRegex").toBool());
        if (c.converted) {
            // Guards the two indexed reads below. The text is reported before the flag, and a
            // delegate that saves each update depends on getting both.
            ASSERT_EQ(row.delegate.updates.size() >= 2, true);
            EXPECT_EQ(row.delegate.updates[0], qMakePair(QStringLiteral("search"), QVariant(c.search)));
            EXPECT_EQ(row.delegate.updates[1], qMakePair(QStringLiteral("isRegex"), QVariant(true)));
        } else {
            EXPECT_FALSE(row.delegate.keys().contains("isRegex"));
        }
    }
    // Only Find & Replace converts.
    Row other;
    // Set Metadata has no search field, yet the parameter can still be stored in its action, and
    // it must come through untouched.
    other.show(action(VTTessaryActionTypeSetMetadata, {{"search", "/a/"}}));
    EXPECT_EQ(other.param("search").toString(), "/a/");
}

// While building, a number out of range gets the value a missing one would get and is not moved to
// the nearest limit: amount 9 becomes -1, and maxLevels 7 becomes 5. Typing into the field behaves
// differently and clamps, as the LinkedNumberFields test of the rows shows.
TEST(ActionFields, BuildingNormalisesNumbersAndPositions) {
    struct Case {
        quint64 type;
        QVariantMap parameters;
        QVariantMap expected;
    };
    // Amount 0 is a valid value and must not be mistaken for a missing one. Positions are kept
    // twice, as the title in tocPosition and as a code in insertAt: "After First H2" gives "h2".
    const QList<Case> table = {
        {8, {{"amount", 9}}, {{"amount", -1}}},
        {8, {{"amount", 0}}, {{"amount", 0}}},
        {8, {}, {{"amount", -1}}},
        {8, {{"amount", "3"}}, {{"amount", -1}}},  // text is not a number
        {10, {{"minLevels", 0}, {"maxLevels", 7}}, {{"minLevels", 1}, {"maxLevels", 5}}},
        {10, {}, {{"minLevels", 1}, {"maxLevels", 5}, {"tocPosition", "Top"}, {"insertAt", "top"}}},
        {10, {{"minLevels", 2}, {"maxLevels", 4}, {"tocPosition", "Metadata"}}, {{"minLevels", 2}, {"insertAt", "metadata"}}},
        {11, {{"tocPosition", "After First H2"}}, {{"insertAt", "h2"}}},
        // A stored position no item has leaves the first item, which is then stored.
        {12, {{"tocPosition", "top"}}, {{"tocPosition", "Metadata"}, {"insertAt", "metadata"}}},
    };
    for (const Case& c : table) {
        Row row;
        row.show(action(c.type, c.parameters));
        // Compares just the keys a case lists, so an action may hold further parameters.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(row.cell.action().parameter(it.key()), it.value()) << c.type << " " << it.key().toStdString();
    }
    // The position is reported (and so saved); the numbers are not.
    Row toc;
    toc.show(action(10));
    // The whole list is compared: building also filled in insertAt, minLevels and maxLevels, and
    // none of these may appear as an update.
    EXPECT_EQ(toc.delegate.updates, (QList<QPair<QString, QVariant>>{{"tocPosition", "Top"}}));
    EXPECT_EQ(toc.ref<QComboBox>("positionPopUp")->currentText(), "Top");
}

// The popup of a Run Rule action lists the rules of the set except the one that owns the row, and
// the stored ruleID is resolved to one of them when the row is built.
TEST(ActionFields, RunRuleOffersTheOtherRulesAndResolvesItsTarget) {
    Row row;
    // The test relies on each new rule having a ruleID of its own, even though none is set here.
    VTTessaryRule self, a, b, unnamed;
    self.name = "Self";
    a.name = "Alpha";
    b.name = "Beta";
    unnamed.name = "";
    b.enabled = false;
    row.set.setRules({self, a, b, unnamed});
    // The owner has to be known before the options are asked for. It takes Self out of the four
    // rules and leaves three.
    row.cell.setOwningRuleID(self.ruleID);
    const QVariantList options = row.cell.tessaryRuleMenuOptions();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0].toMap().value("name"), "Alpha");
    // In these option maps "path" carries the rule's ID, not a file path.
    EXPECT_EQ(options[1].toMap().value("path"), b.ruleID);  // disabled rules too
    EXPECT_EQ(options[2].toMap().value("name"), "(Unnamed Rule)");

    struct Case {
        QVariantMap parameters;
        QString stored;
    };
    // A ruleID is tried as an ID, then as a name, and falls back to the first offered rule. With
    // Self as owner that is Alpha, so a stored ID of Self also ends at Alpha.
    const QList<Case> table = {
        {{{"ruleID", b.ruleID}}, b.ruleID},
        {{{"ruleID", "Beta"}}, b.ruleID},      // named by its name
        {{{"ruleID", "gone"}}, a.ruleID},      // deleted rule: the first other
        {{}, a.ruleID},
        {{{"ruleID", self.ruleID}}, a.ruleID},  // never itself
    };
    for (const Case& c : table) {
        row.show(VTTessaryAction(VTTessaryActionTypeRunRule, c.parameters));
        EXPECT_EQ(row.param("ruleID").toString(), c.stored);
        // Looked up again for each case, because showing another action rebuilds the controls and
        // a pointer from the previous round would be stale.
        auto* popup = row.control<QComboBox>("ruleID");
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->currentData().toString(), c.stored);
    }
    // With the owner as the sole rule of the set nothing is left to offer, so the field turns from
    // a popup into a typed "Rule ID".
    Row alone;
    VTTessaryRule only;
    alone.set.setRules({only});
    alone.cell.setOwningRuleID(only.ruleID);
    alone.show(VTTessaryAction(VTTessaryActionTypeRunRule));
    EXPECT_EQ(describe(alone.cell.fieldsForActionType(26)), "ruleID:T");
    EXPECT_EQ(alone.cell.fieldsForActionType(26).first().label, "Rule ID");
}

namespace {
// Supplies four styles of which two lead to a file: one built in, found through its resource name,
// and one custom, given by its path.
class FakeStyles : public processing::StyleManager {
  public:
    QString builtinPath;
    QString customPath;
    // The second entry has no name, which tests the substitute name. The third points to a file
    // that does not exist, and the fourth names a resource for which the lookup returns an empty
    // path.
    QVariantList orderedEntries() override {
        return {QVariantMap{{"name", "Builtin"}, {"isBuiltin", true}, {"bundleResource", "base"}},
                QVariantMap{{"isBuiltin", false}, {"path", customPath}},
                QVariantMap{{"name", "Gone"}, {"isBuiltin", false}, {"path", customPath + ".missing"}},
                QVariantMap{{"name", "No resource"}, {"isBuiltin", true}, {"bundleResource", "nothing"}}};
    }
    QString builtinStylesheetPath(const QString& resource) override {
        return resource == QLatin1String("base") ? builtinPath : QString();
    }
};
}  // namespace

TEST(ActionFields, StyleOptionsAreTheStylesWithAFile) {
    const QString dir = testsupport::scratchDir("styles");
    auto styles = std::make_shared<FakeStyles>();
    styles->builtinPath = testsupport::writeFile(dir + "/base.css", "body{}");
    styles->customPath = testsupport::writeFile(dir + "/mine.css", "p{}");
    processing::FrontEndServices services;
    services.styleManager = styles;
    // The services are global, so the fake is installed just for the call to make. The reset comes
    // before the first assertion, because a failing ASSERT returns at once and would leave the
    // fake in place for later tests.
    processing::setFrontEndServices(services);
    const auto choices = VTTessaryActionChoices::make();
    processing::resetFrontEndServices();
    // The missing file and the unknown resource drop out, leaving two of four, in the manager's
    // order.
    ASSERT_EQ(choices->styleOptions.size(), 2);
    EXPECT_EQ(choices->styleOptions[0], (QVariantMap{{"name", "Builtin"}, {"path", styles->builtinPath}}));
    EXPECT_EQ(choices->styleOptions[1], (QVariantMap{{"name", "Style"}, {"path", styles->customPath}}));
    EXPECT_TRUE(choices->shortcutNames.isEmpty());
    EXPECT_TRUE(choices->serviceNames.isEmpty());

    // The popup stores the chosen file; a path no option has shows the first and stores nothing.
    Row row;
    // Replaces the empty choices that Row installed. It comes before show so that the popup is
    // built from these two styles.
    row.cell.setChoices(choices);
    row.show(action(VTTessaryActionTypeSetStyle, {{"style", "/elsewhere.css"}}));
    auto* popup = row.control<QComboBox>("style");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(row.param("style").toString(), "/elsewhere.css");
    popup->setCurrentIndex(1);
    // Called by hand in place of the user's choice: setCurrentIndex from code does not emit the
    // activated signal of QComboBox.
    row.cell.stylePopUpChanged(popup);
    EXPECT_EQ(row.param("style").toString(), styles->customPath);
}
