#pragma once
// The settings catalogue: a fixed, ordered description of every row the Settings window can
// show (eight sections of cards of rows). Value types only: nothing here refers to a window,
// a view or the defaults store, and nothing changes once the catalogue is built. The window's
// sidebar, detail pane and search all read this one list.
#include <QList>
#include <QString>
#include <optional>

#include "app/document/VTLocalizedStrings.h"

enum class VTSettingsGroupHeaderStyle { subsection, app };
enum class VTSettingsPopoverEditorStyle { css, json };
enum class VTSettingsSearchResultKind { section, subsection, setting };

// Each case stands for one operation of the settings bridge; the raw value is the case name.
enum class VTSettingsButtonAction {
    openTessary,
    grantFullDiskAccess,
    resetAlerts,
    openStyleManager,
    openStyleGallery,
    configureOstrel,
    openCustomWordStylesFolder,
    manageDocumentScripts,
    openAdditionalJavaScript
};
// The case whose raw value equals the text exactly; none for any other text.
std::optional<VTSettingsButtonAction> VTSettingsButtonActionFromString(const QString& text);
QString VTSettingsButtonActionRawValue(VTSettingsButtonAction action);

// Pop-up options: a localisation key and the stored value.
struct VTSettingOption {
    QString titleKey;
    qint64 value = 0;
};
struct VTSettingStringOption {
    QString titleKey;
    QString value;
};

// The kind of a row and its parameters (a tagged union: `type` says which fields apply).
struct VTSettingKind {
    enum Type {
        checkbox,                 // defaultsKey, invert
        popup,                    // defaultsKey, tagKey, options
        stringPopup,              // defaultsKey, stringOptions
        textField,                // defaultsKey, placeholderKey
        integerField,             // defaultsKey, placeholderKey
        multilineText,            // defaultsKey, minHeight
        linedJSON,                // defaultsKey, minHeight
        codeMirrorCSS,            // defaultsKey, minHeight
        popoverEditor,            // defaultsKey, editorStyle, buttonTitleKey, popoverTitleKey, minHeight
        previewStylePopup,        // defaultsKey
        syntaxStylePopup,         // defaultsKey
        headerFooterFontPopup,    // defaultsKey
        slider,                   // defaultsKey, min, max, showsValue, editableValue
        tokenList,                // defaultsKey, placeholderKey
        info,                     // textKey
        inlineNote,               // textKey
        groupHeader,              // titleKey, headerStyle
        actionButton,             // titleKey, action
        externalAppPicker,        // preferenceKey
        shortcutRecorder,         // defaultsKey
        exportProfileControls,    // nothing
        preferencesBackupControls,  // nothing
        yamlHandling              // nothing ("removeYAMLHeaders" and "convertYAMLToMMD")
    };
    Type type = checkbox;
    QString defaultsKey;
    bool invert = false;
    bool tagKey = false;
    QList<VTSettingOption> options;
    QList<VTSettingStringOption> stringOptions;
    std::optional<QString> placeholderKey;
    double minHeight = 0;
    VTSettingsPopoverEditorStyle editorStyle = VTSettingsPopoverEditorStyle::css;
    QString buttonTitleKey;
    QString popoverTitleKey;
    double min = 0;
    double max = 0;
    bool showsValue = false;
    bool editableValue = false;
    QString textKey;
    QString titleKey;
    VTSettingsGroupHeaderStyle headerStyle = VTSettingsGroupHeaderStyle::subsection;
    VTSettingsButtonAction action = VTSettingsButtonAction::openTessary;
    QString preferenceKey;

    // The key the row stores under ("" for kinds that store nothing of their own).
    QString storedKey() const;
};

struct VTSettingItem {
    QString id;
    QString labelKey;
    std::optional<QString> tooltipKey;
    VTSettingKind kind;
    int indentLevel = 0;
    std::optional<QString> enabledWhenKey;
    bool enabledWhenInvert = false;
    std::optional<QString> secondaryEnabledWhenKey;
    bool secondaryEnabledWhenInvert = false;
    std::optional<QString> hiddenWhenKey;
    bool hiddenWhenInvert = false;

    // The row's label from the "Settings" table: the note's text key, the header's title key,
    // else the label key (a key without an entry shows as itself).
    QString localizedLabel() const;
    // The key whose text the label shows.
    QString labelTextKey() const;
    // The conditions against a Boolean reader (a key without a value reads as off).
    template <typename BoolOf>
    bool isEnabled(BoolOf&& value) const {
        if (kind.type == VTSettingKind::groupHeader || kind.type == VTSettingKind::inlineNote) return true;
        if (enabledWhenKey && value(*enabledWhenKey) == enabledWhenInvert) return false;
        if (secondaryEnabledWhenKey && value(*secondaryEnabledWhenKey) == secondaryEnabledWhenInvert)
            return false;
        return true;
    }
    template <typename BoolOf>
    bool isHidden(BoolOf&& value) const {
        return hiddenWhenKey && value(*hiddenWhenKey) != hiddenWhenInvert;
    }
};

struct VTSettingsSubsection {
    QString id;
    QString titleKey;
    QList<VTSettingItem> items;
};

struct VTSettingsSection {
    QString id;
    QString titleKey;
    QString symbolName;
    std::optional<QString> legacyImageName;
    QList<VTSettingsSubsection> subsections;
};

struct VTSettingsSearchResult {
    QString id;
    VTSettingsSearchResultKind kind = VTSettingsSearchResultKind::setting;
    QString title;
    QString subtitle;
    QString sectionID;
    std::optional<QString> subsectionID;
    std::optional<QString> settingID;
    bool exactMatch = false;
    bool operator==(const VTSettingsSearchResult&) const = default;
};

// The eight sections in order, built once (safe against concurrent first use), then shared.
const QList<VTSettingsSection>& settingsCatalog();

// True when a is listed before b: exact hits first, then rows before cards before sections,
// then by title (localised, case-insensitive).
bool settingsSearchResultPrecedes(const VTSettingsSearchResult& a, const VTSettingsSearchResult& b);
