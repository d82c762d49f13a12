/*
 * Builds the fixed description of the settings window: sections hold cards, cards hold rows, and
 * each row names its text keys, its stored key and the keys that disable or hide it. Small factory
 * functions make the kinds, Row wraps a kind with the usual label and tooltip keys, and one
 * function per section assembles them. settingsCatalog() runs those functions on its first call
 * and hands out the same list afterwards. Only keys are kept, never translated text or current
 * values, so labels are looked up when asked for. The code ahead of the catalogue maps button
 * actions to and from names, answers questions about a single item and orders search results.
 */
#include "app/settings/VTSettingsCatalog.h"

#include <QCollator>

#include "app/document/AppScriptingBridge.h"
#include "app/document/VTLocalizedStrings.h"

namespace {

// Pairs an action with its text name. The name is a plain character pointer to a literal, which
// lets the table below be constexpr.
struct ActionName {
    VTSettingsButtonAction action;
    const char* raw;
};
// The one table behind both conversions, so the two directions cannot disagree. A new action needs
// a row here: the compiler does not notice a missing one, and the lookups then return nothing for
// it.
constexpr ActionName kActionNames[] = {
    {VTSettingsButtonAction::openTessary, "openTessary"},
    {VTSettingsButtonAction::grantFullDiskAccess, "grantFullDiskAccess"},
    {VTSettingsButtonAction::resetAlerts, "resetAlerts"},
    {VTSettingsButtonAction::openStyleManager, "openStyleManager"},
    {VTSettingsButtonAction::openStyleGallery, "openStyleGallery"},
    {VTSettingsButtonAction::configureOstrel, "configureOstrel"},
    {VTSettingsButtonAction::openCustomWordStylesFolder, "openCustomWordStylesFolder"},
    {VTSettingsButtonAction::manageDocumentScripts, "manageDocumentScripts"},
    {VTSettingsButtonAction::openAdditionalJavaScript, "openAdditionalJavaScript"},
};

}  // namespace

// Scans the table for an exact, case-sensitive match: "resetAlerts" gives the action,
// "ResetAlerts" does not.
std::optional<VTSettingsButtonAction> VTSettingsButtonActionFromString(const QString& text) {
    for (const ActionName& entry : kActionNames)
        if (text == QLatin1String(entry.raw)) return entry.action;
    // Unknown and empty text both end here, since no name in the table is empty. The caller has to
    // handle the missing action.
    return std::nullopt;
}

// The inverse of the lookup above: for each action in the table, converting to text and back gives
// the same action.
QString VTSettingsButtonActionRawValue(VTSettingsButtonAction action) {
    for (const ActionName& entry : kActionNames)
        if (entry.action == action) return QLatin1String(entry.raw);
    // An action without a table row yields a null string, which the lookup by text then rejects as
    // well.
    return QString();
}

// Gives the key a row's value is kept under, which need not be the row's id: the row
// stripMMDMetadata is stored as removeMetadataForPreview, and folderPreviewExtensions as
// folderPreviewExtensionsArray. Callers that need the stored value must use this and not the id.
QString VTSettingKind::storedKey() const {
    switch (type) {
        case info:
        case inlineNote:
        case groupHeader:
        case actionButton:
        case exportProfileControls:
        case preferencesBackupControls:
        case yamlHandling:
            // These kinds show text, start an action or bring their own controls, so no single key
            // belongs to them. Callers must expect a null string here.
            return QString();
        // The app picker is the one kind built with preferenceKey; its factory leaves defaultsKey
        // unset, so the default branch would lose its key.
        case externalAppPicker:
            return preferenceKey;
        // A new kind lands here unless it is listed above. One that stores no single value should
        // join the first group, so that its null result is stated and does not depend on
        // defaultsKey having been left unset.
        default:
            return defaultsKey;
    }
}

// Notes and headers carry their text in the kind, so it is read from there even for an item not
// built through Row. An info row is different: debugHint keeps the label setting.debugHint, while
// its kind holds the text key setting.debugHint.body.
QString VTSettingItem::labelTextKey() const {
    if (kind.type == VTSettingKind::inlineNote) return kind.textKey;
    if (kind.type == VTSettingKind::groupHeader) return kind.titleKey;
    return labelKey;
}

// The lookup is repeated on each call and nothing is cached in the item, so the shared catalogue
// holds no text of a particular language.
QString VTSettingItem::localizedLabel() const {
    return VTLocalizedSettingsString(labelTextKey());
}

// A sort predicate with three levels: exact matches, then the kind of result, then the title. Two
// results equal on all three precede each other in neither direction, as sorting algorithms
// require; a plain sort may therefore leave such a pair in either order.
bool settingsSearchResultPrecedes(const VTSettingsSearchResult& a, const VTSettingsSearchResult& b) {
    // Exactness outranks the kind: a section that matches exactly comes before a setting that
    // matches only in part.
    if (a.exactMatch != b.exactMatch) return a.exactMatch;
    // Titles are compared only within one kind. Comparing them across kinds would mix settings and
    // sections and break the grouping made at the end.
    if (a.kind == b.kind) {
        // Collation follows the locale instead of character codes, and case is ignored: "alpha"
        // comes before "Beta", where a plain comparison would put the capital B first. A collator
        // is built for each comparison of two results of the same kind.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator.compare(a.title, b.title) < 0;
    }
    // Ranks are spelled out so that the order of results does not depend on how the enum's members
    // are declared or numbered.
    auto order = [](VTSettingsSearchResultKind kind) {
        switch (kind) {
            case VTSettingsSearchResultKind::setting: return 0;
            case VTSettingsSearchResultKind::subsection: return 1;
            case VTSettingsSearchResultKind::section: return 2;
        }
        // Reached only by a value outside the three cases, which then sorts last. The switch has
        // no default, so a compiler can still warn when a new kind is added without a rank.
        return 3;
    };
    // Here both results are equally exact and differ in kind, so the rank alone decides: a setting
    // (0) precedes a subsection (1), and that a section (2).
    return order(a.kind) < order(b.kind);
}

// ---------------------------------------------------------------------------------------------
// The catalogue's contents.

namespace {

using Kind = VTSettingKind;
using Options = QList<VTSettingOption>;
using StringOptions = QList<VTSettingStringOption>;

// A row of the usual shape: label "setting." + id, tooltip "tooltip." + id, indent 0.
struct Row {
    // The item under construction. The chained methods change it in place, and it leaves the Row
    // by copy at the end.
    VTSettingItem item;
    // Takes the kind by value and fills in the default keys first; the branches below then correct
    // them for kinds that show text only.
    Row(const QString& id, Kind kind) {
        item.id = id;
        // For the id showStylePicker this gives setting.showStylePicker, and the tooltip line
        // after it tooltip.showStylePicker. Renaming an id therefore also changes the text keys
        // looked up, even when the stored key stays the same.
        item.labelKey = QStringLiteral("setting.") + id;
        item.tooltipKey = QStringLiteral("tooltip.") + id;
        // The parameter is moved from here, so everything below must read item.kind; the strings
        // and lists in kind can no longer be relied on.
        item.kind = std::move(kind);
        // Headers, notes and the info row have no tooltip; their label is their text.
        if (item.kind.type == Kind::groupHeader) {
            // The header's own title key replaces the key made from the id: appsDocCHeader is
            // labelled group.apps.docC, and no text is needed under setting.appsDocCHeader.
            item.labelKey = item.kind.titleKey;
            item.tooltipKey.reset();
        } else if (item.kind.type == Kind::inlineNote) {
            item.labelKey = item.kind.textKey;
            item.tooltipKey.reset();
        } else if (item.kind.type == Kind::info) {
            // Only the tooltip goes. The label made from the id stays, because an info row has
            // both a label and a separate text.
            item.tooltipKey.reset();
        }
    }
    // Sets the level and does not add to it, so calling it twice still gives 1. Like the other
    // chained methods it returns the same Row, which lets the calls follow one another in a list.
    Row& indent() {
        item.indentLevel = 1;
        return *this;
    }
    // Records the key the row's enabled state depends on; nothing is evaluated here. There is one
    // slot, so a second call replaces the first condition. With invert the row is enabled while
    // the key is off.
    Row& enabled(const QString& key, bool invert = false) {
        item.enabledWhenKey = key;
        item.enabledWhenInvert = invert;
        return *this;
    }
    // The inverted form: codeCanWrap uses it with alwaysWrapCode, since the choice is pointless
    // once code always wraps.
    Row& enabledNot(const QString& key) { return enabled(key, true); }
    // Fills the second slot, for a row that depends on two keys. additionalMathJaxConfig names
    // includeMathJax in the first slot and, inverted, includeKatex in this one.
    Row& alsoEnabledNot(const QString& key) {
        item.secondaryEnabledWhenKey = key;
        item.secondaryEnabledWhenInvert = true;
        return *this;
    }
    // Kept apart from the enabled condition, so a row may have either or both. As with enabled(),
    // a later call replaces an earlier one.
    Row& hidden(const QString& key, bool invert = false) {
        item.hiddenWhenKey = key;
        item.hiddenWhenInvert = invert;
        return *this;
    }
    // Hidden while the key is off, which is how a dependent row appears only once its parent
    // switch is on.
    Row& hiddenNot(const QString& key) { return hidden(key, true); }
    // The tooltip "setting." + id + ".tooltip" of the eight rows that use it.
    Row& settingTooltip() {
        // Built from item.id, so it holds whatever the kind is, and it replaces the tooltip key
        // set by the constructor: customRules gets setting.customRules.tooltip. Used on a header
        // or note it would bring back a tooltip the constructor removed.
        item.tooltipKey = QStringLiteral("setting.") + item.id + QStringLiteral(".tooltip");
        return *this;
    }
    // Implicit on purpose: it lets Rows stand directly in lists of VTSettingItem. The item is
    // copied out, so the temporary Row can be destroyed once the list is built.
    operator VTSettingItem() const { return item; }
};

// The invert flag belongs to the box and its stored value, as for disablePopover, noLabels and
// noSmartyPants. It is unrelated to the invert flags of the enabled and hidden conditions.
Kind checkbox(const QString& key, bool invert = false) {
    Kind k;
    k.type = Kind::checkbox;
    k.defaultsKey = key;
    k.invert = invert;
    return k;
}
// For every popup below that passes false for storesValue, the option values equal their positions
// in the list, counted from 0. Keep that when adding options: a new one in the middle would
// renumber those after it.
Kind popup(const QString& key, bool storesValue, Options options) {
    Kind k;
    k.type = Kind::popup;
    k.defaultsKey = key;
    // True is passed for lists whose values are not positions: scrivenerLineBreaks lists 2, 0, 1
    // and minimumRepeats starts at 2.
    k.tagKey = storesValue;
    k.options = std::move(options);
    return k;
}
// For settings kept as text. Reordering the options is harmless to the values, but changing a
// value string means an already stored one matches no option any more.
Kind stringPopup(const QString& key, StringOptions options) {
    Kind k;
    k.type = Kind::stringPopup;
    k.defaultsKey = key;
    k.stringOptions = std::move(options);
    return k;
}
Kind textField(const QString& key, bool placeholder = false) {
    Kind k;
    k.type = Kind::textField;
    k.defaultsKey = key;
    // The placeholder key is made from the stored key, not the row id. The two are the same for
    // the text fields below, such as setting.wikiLinkDefaultExtension.placeholder.
    if (placeholder) k.placeholderKey = QStringLiteral("setting.") + key + QStringLiteral(".placeholder");
    return k;
}
// No range is recorded with the kind, so the catalogue sets no limits on margins, reading speed or
// the page number offset.
Kind integerField(const QString& key) {
    Kind k;
    k.type = Kind::integerField;
    k.defaultsKey = key;
    return k;
}
// The placeholder key is passed in full because it cannot always be made from the stored key:
// folderPreviewExtensionsArray goes with setting.folderPreviewExtensions.placeholder.
Kind tokenList(const QString& key, const QString& placeholderKey) {
    Kind k;
    k.type = Kind::tokenList;
    k.defaultsKey = key;
    k.placeholderKey = placeholderKey;
    return k;
}
Kind multilineText(const QString& key, double minHeight) {
    Kind k;
    k.type = Kind::multilineText;
    k.defaultsKey = key;
    k.minHeight = minHeight;
    return k;
}
// Needs two texts beyond the label, both made from the stored key: additionalCSS uses
// setting.additionalCSS.editButton for the button and setting.additionalCSS.popoverTitle for the
// popover.
Kind popoverEditor(const QString& key, VTSettingsPopoverEditorStyle style, double minHeight) {
    Kind k;
    k.type = Kind::popoverEditor;
    k.defaultsKey = key;
    k.editorStyle = style;
    k.buttonTitleKey = QStringLiteral("setting.") + key + QStringLiteral(".editButton");
    k.popoverTitleKey = QStringLiteral("setting.") + key + QStringLiteral(".popoverTitle");
    k.minHeight = minHeight;
    return k;
}
// For kinds that need only a key, such as shortcut recorders and the style and font popups, whose
// choices are not listed in the catalogue.
Kind keyed(Kind::Type type, const QString& key) {
    Kind k;
    k.type = type;
    k.defaultsKey = key;
    return k;
}
// The two trailing flags are easy to swap: showsValue comes first, editableValue second. Of the
// three sliders only limitTextWidthPixels, from 300 to 3000, passes true for both.
Kind slider(const QString& key, double min, double max, bool showsValue, bool editableValue) {
    Kind k;
    k.type = Kind::slider;
    k.defaultsKey = key;
    k.min = min;
    k.max = max;
    k.showsValue = showsValue;
    k.editableValue = editableValue;
    return k;
}
// Used for info and inlineNote, which have a text but no stored key. Row treats the two
// differently, see its constructor.
Kind textKind(Kind::Type type, const QString& textKey) {
    Kind k;
    k.type = type;
    k.textKey = textKey;
    return k;
}
Kind groupHeader(VTSettingsGroupHeaderStyle style, const QString& titleKey) {
    Kind k;
    k.type = Kind::groupHeader;
    k.headerStyle = style;
    k.titleKey = titleKey;
    return k;
}
// Takes the row's id only to make the button title, such as setting.manageStyles.button. The
// action is given separately since its name often differs from the id: customRules goes with
// openTessary.
Kind actionButton(const QString& id, VTSettingsButtonAction action) {
    Kind k;
    k.type = Kind::actionButton;
    k.titleKey = QStringLiteral("setting.") + id + QStringLiteral(".button");
    k.action = action;
    return k;
}
// Sets preferenceKey and leaves defaultsKey alone, so code reading defaultsKey directly finds no
// key here; storedKey() knows the difference.
Kind appPicker(const QString& key) {
    Kind k;
    k.type = Kind::externalAppPicker;
    k.preferenceKey = key;
    return k;
}
// For kinds whose controls are wholly their own. Each kind made this way below is in the group for
// which storedKey() returns null.
Kind bare(Kind::Type type) {
    Kind k;
    k.type = type;
    return k;
}

// The common case, where the row id doubles as the stored key. When they must differ, Row and
// checkbox() are used directly, as for stripMMDMetadata.
Row check(const QString& id, bool invert = false) { return Row(id, checkbox(id, invert)); }

// Options whose title keys are "<prefix><name>" and whose values follow the list.
Options optionsOf(const QString& prefix, std::initializer_list<std::pair<const char*, qint64>> list) {
    // The prefix has to end with its own dot: "setting.mathJaxSource." with {"cdn", 0} gives the
    // title key setting.mathJaxSource.cdn and the value 0. The options keep the order of the list.
    Options out;
    for (const auto& [name, value] : list) out.append({prefix + QLatin1String(name), value});
    return out;
}
// Title name and stored value are separate, because a value may hold characters unfit for a key:
// {"commonMark", "CommonMark (GFM)"} gives the title key setting.processor.commonMark and stores
// "CommonMark (GFM)". Both are read as Latin-1, so other characters would come out garbled.
StringOptions stringOptionsOf(const QString& prefix,
                              std::initializer_list<std::pair<const char*, const char*>> list) {
    StringOptions out;
    for (const auto& [name, value] : list) out.append({prefix + QLatin1String(name), QLatin1String(value)});
    return out;
}

// Makes every name of a section from its id, apart from the symbol.
VTSettingsSection section(const QString& id, const QString& symbol, QList<VTSettingsSubsection> cards) {
    VTSettingsSection s;
    s.id = id;
    // Only the title key is lowercased: "General" gives section.general, while the id and the
    // image name keep the capital. QString lowercases independently of the locale, so the key is
    // the same on every system.
    s.titleKey = QStringLiteral("section.") + id.toLower();
    s.symbolName = symbol;
    s.legacyImageName = id;
    s.subsections = std::move(cards);
    return s;
}

// The title key holds no section name, so two cards with the same id would share one title even in
// different sections. The ids below are all distinct. The braces fill the fields by position and
// depend on their declared order.
VTSettingsSubsection card(const QString& id, QList<VTSettingItem> items) {
    return VTSettingsSubsection{id, QStringLiteral("subsection.") + id, std::move(items)};
}

// Short names for the two header levels: an app header opens an integration's group, and a
// subsection header divides a group further, as Mermaid does under mind maps.
constexpr auto kApp = VTSettingsGroupHeaderStyle::app;
constexpr auto kSub = VTSettingsGroupHeaderStyle::subsection;

// The count options show both ways to tie a row to its parent: with showWordCount off, the
// character count stays visible but disabled, while the exclusion rows and their header disappear.
VTSettingsSection generalSection() {
    // Named once because it is both a row's key and the condition of several others. A condition
    // with a misspelled key still compiles and simply follows a different setting.
    const QString showWordCount = QStringLiteral("showWordCount");
    return section(
        QStringLiteral("General"), QStringLiteral("gearshape"),
        {card(QStringLiteral("statusBar"),
              {check(QStringLiteral("showStylePicker")), check(showWordCount),
               check(QStringLiteral("statusBarShowsCharacterCount")).indent().enabled(showWordCount),
               Row(QStringLiteral("wordCountExcludesHeader"), groupHeader(kSub, QStringLiteral("group.wordCountExcludes")))
                   .hiddenNot(showWordCount),
               check(QStringLiteral("excludeFootnotesFromCounts")).indent().enabled(showWordCount).hiddenNot(showWordCount),
               check(QStringLiteral("excludeVerbatimFromCounts")).indent().enabled(showWordCount).hiddenNot(showWordCount),
               check(QStringLiteral("excludeBlockQuotesFromCounts")).indent().enabled(showWordCount).hiddenNot(showWordCount),
               check(QStringLiteral("excludeCaptionsFromCounts")).indent().enabled(showWordCount).hiddenNot(showWordCount)}),
         card(QStringLiteral("shortcuts"),
              {Row(QStringLiteral("globalHotkey"), keyed(Kind::shortcutRecorder, QStringLiteral("globalHotkey"))),
               Row(QStringLiteral("globalRaiseHotkey"), keyed(Kind::shortcutRecorder, QStringLiteral("globalRaiseHotkey"))),
               Row(QStringLiteral("globalActionPaletteKey"),
                   keyed(Kind::shortcutRecorder, QStringLiteral("globalActionPaletteKey"))),
               Row(QStringLiteral("resetAlerts"), actionButton(QStringLiteral("resetAlerts"), VTSettingsButtonAction::resetAlerts))}),
         card(QStringLiteral("window"),
              // The focus never leaves the editor on an update here (a raised preview does not
              // take it), and the page has no lighter script to load: those two switches would
              // do nothing, so the window leaves them out (their stored values stay).
              {check(QStringLiteral("restoreWindowsOnLaunch")),
               check(QStringLiteral("bringUpdatedDocumentToFront")), check(QStringLiteral("raiseWindowOnUpdate")),
               check(QStringLiteral("transparentInBackground")),
               Row(QStringLiteral("alphaLevel"), slider(QStringLiteral("alphaLevel"), 0.2, 1, true, false))
                   .enabled(QStringLiteral("transparentInBackground")),
               Row(QStringLiteral("documentTabbingMode"),
                   popup(QStringLiteral("documentTabbingMode"), false,
                         optionsOf(QStringLiteral("setting.documentTabbingMode."),
                                   {{"windows", 0}, {"automatic", 1}, {"tabs", 2}}))),
               check(QStringLiteral("useCommandNumberForStyles")),
               Row(QStringLiteral("externalOpenBehavior"),
                   popup(QStringLiteral("externalOpenBehavior"), false,
                         optionsOf(QStringLiteral("setting.externalOpenBehavior."), {{"default", 0}, {"replace", 1}})))})});
}

// The diff rows swap on one key: with showDiffs on, showEditMarker is disabled and
// reverseDiffOrder appears; with it off, the reverse. The background-link hint is hidden while its
// switch is on, unlike the hint for swapCommandE, which shows only then.
VTSettingsSection previewSection() {
    return section(
        QStringLiteral("Preview"), QStringLiteral("eye"),
        {card(QStringLiteral("behavior"),
              {check(QStringLiteral("collapsibleHeadlines")),
               check(QStringLiteral("requireCmdToCollapse")).indent().enabled(QStringLiteral("collapsibleHeadlines")),
               check(QStringLiteral("enableMiniMap")), check(QStringLiteral("syncPreviewToSourceScroll")),
               check(QStringLiteral("syncSpeedReadWithScrollPosition"))}),
         card(QStringLiteral("features"),
              {check(QStringLiteral("TOCTracksPosition")), check(QStringLiteral("showCurrentHeaderInPreview")),
               check(QStringLiteral("showHeaderLinkIcons")), check(QStringLiteral("showReadingHighlightsWhenIdle")),
               Row(QStringLiteral("readingHighlightSignature"), textField(QStringLiteral("readingHighlightSignature"), true)),
               check(QStringLiteral("disablePopover"), true), check(QStringLiteral("openLinksInBackground")),
               Row(QStringLiteral("openLinksInBackgroundHint"),
                   textKind(Kind::inlineNote, QStringLiteral("setting.openLinksInBackgroundHint.body")))
                   .indent()
                   .hidden(QStringLiteral("openLinksInBackground")),
               // Kept as the catalogue has always had it, although the key looks unrelated.
               check(QStringLiteral("showSelectionWordCount")).enabled(QStringLiteral("generateTOC")),
               check(QStringLiteral("validateLinksOnLoad"))}),
         card(QStringLiteral("scrollToEdit"),
              {check(QStringLiteral("scrollToEdit")), check(QStringLiteral("showDiffs")),
               check(QStringLiteral("showEditMarker")).enabledNot(QStringLiteral("showDiffs")),
               check(QStringLiteral("reverseDiffOrder")).hiddenNot(QStringLiteral("showDiffs"))}),
         card(QStringLiteral("wiki"),
              {check(QStringLiteral("convertWikiLinks")),
               Row(QStringLiteral("wikiLinkDefaultExtension"), textField(QStringLiteral("wikiLinkDefaultExtension"), true))}),
         card(QStringLiteral("deck"),
              {Row(QStringLiteral("deckDefaultTheme"),
                   stringPopup(QStringLiteral("deckDefaultTheme"),
                               stringOptionsOf(QStringLiteral("setting.deckTheme."),
                                               {{"standard", "standard"}, {"league", "league"}, {"night", "night"},
                                                {"solarized", "solarized"}, {"paper", "paper"}, {"dracula", "dracula"}}))),
               Row(QStringLiteral("deckDefaultAppearance"),
                   stringPopup(QStringLiteral("deckDefaultAppearance"),
                               stringOptionsOf(QStringLiteral("setting.deckAppearance."),
                                               {{"auto", "auto"}, {"light", "light"}, {"dark", "dark"}})))}),
         card(QStringLiteral("appearance"),
              {check(QStringLiteral("inverseColors")).enabledNot(QStringLiteral("darkModeMatchSystem")),
               check(QStringLiteral("darkModeMatchSystem")), check(QStringLiteral("showFullPathInWindowTitle"))})});
}

// Row order is display order, so dependent rows sit near their parents: the syntax rows follow
// syntaxHighlight, and the equation rows follow mathNumberEquations.
VTSettingsSection styleSection() {
    const QString syntaxHighlight = QStringLiteral("syntaxHighlight");
    // This key has no row of its own in the catalogue; it serves only as a condition, like
    // isOstrelDefault in the processor section. The engine row stores the processor under
    // defaultProcessor instead.
    const QString isMMD = QStringLiteral("isMultiMarkdownDefault");
    return section(
        QStringLiteral("Style"), QStringLiteral("paintbrush"),
        {card(QStringLiteral("styles"),
              {Row(QStringLiteral("defaultPreviewStyle"), keyed(Kind::previewStylePopup, QStringLiteral("defaultPreviewStyle")))
                   .settingTooltip(),
               Row(QStringLiteral("previewBaseFontSize"), textField(QStringLiteral("previewBaseFontSize"), true)).settingTooltip(),
               Row(QStringLiteral("manageStyles"), actionButton(QStringLiteral("manageStyles"), VTSettingsButtonAction::openStyleManager))
                   .settingTooltip(),
               Row(QStringLiteral("moreThemes"), actionButton(QStringLiteral("moreThemes"), VTSettingsButtonAction::openStyleGallery))
                   .settingTooltip(),
               check(QStringLiteral("trackCustomCSS")),
               Row(QStringLiteral("additionalCSS"),
                   popoverEditor(QStringLiteral("additionalCSS"), VTSettingsPopoverEditorStyle::css, 290))
                   .settingTooltip(),
               Row(QStringLiteral("additionalJavaScript"),
                   actionButton(QStringLiteral("additionalJavaScript"), VTSettingsButtonAction::openAdditionalJavaScript))
                   .settingTooltip()}),
         card(QStringLiteral("scripts"),
              {check(syntaxHighlight),
               Row(QStringLiteral("defaultSyntaxStyle"), keyed(Kind::syntaxStylePopup, QStringLiteral("defaultSyntaxStyle")))
                   .enabled(syntaxHighlight),
               check(QStringLiteral("syntaxHighlightOnlyLang")).enabled(syntaxHighlight),
               check(QStringLiteral("syntaxLineNumbers")).enabled(syntaxHighlight), check(QStringLiteral("includeMathJax")),
               Row(QStringLiteral("mathJaxSource"),
                   popup(QStringLiteral("mathJaxSource"), false,
                         optionsOf(QStringLiteral("setting.mathJaxSource."), {{"cdn", 0}, {"local", 1}})))
                   .enabled(QStringLiteral("includeMathJax")),
               check(QStringLiteral("includeKatex")), check(QStringLiteral("mathNumberEquations")),
               Row(QStringLiteral("mathNumberEquationsSide"),
                   popup(QStringLiteral("mathNumberEquationsSide"), false,
                         optionsOf(QStringLiteral("setting.mathNumberEquationsSide."), {{"left", 0}, {"right", 1}})))
                   .enabled(QStringLiteral("mathNumberEquations")),
               check(QStringLiteral("mathNumberEquationsAMSOnly")).enabled(QStringLiteral("mathNumberEquations")),
               Row(QStringLiteral("additionalMathJaxConfig"),
                   popoverEditor(QStringLiteral("additionalMathJaxConfig"), VTSettingsPopoverEditorStyle::json, 290))
                   .enabled(QStringLiteral("includeMathJax"))
                   .alsoEnabledNot(QStringLiteral("includeKatex")),
               check(QStringLiteral("panZoomMermaid")).enabled(QStringLiteral("includeMermaid")),
               check(QStringLiteral("renderFencedSVG"))}),
         card(QStringLiteral("layout"),
              {check(QStringLiteral("codeIsPoetry")),
               check(QStringLiteral("codeCanWrap")).enabledNot(QStringLiteral("alwaysWrapCode")),
               check(QStringLiteral("alwaysWrapCode")), check(QStringLiteral("detectRTL")),
               Row(QStringLiteral("outlineModeExtensions"),
                   tokenList(QStringLiteral("outlineModeExtensions"), QStringLiteral("setting.outlineModeExtensions.placeholder"))),
               check(QStringLiteral("outlineModeDefaultAPA")).indent(),
               check(QStringLiteral("footnoteBrackets")).enabled(isMMD),
               check(QStringLiteral("noSmartyPants"), true).enabled(isMMD), check(QStringLiteral("fixWidows")),
               check(QStringLiteral("autoHyphenate")), check(QStringLiteral("limitTextWidth")),
               Row(QStringLiteral("limitTextWidthPixels"), slider(QStringLiteral("limitTextWidthPixels"), 300, 3000, true, true))
                   .enabled(QStringLiteral("limitTextWidth"))})});
}

// The engine popup stores a processor's full name as text, so those strings are data and not just
// wording. The tag and syntax options below it hide their dependent rows until the parent switch
// is on.
VTSettingsSection processorSection() {
    const QString hashTextIsTag = QStringLiteral("hashTextIsTag");
    return section(
        QStringLiteral("Processor"), QStringLiteral("cpu"),
        {card(QStringLiteral("engine"),
              {Row(QStringLiteral("defaultProcessor"),
                   stringPopup(QStringLiteral("defaultProcessor"),
                               stringOptionsOf(QStringLiteral("setting.processor."),
                                               {{"multiMarkdown", "MultiMarkdown"},
                                                {"discount", "Discount"},
                                                {"commonMark", "CommonMark (GFM)"},
                                                {"kramdown", "Kramdown"},
                                                {"ostrelBeta", "Ostrel (beta)"}}))),
               Row(QStringLiteral("configureOstrel"),
                   actionButton(QStringLiteral("configureOstrel"), VTSettingsButtonAction::configureOstrel))
                   .enabled(QStringLiteral("isOstrelDefault")),
               Row(QStringLiteral("customRules"), actionButton(QStringLiteral("customRules"), VTSettingsButtonAction::openTessary))
                   .settingTooltip(),
               Row(QStringLiteral("fullDiskAccess"),
                   actionButton(QStringLiteral("fullDiskAccess"), VTSettingsButtonAction::grantFullDiskAccess))
                   .settingTooltip(),
               Row(QStringLiteral("documentScripts"),
                   actionButton(QStringLiteral("documentScripts"), VTSettingsButtonAction::manageDocumentScripts))
                   .settingTooltip()}),
         card(QStringLiteral("html"),
              {check(QStringLiteral("noLabels"), true),
               check(QStringLiteral("randomFootnoteIDs")).enabled(QStringLiteral("isMultiMarkdownDefault")),
               check(QStringLiteral("processHTMLFiles"))}),
         card(QStringLiteral("rendering"),
              {check(QStringLiteral("githubNewlines")), check(QStringLiteral("convertGithubCheckboxes")),
               check(QStringLiteral("convertGithubEmoji")), check(hashTextIsTag),
               check(QStringLiteral("styleHashTags")).indent().enabled(hashTextIsTag).hiddenNot(hashTextIsTag),
               check(QStringLiteral("convertAdditionalSyntax")),
               check(QStringLiteral("treatAdditionalSyntaxAsCritic")).indent().hiddenNot(QStringLiteral("convertAdditionalSyntax")),
               check(QStringLiteral("convertUnderscoreSyntax")), check(QStringLiteral("convertPlusPageBreaks")),
               check(QStringLiteral("convertSlashComments")), check(QStringLiteral("removeIAWriterAnnotations")),
               check(QStringLiteral("iaWriterCompatibility"))})});
}

// The integrations that work by asking another application (MarsEdit for its post, Hookmark
// for the file behind a link) are left out where no application can be asked: there they
// could do nothing. Their stored values stay as they are.
QList<VTSettingItem> withScriptedApps(QList<VTSettingItem> items) {
    // The list is taken by value, so the removal below touches only this copy. The catalogue is
    // built once, so the answer at that moment holds for the rest of the run.
    if (VTAppScriptingBridge::shared()->scriptsApplications()) return items;
    // These are row ids, not stored keys. The two headers are listed with their rows, since
    // otherwise a heading would remain with nothing under it. A row added to the Hookmark or
    // MarsEdit group has to be added here too, or it stays on its own without a heading.
    static const QStringList onlyThroughApps = {"appsHookmarkHeader", "resolveHookBookmarks", "appsMarsEditHeader",
                                                "meNoteTitles", "meShowMetadataTable"};
    // The remaining rows keep their order, which matters because a header belongs to its rows only
    // by standing before them.
    items.removeIf([](const VTSettingItem& item) { return onlyThroughApps.contains(item.id); });
    return items;
}

// The integrations form one flat list in which a header opens a group that runs to the next
// header. Moving a row past a header therefore moves it to another application.
VTSettingsSection appsSection() {
    // The header's id only identifies the row, which withScriptedApps needs; the visible text
    // comes from the separate title key.
    auto header = [](const char* id, VTSettingsGroupHeaderStyle style, const char* title) {
        return Row(QLatin1String(id), groupHeader(style, QLatin1String(title)));
    };
    // An indented checkbox whose id is also its stored key. indent() returns a reference to a
    // temporary, but the plain auto return type copies the Row. Returning a reference instead
    // would leave it dangling.
    auto sub = [](const char* id) { return check(QLatin1String(id)).indent(); };
    return section(
        QStringLiteral("Apps"), QStringLiteral("app.badge"),
        {card(QStringLiteral("editors"),
              {Row(QStringLiteral("externalEditor"), appPicker(QStringLiteral("externalEditor"))),
               Row(QStringLiteral("mdLinkBehavior"),
                   popup(QStringLiteral("mdLinkBehavior"), false,
                         optionsOf(QStringLiteral("setting.mdLinkBehavior."),
                                   {{"ask", 0}, {"currentWindow", 1}, {"newWindow", 2}, {"defaultApp", 3}, {"reveal", 4}, {"editor", 5}}))),
               check(QStringLiteral("openNewFilesInEditor")),
               Row(QStringLiteral("externalImageEditor"), appPicker(QStringLiteral("externalImageEditor"))),
               Row(QStringLiteral("externalMarkupEditor"), appPicker(QStringLiteral("externalMarkupEditor")))}),
         card(QStringLiteral("integrations"),
              withScriptedApps({check(QStringLiteral("showComments")).settingTooltip(),
               header("appsHookmarkHeader", kApp, "group.apps.hookmark"), sub("resolveHookBookmarks"),
               header("appsLeanpubHeader", kApp, "group.apps.leanpubGitbook"), sub("bookTxtIsLeanpub"), sub("summaryMdIsGitBook"),
               header("appsDocCHeader", kApp, "group.apps.docC"), sub("resolveDocCImages"), sub("resolveDarkImageVariants"),
               header("appsMarsEditHeader", kApp, "group.apps.marsEdit"), sub("meNoteTitles"), sub("meShowMetadataTable"),
               header("appsFoldersHeader", kApp, "group.apps.folders"), sub("previewHTMLFilesOnly"),
               Row(QStringLiteral("folderPreviewExtensions"),
                   tokenList(QStringLiteral("folderPreviewExtensionsArray"), QStringLiteral("setting.folderPreviewExtensions.placeholder")))
                   .indent()
                   .enabled(QStringLiteral("previewHTMLFilesOnly")),
               header("appsScrivenerHeader", kApp, "group.apps.scrivener"), sub("scrivenerHeaders"),
               sub("scrivenerCompileMetadata"), sub("openScrivener"), sub("scrivenerAssumeMarkdown"),
               Row(QStringLiteral("scrivenerLineBreaks"),
                   popup(QStringLiteral("scrivenerLineBreaks"), true,
                         optionsOf(QStringLiteral("setting.scrivenerLineBreaks."),
                                   {{"automatic", 2}, {"lineBreaks", 0}, {"paragraphs", 1}})))
                   .indent(),
               header("appsWordHeader", kApp, "group.apps.word"), sub("convertTrackChanges"),
               Row(QStringLiteral("openCustomWordStylesFolder"),
                   actionButton(QStringLiteral("openCustomWordStylesFolder"), VTSettingsButtonAction::openCustomWordStylesFolder))
                   .indent(),
               header("appsTreeOutlinerHeader", kApp, "group.apps.treeOutliner"),
               Row(QStringLiteral("treeOutlinerHeadingLevel"),
                   popup(QStringLiteral("treeOutlinerHeadingLevel"), true,
                         optionsOf(QStringLiteral("setting.treeOutlinerHeadingLevel."),
                                   {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}})))
                   .indent(),
               header("appsMindMapsHeader", kApp, "group.apps.mindMaps"),
               header("appsMindMapsMermaidHeader", kSub, "group.apps.mindMaps.mermaid"), sub("embediThoughtsAsMermaid"),
               sub("embedFerventMindAsMermaid"), sub("embedOPMLAsMermaid"), sub("includeOmniOutlinerAsMermaid"),
               sub("embedBikeAsMermaid"), sub("embedTreeOutlinerAsMermaid"),
               header("appsQuorlinHeader", kApp, "group.apps.quorlin"), sub("quorlinInlineLinks")}))});
}

// The word lists are plain multiline texts with a minimum height of 100 each. The repeat count
// stores its number directly, so choosing "three" stands for 3 and not for a position.
VTSettingsSection proofingSection() {
    return section(
        QStringLiteral("Proofing"), QStringLiteral("checkmark.seal"),
        {card(QStringLiteral("options"),
              {check(QStringLiteral("includeFootnotesInSidebar")), check(QStringLiteral("shouldHighlightMarkupErrors")),
               check(QStringLiteral("shouldDetectCritic")), check(QStringLiteral("alwaysHighlightNewDocuments")),
               Row(QStringLiteral("readingSpeed"), integerField(QStringLiteral("readingSpeed")))}),
         card(QStringLiteral("wordLists"),
              {Row(QStringLiteral("avoidWords"), multilineText(QStringLiteral("avoidWords"), 100)),
               Row(QStringLiteral("alternateWords"), multilineText(QStringLiteral("alternateWords"), 100)),
               Row(QStringLiteral("highlightWords"), multilineText(QStringLiteral("highlightWords"), 100)),
               Row(QStringLiteral("repetitionIgnoreWords"), multilineText(QStringLiteral("repetitionIgnoreWords"), 100)),
               Row(QStringLiteral("minimumRepeats"),
                   popup(QStringLiteral("minimumRepeats"), true,
                         optionsOf(QStringLiteral("setting.minimumRepeats."), {{"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}})))})});
}

// The table of contents card is put together before the section itself, because its level rows
// come from a loop and cannot be written inside the nested braces.
VTSettingsSection exportSection() {
    // One set of markers shared by all six level popups, so their option titles need translating
    // only once, under setting.tocMarker. The values run from 0 to 10 in list order.
    const Options tocMarkers = optionsOf(QStringLiteral("setting.tocMarker."),
                                         {{"iUpper", 0}, {"iLower", 1}, {"one", 2}, {"zeroOne", 3}, {"aUpper", 4}, {"aLower", 5},
                                          {"alpha", 6}, {"bullet", 7}, {"circle", 8}, {"square", 9}, {"none", 10}});
    // The two switches must be in the list before the loop, which appends the level rows after
    // them.
    QList<VTSettingItem> toc = {check(QStringLiteral("printTOC")),
                                check(QStringLiteral("breakAfterTOC")).enabled(QStringLiteral("printTOC"))};
    // One row for each heading level HTML knows, h1 to h6.
    for (int level = 1; level <= 6; ++level) {
        // The id is also the stored key: level 3 gives toctype3, labelled setting.toctype3.
        // Changing this pattern would lose the choices already stored.
        const QString id = QStringLiteral("toctype%1").arg(level);
        toc.append(Row(id, popup(id, false, tocMarkers)));
    }
    // Shorthand for text rows whose id is the stored key. The placeholder is off unless asked for,
    // so only the date and time formats need a placeholder text.
    auto text = [](const char* id, bool placeholder = false) {
        return Row(QLatin1String(id), textField(QLatin1String(id), placeholder));
    };
    // The same for whole numbers, used for the four margins and the page number offset.
    auto integer = [](const char* id) { return Row(QLatin1String(id), integerField(QLatin1String(id))); };
    return section(
        QStringLiteral("Export"), QStringLiteral("square.and.arrow.up"),
        {card(QStringLiteral("exportProfiles"), {Row(QStringLiteral("exportProfile"), bare(Kind::exportProfileControls))}),
         card(QStringLiteral("print"),
              {check(QStringLiteral("suppressPrintLinks")), check(QStringLiteral("hrefAfterLinkTextforPrint")),
               check(QStringLiteral("embedImagesInHTMLCopy")), check(QStringLiteral("printBackgrounds")),
               check(QStringLiteral("includeReadingHighlightsInPrint")), check(QStringLiteral("exportShowComments")),
               check(QStringLiteral("fixOrphans")), check(QStringLiteral("useFirstH1AsPrintTitle")),
               check(QStringLiteral("overrideBaseFontSize")),
               Row(QStringLiteral("defaultPrintFontSize"), slider(QStringLiteral("defaultPrintFontSize"), 8, 24, true, false))
                   .enabled(QStringLiteral("overrideBaseFontSize"))}),
         card(QStringLiteral("toc"), toc),
         card(QStringLiteral("margins"),
              {integer("topPrintMargin"), integer("bottomPrintMargin"), integer("leftPrintMargin"), integer("rightPrintMargin")}),
         card(QStringLiteral("headers"),
              {Row(QStringLiteral("headerFooterFont"), keyed(Kind::headerFooterFontPopup, QStringLiteral("headerFooterFont"))),
               Row(QStringLiteral("headerFooterFontSize"),
                   popup(QStringLiteral("headerFooterFontSize"), true,
                         optionsOf(QStringLiteral("setting.headerFooterFontSize."),
                                   {{"8", 8}, {"9", 9}, {"10", 10}, {"11", 11}, {"12", 12}, {"14", 14}, {"16", 16}, {"18", 18},
                                    {"24", 24}, {"36", 36}}))),
               text("printHeaderTopLeft"), text("printHeaderTopCenter"), text("printHeaderTopRight"),
               text("printHeaderBottomLeft"), text("printHeaderBottomCenter"), text("printHeaderBottomRight"),
               text("headerFooterDateFormat", true), text("headerFooterTimeFormat", true),
               check(QStringLiteral("printHeaderFirstPage")), check(QStringLiteral("printFooterFirstPage")),
               integer("pageNumberOffset"), check(QStringLiteral("printBorderBelowHeader")),
               check(QStringLiteral("printBorderAboveFooter")),
               // A path to the logo file (the form both windows read), never image bytes as text.
               text("headerFooterLogo")}),
         card(QStringLiteral("pageBreaks"),
              {check(QStringLiteral("hrIsPageBreak")), check(QStringLiteral("breakBeforeFootnotes")),
               check(QStringLiteral("h1IsPageBreak")), check(QStringLiteral("h2IsPageBreak")),
               check(QStringLiteral("firstH1IsPageBreak")).hidden(QStringLiteral("h1IsPageBreak")),
               check(QStringLiteral("showPageBreaksInPreview")), check(QStringLiteral("footnotesAtPageBottom"))})});
}

// Two rows here cannot be matched by id to a stored value: yamlHandling has no single key, and
// stripMMDMetadata is kept under another name. With debugMode off, the level popup is disabled and
// the hint hidden.
VTSettingsSection advancedSection() {
    return section(
        QStringLiteral("Advanced"), QStringLiteral("slider.horizontal.3"),
        {card(QStringLiteral("metadata"),
              {Row(QStringLiteral("yamlHandling"), bare(Kind::yamlHandling)),
               Row(QStringLiteral("stripMMDMetadata"), checkbox(QStringLiteral("removeMetadataForPreview"))),
               check(QStringLiteral("cacheRemoteImages")), check(QStringLiteral("analyzeReadability")),
               // No find pasteboard is shared between applications on this desktop: the switch
               // is left out, the find text is always the application's own.
               check(QStringLiteral("swapCommandE")),
               Row(QStringLiteral("swapCommandEHint"), textKind(Kind::inlineNote, QStringLiteral("setting.swapCommandEHint.body")))
                   .indent()
                   .hiddenNot(QStringLiteral("swapCommandE"))}),
         card(QStringLiteral("debug"),
              {check(QStringLiteral("debugMode")),
               Row(QStringLiteral("debugLevel"),
                   popup(QStringLiteral("debugLevel"), true,
                         optionsOf(QStringLiteral("setting.debugLevel."), {{"errors", 1}, {"warnings", 2}, {"all", 3}})))
                   .enabled(QStringLiteral("debugMode")),
               Row(QStringLiteral("debugHint"), textKind(Kind::info, QStringLiteral("setting.debugHint.body")))
                   .hiddenNot(QStringLiteral("debugMode"))}),
         card(QStringLiteral("backup"), {Row(QStringLiteral("settingsBackup"), bare(Kind::preferencesBackupControls))})});
}

}  // namespace

// The only way to the catalogue from outside. The first call also asks the scripting bridge which
// integrations to include, so whatever that answer depends on has to be ready before then. The
// order of the list is the order of the sections.
const QList<VTSettingsSection>& settingsCatalog() {
    // A function-local static is built once, safely against concurrent first use.
    static const QList<VTSettingsSection> catalog = {generalSection(), previewSection(),  styleSection(),
                                                     processorSection(), appsSection(), proofingSection(),
                                                     exportSection(), advancedSection()};
    // A reference to the static list, valid until the program ends its statics. Callers can keep
    // pointers to items, since the list is const and never rebuilt.
    return catalog;
}
