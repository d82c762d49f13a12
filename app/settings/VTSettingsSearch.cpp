/*
 * Finds settings by typed text and resolves section names and help pages, working from
 * settingsCatalog() and a few fixed tables. searchSettings folds the query and the titles with
 * settingsFoldedText, collects hits while walking from section to card to item, and sorts them at
 * the end. settingsSectionID is looser: it runs a wildcard matcher over lower-cased ids without
 * hyphens and returns the first fit in catalogue order. The help functions look up ids joined with
 * slashes in tables that are built on first use and then kept. A search without hits gives an
 * empty list, a failed lookup std::nullopt.
 */
#include "app/settings/VTSettingsSearch.h"

#include <algorithm>

// Decomposing first splits an accented letter into its base and its marks, so the marks can be
// dropped one by one: "Café" becomes "Cafe" plus U+0301, then "Cafe", then "cafe". Spacing
// combining marks are kept, since they are neither of the two categories tested. Both sides of a
// comparison must go through this function, or a folded query would miss unfolded text.
QString settingsFoldedText(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing) out.append(c);
    // Composing again gives what is left one canonical form, so equal texts compare equal
    // character by character.
    return out.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Walks the catalogue once and tests each level on its own: a matching section does not pull in
// its cards, and a card's rows are tested even when the card itself does not match.
QList<VTSettingsSearchResult> searchSettings(const QString& query) {
    QList<VTSettingsSearchResult> results;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return results;
    const QString folded = settingsFoldedText(trimmed);
    // Substring test on folded text. The query is folded once above, while each candidate is
    // folded again at every call.
    auto matches = [&folded](const QString& text) { return settingsFoldedText(text).contains(folded); };
    auto exact = [&folded](const QString& title) { return settingsFoldedText(title) == folded; };

    const QString sectionSubtitle = VTLocalizedSettingsString(QStringLiteral("search.result.section"));
    for (const VTSettingsSection& section : settingsCatalog()) {
        const QString sectionTitle = VTLocalizedSettingsString(section.titleKey);
        if (matches(sectionTitle)) {
            VTSettingsSearchResult r;
            // The prefix names the kind and the rest is the path of ids, so a section, a card and
            // a row with the same id still get different result ids.
            r.id = QStringLiteral("section-") + section.id;
            r.kind = VTSettingsSearchResultKind::section;
            r.title = sectionTitle;
            r.subtitle = sectionSubtitle;
            r.sectionID = section.id;
            r.exactMatch = exact(sectionTitle);
            results.append(r);
        }
        for (const VTSettingsSubsection& card : section.subsections) {
            const QString cardTitle = VTLocalizedSettingsString(card.titleKey);
            // The path shown under a hit, such as "General › Window". It is built before the card
            // is tested because the card's rows use it too.
            const QString subtitle = sectionTitle + QStringLiteral(" \u203A ") + cardTitle;
            if (matches(cardTitle)) {
                VTSettingsSearchResult r;
                r.id = QStringLiteral("subsection-") + section.id + u'-' + card.id;
                r.kind = VTSettingsSearchResultKind::subsection;
                r.title = cardTitle;
                r.subtitle = subtitle;
                r.sectionID = section.id;
                r.subsectionID = card.id;
                r.exactMatch = exact(cardTitle);
                results.append(r);
            }
            for (const VTSettingItem& item : card.items) {
                // Group headers are left out of the results; inline notes stay in and are searched
                // by their own text, taken from textKey instead of labelKey.
                if (item.kind.type == VTSettingKind::groupHeader) continue;
                const QString text = item.kind.type == VTSettingKind::inlineNote
                                         ? VTLocalizedSettingsString(item.kind.textKey)
                                         : VTLocalizedSettingsString(item.labelKey);
                // The raw label key counts as well as the visible text, so a row can be found by
                // its key even when the localized wording does not contain the query.
                if (!matches(text) && !matches(item.labelKey)) continue;
                VTSettingsSearchResult r;
                r.id = QStringLiteral("setting-") + section.id + u'-' + card.id + u'-' + item.id;
                r.kind = VTSettingsSearchResultKind::setting;
                r.title = text;
                r.subtitle = subtitle;
                r.sectionID = section.id;
                r.subsectionID = card.id;
                r.settingID = item.id;
                // Judged on the visible text alone: a row found through its label key is not exact
                // unless its title also equals the query.
                r.exactMatch = exact(text);
                results.append(r);
            }
        }
    }
    // A stable sort keeps the walking order among hits that the comparison ranks as equal, so the
    // same query lists them the same way each time.
    std::stable_sort(results.begin(), results.end(), settingsSearchResultPrecedes);
    return results;
}

// Compares the id as it stands, case included, and hands back a copy of the section. Loosely
// written names belong in settingsSectionID, whose result can be passed here.
std::optional<VTSettingsSection> settingsSection(const QString& sectionID) {
    for (const VTSettingsSection& section : settingsCatalog())
        if (section.id == sectionID) return section;
    return std::nullopt;
}

namespace {

// "*" any run, "?" any one character, everything else literally; case-insensitive.
bool wildcardMatches(QStringView pattern, QStringView text) {
    // star is the place of the last "*" seen, or -1 before the first one; resume is the text
    // position from which that star's run may still grow. On a mismatch the star swallows one more
    // character and matching restarts behind it. With "a*c" and "abc", the star first takes
    // nothing, "c" fails against "b", the star takes "b", and "c" then fits.
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a "*" in the pattern acts as a wildcard even
        // where the text also holds one.
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || QChar(pattern[p]).toCaseFolded() == QChar(text[t]).toCaseFolded())) {
            ++p;
            ++t;
        } else if (star >= 0) {
            // Going back to the latest star is enough: whatever an earlier star could take
            // instead, the later one can absorb.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // The text is used up here, so a pattern with anything but stars left over has not matched.
    return p == pattern.size();
}

// Applied to the typed name and to the catalogue ids alike, so "advan-ced" and "Advanced" both
// become "advanced".
QString normalizedPageName(const QString& text) {
    QString out = text.toLower();
    out.remove(u'-');
    return out;
}

}  // namespace

std::optional<QString> settingsSectionID(const QString& pageName) {
    const QString page = normalizedPageName(pageName);
    // A name made of hyphens alone is empty by now. Without this return each id below would be cut
    // to nothing and the first section would match.
    if (page.isEmpty()) return std::nullopt;
    for (const VTSettingsSection& section : settingsCatalog()) {
        QString id = normalizedPageName(section.id);
        // Cutting the id to the length of the name is what lets a leading part match: for "adv"
        // the id "advanced" is cut to "adv". A longer name such as "advancedx" meets the whole id
        // and fails. When several ids share the beginning, the first in the catalogue wins.
        if (page.size() < id.size()) id.truncate(page.size());
        if (wildcardMatches(page, id)) return section.id;
    }
    return std::nullopt;
}

// Maps a section id to its page, "Apps" to "Settings_Apps" for instance. The table is built at the
// first call and lives until the program ends, so the returned reference may be kept. A new
// section needs its id in this list to get a page.
const QHash<QString, QString>& settingsSectionHelpPages() {
    static const QHash<QString, QString> pages = [] {
        QHash<QString, QString> out;
        for (const char* id : {"General", "Preview", "Style", "Processor", "Apps", "Proofing", "Export", "Advanced"})
            out.insert(QLatin1String(id), QStringLiteral("Settings_") + QLatin1String(id));
        return out;
    }();
    return pages;
}

namespace {

using Table = QHash<QString, QString>;

// Keyed by "section/card".
const Table& subsectionAnchors() {
    // The keys must match the catalogue's ids letter for letter, as the lookup is case-sensitive.
    // A card without an entry simply has no help target.
    static const Table table = {
        {QStringLiteral("General/window"), QStringLiteral("Settings_General#window")},
        {QStringLiteral("General/statusBar"), QStringLiteral("Settings_General#status-bar")},
        {QStringLiteral("General/shortcuts"), QStringLiteral("Settings_General#shortcuts")},
        {QStringLiteral("Preview/behavior"), QStringLiteral("Settings_Preview#preview-behavior")},
        {QStringLiteral("Preview/scrollToEdit"), QStringLiteral("Settings_Preview#scroll-to-edit")},
        {QStringLiteral("Preview/features"), QStringLiteral("Settings_Preview#additional-features")},
        {QStringLiteral("Preview/wiki"), QStringLiteral("Wiki_Navigation")},
        {QStringLiteral("Style/styles"), QStringLiteral("Settings_Style#theme")},
        {QStringLiteral("Style/scripts"), QStringLiteral("Features_For_Coders#syntaxhighlighting")},
        {QStringLiteral("Style/layout"), QStringLiteral("Layout_and_Typography")},
        {QStringLiteral("Processor/engine"), QStringLiteral("Processor_Selection")},
        {QStringLiteral("Processor/html"), QStringLiteral("HTML_Documents#htmldocuments")},
        {QStringLiteral("Processor/rendering"), QStringLiteral("Features_For_Coders#githublinebreaks")},
        {QStringLiteral("Proofing/options"), QStringLiteral("Settings_Proofing")},
        {QStringLiteral("Proofing/wordLists"), QStringLiteral("Keyword_Highlighting#keywordhighlighting")},
        {QStringLiteral("Export/print"), QStringLiteral("Exporting#printpdf")},
        {QStringLiteral("Export/headers"), QStringLiteral("Exporting#headersandfooters")},
    };
    return table;
}

// Keyed by "section/card/setting".
const Table& itemAnchors() {
    // Holds the rows with a target of their own. A row missing here gives std::nullopt; its card's
    // target is not used in its place.
    static const Table table = {
        {QStringLiteral("Style/styles/defaultPreviewStyle"), QStringLiteral("Settings_Style#theme")},
        {QStringLiteral("Style/styles/trackCustomCSS"), QStringLiteral("Custom_Styles#watching-css-changes")},
        {QStringLiteral("Style/styles/additionalCSS"), QStringLiteral("Custom_Styles#additional-css")},
        {QStringLiteral("Style/scripts/syntaxHighlight"), QStringLiteral("Features_For_Coders#syntax-highlighting")},
        {QStringLiteral("Style/scripts/syntaxLineNumbers"), QStringLiteral("Features_For_Coders#linenumbers")},
        {QStringLiteral("Style/scripts/includeMathJax"), QStringLiteral("MathJax")},
        {QStringLiteral("Style/scripts/includeKatex"), QStringLiteral("MathJax#katex")},
        {QStringLiteral("Style/scripts/mathNumberEquations"), QStringLiteral("MathJax#numbering")},
        {QStringLiteral("Style/scripts/additionalMathJaxConfig"), QStringLiteral("MathJax#additionalmathjaxconfiguration")},
        {QStringLiteral("Style/scripts/panZoomMermaid"), QStringLiteral("Embedding_Scripts#mermaid")},
        {QStringLiteral("Proofing/options/shouldDetectCritic"), QStringLiteral("CriticMarkup#criticmarkup")},
        {QStringLiteral("Export/headers/headerFooterDateFormat"), QStringLiteral("Exporting#dateandtimeformats")},
        {QStringLiteral("Export/headers/headerFooterTimeFormat"), QStringLiteral("Exporting#dateandtimeformats")},
        {QStringLiteral("Processor/engine/configureOstrel"), QStringLiteral("Ostrel_Configuration")},
    };
    return table;
}

// Keyed by the bare setting id, which suffices because this table is consulted for the one card
// "Apps/integrations". Pages shared by several rows are named once at the top.
const Table& integrationAnchors() {
    static const Table table = [] {
        const QString mindMaps = QStringLiteral("Embedding_Mind_Maps_and_Outlines");
        const QString scrivener = QStringLiteral("Scrivener_Support");
        const QString variants = QStringLiteral("Image_Variants");
        const QString tree = QStringLiteral("Tree_Outliner");
        return Table{
            {QStringLiteral("showComments"), QStringLiteral("Additional_Application_Support#additionalapplicationsupport")},
            {QStringLiteral("appsDocCHeader"), variants},
            {QStringLiteral("resolveDocCImages"), variants},
            {QStringLiteral("resolveDarkImageVariants"), variants},
            {QStringLiteral("appsScrivenerHeader"), scrivener},
            {QStringLiteral("scrivenerHeaders"), scrivener},
            {QStringLiteral("scrivenerCompileMetadata"), scrivener},
            {QStringLiteral("openScrivener"), scrivener},
            {QStringLiteral("appsWordHeader"), QStringLiteral("Microsoft_Word")},
            {QStringLiteral("convertTrackChanges"), QStringLiteral("Working_with_DOCX")},
            {QStringLiteral("appsMindMapsHeader"), mindMaps},
            {QStringLiteral("embediThoughtsAsMermaid"), mindMaps},
            {QStringLiteral("embedFerventMindAsMermaid"), mindMaps},
            {QStringLiteral("embedOPMLAsMermaid"), mindMaps},
            {QStringLiteral("includeOmniOutlinerAsMermaid"), mindMaps},
            {QStringLiteral("embedBikeAsMermaid"), QStringLiteral("Bike")},
            {QStringLiteral("embedTreeOutlinerAsMermaid"), tree},
            {QStringLiteral("appsTreeOutlinerHeader"), tree},
            {QStringLiteral("treeOutlinerHeadingLevel"), tree},
        };
    }();
    return table;
}

// Returns the value as a copy and keeps a missing key apart from any stored text by answering
// std::nullopt.
std::optional<QString> lookup(const Table& table, const QString& key) {
    const auto it = table.constFind(key);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace

std::optional<QString> settingsHelpTarget(const QString& sectionID, const QString& subsectionID) {
    return lookup(subsectionAnchors(), sectionID + u'/' + subsectionID);
}

std::optional<QString> settingsHelpTarget(const QString& sectionID, const QString& subsectionID,
                                          const QString& settingID) {
    // Rows of this card are tried in the bare-id table first; those not listed there go on to the
    // general lookup with the full path.
    if (sectionID == QLatin1String("Apps") && subsectionID == QLatin1String("integrations")) {
        if (auto target = lookup(integrationAnchors(), settingID)) return target;
    }
    return lookup(itemAnchors(), sectionID + u'/' + subsectionID + u'/' + settingID);
}
