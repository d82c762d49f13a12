#pragma once
// Everything the Settings window needs of the rest of the application passes through this
// one shared object: the unsaved-changes state and its save-and-refresh (kept by the shared
// AppPrefsWindowController), the lists of the pop-ups that are not plain defaults (preview
// style, syntax style, header and footer font, export profile), the button actions, the
// choice of outside applications, and files dropped on the Settings window. It holds no
// settings of its own. Main thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class AppPrefsWindowController;
class QKeySequenceEdit;
class QMenu;
class QMimeData;
class VTDragOverlayView;
class VTExternalAppPickerController;

class VTSettingsPreferencesBridge : public QObject {
    Q_OBJECT
  public:
    static VTSettingsPreferencesBridge& shared();

    AppPrefsWindowController& prefs() const;
    // Writes the defaults, takes a fresh snapshot and clears the flag (the window is shown).
    void prepareForDisplay();
    bool isDirty() const;
    void setDirty(bool dirty);
    // Dirty exactly when the defaults differ from the snapshot in a key that needs a refresh.
    void markDirtyIfNeeded();
    // Writes the defaults, posts "preferencesUpdatedNotification", takes the next snapshot.
    void saveAndRefresh();

    // ---- Styles and fonts
    // Items: tag = style number (9999: no stylesheet), data = identifier.
    QMenu* defaultPreviewStyleMenu(QWidget* parent = nullptr) const;
    qint64 resolvedDefaultPreviewStyleIndex() const;
    void setDefaultPreviewStyleTag(qint64 tag);
    QStringList syntaxStyleNames() const;
    QString resolvedDefaultSyntaxStyleName() const;
    void setDefaultSyntaxStyleName(const QString& name);
    QStringList headerFooterFontNames() const;
    QString resolvedHeaderFooterFontName() const;
    void setHeaderFooterFontName(const QString& name);

    // ---- Export profiles
    void prepareExportProfilesIfNeeded();
    bool exportProfilesPrepared() const { return m_exportProfilesPrepared; }
    QStringList exportProfileNames();
    QString currentExportProfileName();  // "" when there is none
    void selectExportProfileWithName(const QString& name);
    void createNewExportProfile();
    void manageExportProfiles();
    void profileManagementWindowDidUpdateProfiles();
    void profileManagementWindowDidCreateProfile(const QString& name);

    // ---- Button actions
    void exportPreferences();
    void importPreferences();
    void openTessaryWindow();
    // Linux has no protected locations: the user is told that Vantry reads every file the
    // user can.
    void grantFullDiskAccess();
    void resetAlerts();
    void openStyleManagerWindow();
    void openStyleGallery();
    void presentConfigureOstrelSheet();
    void openCustomWordStylesFolder();
    // The window of the preview's extra script files and script texts.
    void openAdditionalJavaScriptWindow();
    // The folders whose documents may run their own scripts in the preview, each of which can
    // be taken off the list.
    void manageDocumentScripts();

    // ---- Outside applications
    static int roleForPreferenceKey(const QString& key);
    QString externalAppDisplayNameForPreferenceKey(const QString& key) const;  // "" when none
    void clearExternalAppPreferenceForPreferenceKey(const QString& key);
    void presentExternalAppPickerForPreferenceKey(const QString& key, QWidget* anchor,
                                                  std::function<void()> completion);
    VTExternalAppPickerController* externalAppPicker() const { return m_picker; }

    // ---- Drops on the Settings window
    static QWidget* settingsDragHostViewForWindow(QWidget* window);
    void installDragAndDropOnSettingsWindow(QWidget* window);
    static QStringList filePathsFromMimeData(const QMimeData* data);
    static bool pathsAreCustomStylesheets(const QStringList& paths);
    static bool pathsAllHaveExtension(const QStringList& paths, const QString& extension, bool caseInsensitive);
    static QString overlayTextForCSSFileCount(qsizetype count);
    void showDragOverlayWithText(const QString& text, QWidget* window);
    void hideDragOverlay();
    VTDragOverlayView* dragOverlayView() const;
    // True when the drop would be taken (the overlay shows what it does).
    bool dragOperationForExternalDrag(const QMimeData* data, QWidget* window);
    bool performExternalDragOperation(const QMimeData* data);
    void externalDragEnded();
    bool importCustomStylesFromFilePaths(const QStringList& paths);

  private:
    VTSettingsPreferencesBridge();
    bool m_exportProfilesPrepared = false;
    VTExternalAppPickerController* m_picker = nullptr;
    QPointer<QWidget> m_overlay;  // a VTDragOverlayView
    QPointer<QWidget> m_overlayHostWindow;
};

// The drop target laid under every other view of the Settings window's content. It takes no
// mouse events; drags go to the bridge.
class VTSettingsDropView : public QWidget {
    Q_OBJECT
  public:
    VTSettingsDropView(VTSettingsPreferencesBridge* bridge, QWidget* parent);
    QPointer<VTSettingsPreferencesBridge> bridge;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// One global-shortcut row: a recorder bound to a defaults key. The shortcut is stored as the
// key sequence's portable text, the form the application shell binds.
class VTSettingsShortcutRecorderView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsShortcutRecorderView(const QString& defaultsKey, QWidget* parent = nullptr);
    QKeySequenceEdit* recorder() const { return m_recorder; }
    QString defaultsKey() const { return m_key; }

  private:
    QString m_key;
    QKeySequenceEdit* m_recorder = nullptr;
};
