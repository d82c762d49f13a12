/*
 * Queries the settings search, the page-name lookup and the help-target lookup directly, with no
 * window, and checks the answers against the built-in catalog. A query passes through trimming,
 * then matching without regard to case or accents, and comes back as ranked results that carry the
 * ids of their section, card and row. The expected ids, titles and counts are literal, so a change
 * to the catalog's entries can need a change here.
 */
#include <gtest/gtest.h>

#include "app/settings/VTSettingsSearch.h"

TEST(SettingsSearch, ExactSectionHitComesFirstThenRowsCardsSections) {
    const auto results = searchSettings("  advanced ");
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.first().id, "section-Advanced");
    EXPECT_EQ(results.first().kind, VTSettingsSearchResultKind::section);
    EXPECT_TRUE(results.first().exactMatch);
    EXPECT_EQ(results.first().subtitle, "Section");

    // "style": no exact row; rows before cards before sections.
    const auto style = searchSettings("styl");
    ASSERT_GE(style.size(), 3);
    // Starts below the lowest rank, 0, so that the first result passes whatever its kind.
    int lastOrder = -1;
    auto order = [](VTSettingsSearchResultKind k) {
        return k == VTSettingsSearchResultKind::setting ? 0 : k == VTSettingsSearchResultKind::subsection ? 1 : 2;
    };
    // Ranks may repeat but must not fall: 0, 0, 1, 2 passes, while 0, 2, 1 fails at the last step.
    for (const auto& r : style) {
        ASSERT_FALSE(r.exactMatch);
        EXPECT_GE(order(r.kind), lastOrder);
        lastOrder = order(r.kind);
    }
    EXPECT_EQ(style.last().id, "section-Style");
}

TEST(SettingsSearch, FillsResultsAndFoldsCaseAndDiacritics) {
    const auto hits = searchSettings(QString::fromUtf8("TÖP CÉNTRE"));
    ASSERT_EQ(hits.size(), 1);
    const auto& r = hits.first();
    EXPECT_EQ(r.id, "setting-Export-headers-printHeaderTopCenter");
    EXPECT_EQ(r.title, "Top centre");
    EXPECT_EQ(r.subtitle, QString::fromUtf8("Export \u203A Headers and Footers"));
    EXPECT_EQ(r.subsectionID.value_or(""), "headers");
    EXPECT_EQ(r.settingID.value_or(""), "printHeaderTopCenter");
    EXPECT_TRUE(r.exactMatch);

    const auto card = searchSettings("margins");
    ASSERT_FALSE(card.isEmpty());
    EXPECT_EQ(card.first().id, "subsection-Export-margins");
    EXPECT_EQ(card.first().subtitle, QString::fromUtf8("Export \u203A Margins"));
}

TEST(SettingsSearch, KeysNotesHeadersAndEmptyQueries) {
    EXPECT_TRUE(searchSettings("").isEmpty());
    EXPECT_TRUE(searchSettings(" \n\t ").isEmpty());
    // Found through its label key only, and then not exact.
    const auto byKey = searchSettings("showStyle");
    ASSERT_EQ(byKey.size(), 1);
    EXPECT_EQ(byKey.first().settingID.value_or(""), "showStylePicker");
    EXPECT_FALSE(byKey.first().exactMatch);
    // A note is found by its text; group headers never are.
    bool note = false;
    // The setting id is optional and empty for sections and cards; an empty one compares unequal
    // to the name, so no check is needed first.
    for (const auto& r : searchSettings("export palette")) note = note || r.settingID == QString("swapCommandEHint");
    EXPECT_TRUE(note);
    bool docc = false;
    for (const auto& r : searchSettings("DocC")) {
        EXPECT_NE(r.settingID.value_or(""), "appsDocCHeader");
        docc = docc || r.settingID == QString("resolveDocCImages");
    }
    EXPECT_TRUE(docc);
    // What this desktop does not offer is not found either.
    for (const auto& r : searchSettings("Hookmark")) EXPECT_NE(r.settingID.value_or(""), "resolveHookBookmarks");
    // Conditions play no part: a hidden row is still found.
    EXPECT_FALSE(searchSettings("Debug information").isEmpty());
}

TEST(SettingsSearch, PageNamesAndSections) {
    // A null second entry means that no section may be found. Case and hyphens do not count, and a
    // beginning is enough: "ad" gives Advanced, but the longer "advancedx" gives nothing. "p" fits
    // both Preview and Processor and must give Preview.
    const std::pair<const char*, const char*> cases[] = {
        {"adv", "Advanced"},  {"ADVANCED", "Advanced"}, {"advan-ced", "Advanced"}, {"ad", "Advanced"},
        {"processor", "Processor"}, {"*", "General"}, {"p", "Preview"}, {"St?le", "Style"},
        {"", nullptr}, {"---", nullptr}, {"Applications", nullptr}, {"advancedx", nullptr},
    };
    for (const auto& [page, section] : cases) {
        SCOPED_TRACE(page);
        const auto id = settingsSectionID(page);
        if (section)
            EXPECT_EQ(id.value_or(""), section);
        else
            EXPECT_FALSE(id);
    }
    EXPECT_EQ(settingsSection("Apps")->subsections.size(), 2);
    // Unlike the page-name lookup above, this one takes the exact id, so "apps" does not find
    // "Apps".
    EXPECT_FALSE(settingsSection("apps"));
}

TEST(SettingsSearch, HelpTargets) {
    EXPECT_EQ(settingsSectionHelpPages().value("Export"), "Settings_Export");
    EXPECT_EQ(settingsHelpTarget("General", "statusBar").value_or(""), "Settings_General#status-bar");
    EXPECT_FALSE(settingsHelpTarget("Advanced", "debug"));
    // With a third argument the target is that of a single row, which may lie on another help page
    // than its section's. A row without one gives an empty result, not the target of its card.
    EXPECT_EQ(settingsHelpTarget("Apps", "integrations", "openScrivener").value_or(""), "Scrivener_Support");
    EXPECT_FALSE(settingsHelpTarget("Apps", "integrations", "quorlinInlineLinks"));
    EXPECT_EQ(settingsHelpTarget("Style", "scripts", "includeKatex").value_or(""), "MathJax#katex");
    EXPECT_EQ(settingsHelpTarget("Processor", "engine", "configureOstrel").value_or(""), "Ostrel_Configuration");
}
