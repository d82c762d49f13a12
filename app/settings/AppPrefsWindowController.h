#pragma once
// The older preferences window's controller: its eight panes (General, Preview, Style,
// Processor, Apps, Proofing, Export, Advanced) built in code, each control named after the
// defaults key it shows, and the actions behind them. It also keeps what both settings
// windows share, whether its own window is ever shown or not: the snapshot of the defaults
// taken when an editing period starts (`origDefaults`), the unsaved-changes flag (`isDirty`,
// set only for changes that need a preview refresh), saving with a refresh of open previews,
// the preferences file's export and import, and the openers both windows use. One shared
// instance. Main thread.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "app/settings/DBPrefsWindowController.h"
#include "app/settings/QFPrefBackgroundView.h"
#include "app/settings/VTKeywordTextField.h"
#include "app/settings/VTLegacyStyleList.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/VTSettingsSpecialControls.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "app/styles/QFAdditionalJSWindowController.h"
#include "platform/core/VTError.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class VTExtensionTokenCompleter;
class VTKeywordTextField;
class VTLegacyStyleListModel;
class VTLegacyStyleTableView;
class VTPrefsTextField;
class VTSettingsPopoverEditorTriggerView;
class VTSettingsPreviewStylePopupView;
class VTSettingsRowView;
class VTSettingsShortcutRecorderView;
class VTStyleManagerWindowController;
class QFAdditionalJSWindowController;

// The outcome of checking a custom processor's path.
struct VTCustomProcessorCheck {
    enum class Status { ok, notFound, notReadable };
    Status status = Status::notFound;
    QString path;  // expanded and standardised
    QString message() const;  // "OK", "Not found", "Not readable"
};

class AppPrefsWindowController : public DBPrefsWindowController {
    Q_OBJECT
  public:
    static AppPrefsWindowController& sharedPrefsWindowController();
    ~AppPrefsWindowController() override;

    // ---- Panes (toolbar order) and their labels
    static const QStringList& paneIdentifiers();
    static QString paneLabel(const QString& identifier);
    void setupToolbar() override;
    void storeWindowState(const QVariant& value, const QString& key) override;

    // ---- General
    void changeUpdateInterval(int seconds);  // no software updater here: nothing
    void updaterCheckNow();                  // no software updater here: logged
    void documentTabbingModeChanged();

    // ---- Style
    static QString customCSSKey() { return QStringLiteral("customCSS"); }
    void selectCustomCSSFile();
    // Appends an entry per file ({"path", "name" without extension}) unless an equal one is
    // there; sets "hasCustomCSSPath", rebuilds the default style pop-up and refreshes.
    void addCustomCSSFiles(const QStringList& paths);
    void revealCSS();
    void deleteCustomStyle();
    void setCodeIsPoetry(bool on);
    void reloadDefaultPreviewStyleMenu();
    void editCSSName(int row);
    // The table's drag answers: whether `dragged` may drop above `row`; the drop itself.
    bool validateStyleDrop(int dragged, int row) const;
    bool acceptStyleDrop(int dragged, int row);
    void openJSWindow();
    void showPopupEditor();
    void showPopupCSSEditor();
    void closePopupEditor();
    void updatePopupCSSEditor() {}

    // ---- Processor
    // Expands a leading "~" (home folder) and "\ " escapes, standardises, and tests the file.
    static VTCustomProcessorCheck checkCustomProcessorPath(const QString& text, const QString& home);
    // 0: "customMarkdownProcessor", 1: "customPreprocessor".
    void updateCustomProcessorField(int tag);
    void setProcessorStatus(int tag, bool success, const QString& newValue, const QString& message);
    void updateCustomProccessorArgumentsField(QLineEdit* field);
    void selectCustomProcessorScript();
    void selectCustomPreProcessorScript();
    void setDefaultProcessor();
    void setYAMLHandling(int tag);
    void setSelectedYAMLHandlingType();
    void openProcessorPredicateEditor(QWidget* sender);
    void closePopupPredicateEditor();

    // ---- Apps
    void selectExternalApp(int role, QWidget* sender);
    void clearExternalApp(int role);
    void setupTokenFieldAutocompletion();

    // ---- Proofing
    void endEditing();
    void loadDefaultAvoidWords(const QString& listName);
    // Asks "Overwrite current word list?": Overwrite, Merge or Cancel.
    void updateDefaultWordsWithPermission(const QString& listName);
    void replaceDefaultWords(const QString& listName);
    void mergeDefaultWords(const QString& listName);

    // ---- Export
    static QStringList fontMenuTitles();
    void setHeaderFooterFont();
    // The printed headers' and footers' text colour: shown on its button as a swatch and its
    // hexadecimal name, chosen in a colour panel, stored as "#RRGGBBAA" text.
    static QColor headerFooterColor();
    void loadHeaderFooterColor();
    void chooseHeaderFooterColor();
    void setHeaderFooterColor(const QColor& colour);
    void restoreDefaultHeaderFooterDateFormat();
    void loadLogoFromPreferences();
    void selectLogo();
    // Stores the image file's bytes as the logo (refused above 20 MB or when no image).
    bool setLogoFromFile(const QString& path);
    void removeLogo();
    static constexpr qint64 kMaximumLogoBytes = 20LL * 1024 * 1024;
    bool vt_hasOpenFountainDocument() const;
    void updateExportFontSizeOverrideVisibility();

    // ---- Common
    void openExternalWebsite(const QString& identifier);
    static QUrl externalWebsiteURL(const QString& identifier);

    // ---- Controls (null until the panes are built)
    VTLegacyStyleTableView* tableView() const { return m_tableView; }
    VTLegacyStyleListModel* cssList() const { return m_cssList; }
    VTSettingsPreviewStylePopupView* defaultPreviewStyleButton() const { return m_defaultPreviewStyleButton; }
    QCheckBox* syntaxHighlightButton() const { return m_syntaxHighlightButton; }
    VTPrefsTextField* customProcessorField() const { return m_customProcessorField; }
    VTPrefsTextField* customPreProcessorField() const { return m_customPreProcessorField; }
    QLabel* processorStatusField() const { return m_processorStatusField; }
    QLabel* preProcessorStatusField() const { return m_preProcessorStatusField; }
    QComboBox* yamlHandlingSelector() const { return m_yamlHandlingSelector; }
    QComboBox* documentTabbingModePopUp() const { return m_documentTabbingModePopUp; }
    QComboBox* fontsMenuButton() const { return m_fontsMenuButton; }
    VTKeywordTextField* avoidWordsField() const { return m_avoidWordsField; }
    VTKeywordTextField* alternateWordsField() const { return m_alternateWordsField; }
    VTKeywordTextField* highlightWordsField() const { return m_highlightWordsField; }
    QLineEdit* folderPreviewExtensionsTokenField() const { return m_folderPreviewExtensionsTokenField; }
    QPushButton* headerFooterColorButton() const { return m_headerFooterColorButton; }
    QLabel* logoImageView() const { return m_logoImageView; }
    QPushButton* removeLogoButton() const { return m_removeLogoButton; }
    QCheckBox* exportFontSizeOverrideCheckbox() const { return m_exportFontSizeOverrideCheckbox; }
    QSlider* exportFontSizeSlider() const { return m_exportFontSizeSlider; }
    QLabel* exportFontSizePointLabel() const { return m_exportFontSizePointLabel; }
    QWidget* updaterContainer() const { return m_updaterContainer; }
    QWidget* popupPredicateEditor() const { return m_popupPredicateEditor; }
    QList<VTSettingsShortcutRecorderView*> shortcutRecorders() const;
    QList<VTExtensionTokenCompleter*> tokenCompleters() const { return m_tokenCompleters; }
    // Where the logo and processor checks read the home folder (default: the account's).
    static void setHomeFolderOverride(const QString& home);
    static QString homeFolder();

    // ---- Unsaved changes
    QVariantMap origDefaults() const { return m_origDefaults; }
    bool hasOrigDefaults() const { return m_hasOrigDefaults; }
    void setOrigDefaults(const QVariantMap& snapshot);
    bool isDirty() const { return m_isDirty; }
    void setIsDirty(bool dirty);

    // The nine keys whose changes alone never make the state dirty.
    static const QSet<QString>& preferenceKeysThatDoNotRequirePreviewRefresh();
    // False without a snapshot; else whether snapshot and current defaults differ outside the
    // nine keys.
    static bool currentDefaultsRequirePreviewRefresh();
    void togglePrefsDirty();
    // "tessaryRulesChanged": the rules changed, previews must refresh.
    void tessaryRulesChanged();
    // Writes the defaults, posts "preferencesUpdatedNotification", takes a new snapshot and
    // clears the flag.
    void savePrefsAndRefresh();
    void sendPreferenceUpdateNotification();

    // ---- Openers and resets both windows use
    void resetAlerts();
    void openTessaryWindow();
    void openStyleManagerWindow();
    VTStyleManagerWindowController* styleManagerWindowController() const { return m_styleManager; }
    // Cleans the legacy list "customCSS" (entries of existing files, {"path", "name"} only).
    static void validateCustomStyles();
    // The role's choice is removed and not chosen again automatically.
    void clearExternalAppPreferenceForKey(const QString& key);
    // Stores a chosen application for the role; nothing without one.
    void applyExternalAppSelection(const QString& application, int role);

    // ---- Preferences file
    static QString exportedPreferencesFileName();  // "VantryPreferences.vantryprefs"
    static bool isVantryPreferencesFileURL(const QUrl& url);
    // Brings the Settings window forward on "Advanced", then imports.
    static void importPreferencesFromExternalURL(const QUrl& url);
    // False only for "defaultPreviewStyle" holding the no-stylesheet tag.
    static bool shouldImportPreferenceValue(const QVariant& value, const QString& key);

    void exportPreferences();
    void importPreferences();
    void exportPreferencesToURL(const QUrl& url);
    void importPreferencesFromURL(const QUrl& url);
    std::optional<QByteArray> exportedPreferencesJSONData(VTError* error = nullptr) const;

  Q_SIGNALS:
    void isDirtyChanged(bool dirty);

  protected:
    void windowDidLoad() override;

  private:
    AppPrefsWindowController();
    QWidget* buildGeneralPane();
    QWidget* buildPreviewPane();
    QWidget* buildStylePane();
    QWidget* buildProcessorPane();
    QWidget* buildAppsPane();
    QWidget* buildProofingPane();
    QWidget* buildExportPane();
    QWidget* buildAdvancedPane();
    // The pane of a section: the given controls first, then the section's plain rows.
    QWidget* makePane(const QString& section, QWidget* controls, const QSet<QString>& shownElsewhere);
    QAbstractButton* makePopoverButton(const QString& identifier, QWidget* parent);
    void refreshPaneRows(QWidget* pane);
    void refreshAfterDefaultsChange();
    void refreshExternalAppLabels();
    VTKeywordTextField* wordListField(const QString& listName) const;
    void storeStyleEntries(const QVariantList& entries);

    bool m_panesBuilt = false;
    QHash<QString, QWidget*> m_panes;
    QPointer<VTLegacyStyleTableView> m_tableView;
    VTLegacyStyleListModel* m_cssList = nullptr;
    QPointer<VTSettingsPreviewStylePopupView> m_defaultPreviewStyleButton;
    QPointer<QCheckBox> m_syntaxHighlightButton;
    QPointer<QCheckBox> m_codeIsPoetryButton;
    QPointer<VTSettingsPopoverEditorTriggerView> m_popupEditor;
    QPointer<VTSettingsPopoverEditorTriggerView> m_popupCSSEditor;
    QPointer<VTPrefsTextField> m_customProcessorField;
    QPointer<VTPrefsTextField> m_customPreProcessorField;
    QPointer<QLabel> m_processorStatusField;
    QPointer<QLabel> m_preProcessorStatusField;
    QPointer<QComboBox> m_defaultProcessorPopup;
    QPointer<QComboBox> m_yamlHandlingSelector;
    QPointer<QComboBox> m_documentTabbingModePopUp;
    QPointer<QComboBox> m_fontsMenuButton;
    QPointer<VTKeywordTextField> m_avoidWordsField;
    QPointer<VTKeywordTextField> m_alternateWordsField;
    QPointer<VTKeywordTextField> m_highlightWordsField;
    QPointer<QLineEdit> m_folderPreviewExtensionsTokenField;
    QPointer<QPushButton> m_headerFooterColorButton;
    QPointer<QLabel> m_logoImageView;
    QPointer<QPushButton> m_removeLogoButton;
    QPointer<QCheckBox> m_exportFontSizeOverrideCheckbox;
    QPointer<QSlider> m_exportFontSizeSlider;
    QPointer<QLabel> m_exportFontSizePointLabel;
    QPointer<QWidget> m_updaterContainer;
    QPointer<QWidget> m_popupPredicateEditor;
    QList<QPointer<VTSettingsShortcutRecorderView>> m_shortcutRecorders;
    QList<QPointer<QLabel>> m_externalAppLabels;
    QList<VTExtensionTokenCompleter*> m_tokenCompleters;
    QPointer<QFAdditionalJSWindowController> m_jsWindow;
    platform::NotificationCenter::Token m_styleMenuObserver = 0;
    platform::NotificationCenter::Token m_defaultsColorObserver = 0;
    platform::NotificationCenter::Token m_activationObserver = 0;
    QVariantMap m_origDefaults;
    bool m_hasOrigDefaults = false;
    bool m_isDirty = false;
    VTStyleManagerWindowController* m_styleManager = nullptr;
    quint64 m_rulesObserver = 0;
};

// The key filter of the preferences file: software-update keys ("SU", "SPU", "SSU") and the
// keys that hold approvals, digests and access grants never leave or enter through it.
bool VTPreferenceKeyIsExportable(const QString& key);
// A stored value as the file's JSON value (data as Base64, dates as text, colours as
// "#RRGGBBAA", containers converted element by element).
QVariant VTJSONValueForPreferenceValue(const QVariant& value);
// The keys that name programs or paths: imported only when the user ticks them.
const QSet<QString>& VTPreferenceKeysNamingPrograms();
