/*
 * Pins down the settings catalogue: its sections, cards and rows, the stored key and conditions of
 * chosen rows, popup values, labels, button actions and the order of search results. The catalogue
 * is one object that is built once, so the tests look rows up by id and read them in place.
 * Conditions are evaluated through a reader function passed in by the caller, which lets these
 * tests use a plain hash instead of the user defaults.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/settings/VTSettingsCatalog.h"

namespace {

// Walks the catalogue in order and returns the first match, or null for an unknown id. The loops
// go by reference, so the pointer leads into the shared catalogue itself and stays usable after
// the call.
const VTSettingItem* findItem(const QString& id) {
    for (const auto& section : settingsCatalog())
        for (const auto& card : section.subsections)
            for (const auto& item : card.items)
                if (item.id == id) return &item;
    return nullptr;
}

}  // namespace

TEST(SettingsCatalog, SectionsCardsAndRowsInOrder) {
    const auto& catalog = settingsCatalog();
    const QStringList ids = {"General", "Preview", "Style", "Processor", "Apps", "Proofing", "Export", "Advanced"};
    // This list, the ids above and the row counts below run in parallel: index i describes the
    // same section in each. Adding or removing a row means changing its section's count and the
    // total; the eight counts add up to 200.
    const QList<int> cards = {3, 6, 3, 3, 2, 2, 6, 3};
    // General and Advanced leave out the three switches this desktop has no use for, Apps the
    // five rows of the integrations no application here can answer (Hookmark, MarsEdit).
    const QList<int> rows = {20, 26, 32, 20, 36, 10, 46, 10};
    // Stops here on a wrong size, because the loop below indexes eight sections.
    ASSERT_EQ(catalog.size(), 8);
    // Both sets live outside the section loop, so ids must be unique in the whole catalogue and
    // not just within a section. A repeated row id would also hide the later row from findItem.
    QSet<QString> cardIds, rowIds;
    int total = 0;
    for (int i = 0; i < 8; ++i) {
        const auto& s = catalog[i];
        EXPECT_EQ(s.id, ids[i]);
        // Section keys use the lower-case id, "General" giving "section.general", while card keys
        // keep the card's id unchanged.
        EXPECT_EQ(s.titleKey, "section." + ids[i].toLower());
        EXPECT_EQ(s.legacyImageName.value_or(""), ids[i]);
        EXPECT_EQ(s.subsections.size(), cards[i]) << s.id.toStdString();
        int count = 0;
        for (const auto& card : s.subsections) {
            EXPECT_EQ(card.titleKey, "subsection." + card.id);
            EXPECT_FALSE(cardIds.contains(card.id)) << card.id.toStdString();
            cardIds.insert(card.id);
            for (const auto& item : card.items) {
                EXPECT_FALSE(rowIds.contains(item.id)) << item.id.toStdString();
                rowIds.insert(item.id);
                ++count;
            }
        }
        EXPECT_EQ(count, rows[i]) << s.id.toStdString();
        total += count;
    }
    EXPECT_EQ(total, 200);
    // These ids belong to rows left out on purpose, so one coming back fails here by name and not
    // only as a wrong count.
    for (const char* gone : {"returnFocusToPreviousAppOnUpdate", "minimalJavaScript", "useSystemFindPasteboard",
                             "resolveHookBookmarks", "meNoteTitles"})
        EXPECT_FALSE(rowIds.contains(QLatin1String(gone))) << gone;
    // Compares addresses, not contents: a second call must return the very same object, or
    // pointers into it could not be shared.
    EXPECT_EQ(&settingsCatalog(), &catalog);  // built once
}

TEST(SettingsCatalog, RowsCarryTheirKindsKeysAndConditions) {
    // A null enabled or hidden key means the row has no such condition, and an empty key means its
    // kind stores no value. An invert flag turns the condition round: showEditMarker is enabled
    // while showDiffs is off, and debugHint is hidden while debugMode is off.
    struct Case {
        const char* id;
        VTSettingKind::Type type;
        const char* key;
        const char* enabled;
        bool enabledInvert;
        const char* hidden;
        bool hiddenInvert;
        int indent;
    };
    // Some rows use one key for both conditions. excludeCaptionsFromCounts is enabled while
    // showWordCount is on and hidden while it is off. A row's id may also differ from its stored
    // key, as with stripMMDMetadata, which stores removeMetadataForPreview.
    const Case cases[] = {
        {"statusBarShowsCharacterCount", VTSettingKind::checkbox, "statusBarShowsCharacterCount", "showWordCount", false, nullptr, false, 1},
        {"excludeCaptionsFromCounts", VTSettingKind::checkbox, "excludeCaptionsFromCounts", "showWordCount", false, "showWordCount", true, 1},
        {"alphaLevel", VTSettingKind::slider, "alphaLevel", "transparentInBackground", false, nullptr, false, 0},
        {"openLinksInBackgroundHint", VTSettingKind::inlineNote, "", nullptr, false, "openLinksInBackground", false, 1},
        {"showSelectionWordCount", VTSettingKind::checkbox, "showSelectionWordCount", "generateTOC", false, nullptr, false, 0},
        {"showEditMarker", VTSettingKind::checkbox, "showEditMarker", "showDiffs", true, nullptr, false, 0},
        {"noSmartyPants", VTSettingKind::checkbox, "noSmartyPants", "isMultiMarkdownDefault", false, nullptr, false, 0},
        {"configureOstrel", VTSettingKind::actionButton, "", "isOstrelDefault", false, nullptr, false, 0},
        {"styleHashTags", VTSettingKind::checkbox, "styleHashTags", "hashTextIsTag", false, "hashTextIsTag", true, 1},
        {"folderPreviewExtensions", VTSettingKind::tokenList, "folderPreviewExtensionsArray", "previewHTMLFilesOnly", false, nullptr, false, 1},
        {"stripMMDMetadata", VTSettingKind::checkbox, "removeMetadataForPreview", nullptr, false, nullptr, false, 0},
        {"firstH1IsPageBreak", VTSettingKind::checkbox, "firstH1IsPageBreak", nullptr, false, "h1IsPageBreak", false, 0},
        {"debugHint", VTSettingKind::info, "", nullptr, false, "debugMode", true, 0},
        {"externalImageEditor", VTSettingKind::externalAppPicker, "externalImageEditor", nullptr, false, nullptr, false, 0},
        {"headerFooterLogo", VTSettingKind::textField, "headerFooterLogo", nullptr, false, nullptr, false, 0},
        {"yamlHandling", VTSettingKind::yamlHandling, "", nullptr, false, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // Adds the row's id to any failure message, since all cases share the same expectations.
        SCOPED_TRACE(c.id);
        const VTSettingItem* item = findItem(c.id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind.type, c.type);
        EXPECT_EQ(item->kind.storedKey(), QString(c.key));
        // A missing condition and a null in the table both become an empty string, so they compare
        // equal.
        EXPECT_EQ(item->enabledWhenKey.value_or(""), QString(c.enabled ? c.enabled : ""));
        EXPECT_EQ(item->enabledWhenInvert, c.enabledInvert);
        EXPECT_EQ(item->hiddenWhenKey.value_or(""), QString(c.hidden ? c.hidden : ""));
        EXPECT_EQ(item->hiddenWhenInvert, c.hiddenInvert);
        EXPECT_EQ(item->indentLevel, c.indent);
    }
    const VTSettingItem* math = findItem("additionalMathJaxConfig");
    EXPECT_EQ(math->kind.editorStyle, VTSettingsPopoverEditorStyle::json);
    EXPECT_EQ(math->kind.minHeight, 290);
    // This row has a second condition, and its invert flag means that includeKatex must be off.
    EXPECT_EQ(math->secondaryEnabledWhenKey.value_or(""), "includeKatex");
    EXPECT_TRUE(math->secondaryEnabledWhenInvert);
    const VTSettingItem* width = findItem("limitTextWidthPixels");
    EXPECT_EQ(width->kind.min, 300);
    EXPECT_EQ(width->kind.max, 3000);
    EXPECT_TRUE(width->kind.showsValue && width->kind.editableValue);
    // Tooltip keys come in two forms, one built on the setting's own prefix and one under
    // "tooltip.", so a key cannot be worked out from the id alone.
    EXPECT_EQ(findItem("manageStyles")->tooltipKey.value_or(""), "setting.manageStyles.tooltip");
    EXPECT_EQ(findItem("showStylePicker")->tooltipKey.value_or(""), "tooltip.showStylePicker");
    EXPECT_FALSE(findItem("appsWordHeader")->tooltipKey);
    EXPECT_EQ(findItem("appsMindMapsMermaidHeader")->kind.headerStyle, VTSettingsGroupHeaderStyle::subsection);
    EXPECT_EQ(findItem("appsWordHeader")->kind.headerStyle, VTSettingsGroupHeaderStyle::app);
}

// Popups come in two sorts, those whose options hold numbers and those whose options hold strings.
// Order matters as well as content, because the first and last entries are checked by position.
TEST(SettingsCatalog, PopupOptionsAndTheirStoredValues) {
    const auto* lineBreaks = findItem("scrivenerLineBreaks");
    ASSERT_TRUE(lineBreaks->kind.tagKey);
    // The first option stores 2, so an option's value is not its place in the list.
    EXPECT_EQ(lineBreaks->kind.options.first().value, 2);
    EXPECT_EQ(lineBreaks->kind.options.first().titleKey, "setting.scrivenerLineBreaks.automatic");
    const auto* toc = findItem("toctype6");
    EXPECT_FALSE(toc->kind.tagKey);
    ASSERT_EQ(toc->kind.options.size(), 11);
    EXPECT_EQ(toc->kind.options.last().titleKey, "setting.tocMarker.none");
    const auto* processor = findItem("defaultProcessor");
    // The strings are the option values, not their translated titles. Changing one would stop it
    // matching a choice that is already stored.
    QStringList values;
    for (const auto& o : processor->kind.stringOptions) values << o.value;
    EXPECT_EQ(values, QStringList({"MultiMarkdown", "Discount", "CommonMark (GFM)", "Kramdown", "Ostrel (beta)"}));
    const auto* sizes = findItem("headerFooterFontSize");
    EXPECT_EQ(sizes->kind.options.size(), 10);
    EXPECT_EQ(sizes->kind.options.last().value, 36);
}

TEST(SettingsCatalog, LabelsConditionsAndButtonActions) {
    // A note's and a header's label come from their kind's key; a missing key shows as itself.
    EXPECT_EQ(findItem("swapCommandEHint")->labelTextKey(), "setting.swapCommandEHint.body");
    EXPECT_EQ(findItem("appsQuorlinHeader")->labelTextKey(), "group.apps.quorlin");
    EXPECT_EQ(findItem("appsQuorlinHeader")->localizedLabel(), "Quorlin");
    // Works on a copy, because the catalogue is constant and shared by every caller.
    VTSettingItem missing = *findItem("showStylePicker");
    missing.labelKey = "setting.noSuchKey";
    EXPECT_EQ(missing.localizedLabel(), "setting.noSuchKey");

    QHash<QString, bool> values;
    // The hash is captured by reference, so each change below is seen by the next call. A key that
    // was never set reads as false.
    auto read = [&values](const QString& k) { return values.value(k); };
    const auto* additional = findItem("additionalMathJaxConfig");
    // Both conditions must hold. With MathJax and KaTeX off the row is disabled, with MathJax
    // alone it is enabled, and with both on the KaTeX condition disables it again.
    EXPECT_FALSE(additional->isEnabled(read));
    values["includeMathJax"] = true;
    EXPECT_TRUE(additional->isEnabled(read));
    values["includeKatex"] = true;
    EXPECT_FALSE(additional->isEnabled(read));
    EXPECT_TRUE(findItem("showEditMarker")->isEnabled(read));  // enabled while showDiffs is off
    EXPECT_TRUE(findItem("wordCountExcludesHeader")->isHidden(read));
    values["showWordCount"] = true;
    EXPECT_FALSE(findItem("wordCountExcludesHeader")->isHidden(read));

    EXPECT_EQ(VTSettingsButtonActionFromString("openTessary"), VTSettingsButtonAction::openTessary);
    // Names match by exact case, and an unknown or empty one gives no action instead of a default.
    EXPECT_FALSE(VTSettingsButtonActionFromString("OpenTessary"));
    EXPECT_FALSE(VTSettingsButtonActionFromString(""));
    EXPECT_EQ(VTSettingsButtonActionRawValue(VTSettingsButtonAction::openCustomWordStylesFolder),
              "openCustomWordStylesFolder");
}

// Results are compared by exactness first, then by kind, then by title. Each expectation sets the
// later criteria against the earlier one where it can, so a swapped order shows up.
TEST(SettingsCatalog, SearchResultOrdering) {
    auto result = [](VTSettingsSearchResultKind kind, const char* title, bool exact) {
        VTSettingsSearchResult r;
        r.kind = kind;
        r.title = title;
        r.exactMatch = exact;
        return r;
    };
    using K = VTSettingsSearchResultKind;
    // An exact match wins although sections come last among the kinds.
    EXPECT_TRUE(settingsSearchResultPrecedes(result(K::section, "Style", true), result(K::setting, "Style sheet", false)));
    // Kinds rank setting, subsection, section. The title "x" would sort after "a", so only the
    // kind can decide these two.
    EXPECT_TRUE(settingsSearchResultPrecedes(result(K::setting, "x", false), result(K::subsection, "a", false)));
    EXPECT_TRUE(settingsSearchResultPrecedes(result(K::subsection, "x", false), result(K::section, "a", false)));
    // Case is ignored: by character code "Banana" would come before "apple".
    EXPECT_TRUE(settingsSearchResultPrecedes(result(K::setting, "apple", false), result(K::setting, "Banana", false)));
    // Titles that differ only in case are equal, and the answer must then be false. Sorting needs
    // a strict order in which equal items do not precede each other.
    EXPECT_FALSE(settingsSearchResultPrecedes(result(K::setting, "Same", false), result(K::setting, "same", false)));
}
