#pragma once
// The style manager: a table of every style with a filter field and a switch for disabled
// styles, a live sample page in the selected style (light or dark), renaming in place, enabling
// and disabling (a row, or the selection with the space bar), reordering by drag, duplicating,
// editing, revealing and removing styles, restoring the built-in styles, importing stylesheets
// (open panel and drops, optionally copied or moved into the custom styles folder) and the
// typography style generator as a sheet.
//
// The window changes the list only through VTStyleManager and announces every change with
// "styleMenuUpdatedNotification"; it refreshes itself on that notification. Texts come from the
// "SpecialWindows" table, keyed by their English text. Alerts go through VTAccessPrompter.
// Main thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "app/styles/VTStyleEntry.h"
#include "app/styles/VTStyleManagerViews.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QWidget;
class VTStyleTableModel;
class VTTypographyStyleGeneratorController;

namespace platform {
class WebView;
}

class VTStyleManagerWindowController : public QObject, public VTStyleManagerTableViewDelegate {
    Q_OBJECT
  public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    // Column identifiers of the table, in column order.
    static constexpr const char* kOrderColumn = "AutomaticTableColumnIdentifier.0";
    static constexpr const char* kNameColumn = "name";
    static constexpr const char* kSourceColumn = "source";
    static constexpr const char* kEnabledColumn = "enabled";
    static constexpr const char* kActionsColumn = "actions";
    // The property of a row control that carries its entry's model index (-1: none).
    static constexpr const char* kTagProperty = "vtTag";

    explicit VTStyleManagerWindowController(QObject* parent = nullptr);
    ~VTStyleManagerWindowController() override;

    // The window, made (and set up) on first use.
    QWidget* window();
    // Shows the window centred in front and activates the application.
    void showWindow();

    // ---- state
    const QList<VTStyleEntry>& styleEntries() const { return m_styleEntries; }
    const QList<VTStyleEntry>& visibleStyleEntries() const { return m_visibleStyleEntries; }
    const QList<qint64>& visibleModelIndexes() const { return m_visibleModelIndexes; }
    QString filterText() const { return m_filterText; }
    bool showsDisabledStyles() const { return m_showsDisabledStyles; }
    bool previewOverrideEnabled() const { return m_previewOverrideEnabled; }
    bool previewOverrideInverted() const { return m_previewOverrideInverted; }
    // The last page given to the sample web view.
    QString lastPreviewHTML() const { return m_lastPreviewHTML; }

    // ---- outlets
    VTStyleManagerTableView* tableView() const { return m_tableView; }
    QLineEdit* searchField() const { return m_searchField; }
    QLabel* stylesHeadingLabel() const { return m_stylesHeadingLabel; }
    QLabel* shortcutLegendLabel() const { return m_shortcutLegendLabel; }
    QLabel* previewTitleLabel() const { return m_previewTitleLabel; }
    QPushButton* addStyleButton() const { return m_addStyleButton; }
    QPushButton* importStyleButton() const { return m_importStyleButton; }
    QPushButton* generateStyleButton() const { return m_generateStyleButton; }
    QPushButton* galleryButton() const { return m_galleryButton; }
    QPushButton* restoreBuiltinsButton() const { return m_restoreBuiltinsButton; }
    QCheckBox* showDisabledCheckbox() const { return m_showDisabledCheckbox; }
    QCheckBox* darkPreviewCheckbox() const { return m_darkPreviewCheckbox; }
    platform::WebView* previewWebView() const { return m_previewWebView; }
    QString importStyleCopyMoveButtonTitle() const { return m_importStyleCopyMoveButtonTitle; }
    VTDragOverlayView* dragOverlayView() const { return m_dragOverlayView; }
    VTStyleManagerDropView* previewDropView() const { return m_previewDropView; }
    VTTypographyStyleGeneratorController* typographyController() const {
        return m_typographyController.get();
    }

    // ---- the list
    void refreshStyleData();
    void updateVisibleEntries();
    qint64 modelIndexForVisibleRow(qint64 row) const;
    QStringList identifiersForVisibleRowsAtIndexes(const std::set<int>& rows) const;
    bool selectStylesWithIdentifiers(const QStringList& identifiers);
    bool selectStyleWithIdentifier(const QString& identifier);
    static bool fuzzyMatchString(const QString& filter, const QString& name);
    // The table's selected row (with several, the one selected last), or -1.
    int selectedRow() const;

    // ---- the sample page
    void updatePreviewForSelectedEntry();
    std::optional<QString> cssStringForEntry(const VTStyleEntry& entry);
    QString previewTemplateHTML();
    QString previewHTMLWithCSS(const QString& css, bool inverted);
    static QString localizedPreviewHTMLFromTemplate(const QString& html);
    bool shouldUseInvertedPreview();
    bool systemPrefersDarkAppearance();

    // ---- the window's controls
    void toggleShowDisabledStyles(QObject* sender);
    void toggleDarkPreview(QObject* sender);
    void filterStyles();
    void restoreAllBuiltinStyles();
    void generateTypographyStyle();
    void typographySheetDidEnd(int returnCode);
    void searchFieldDidChange();
    void styleMenuDidUpdate();
    void defaultsDidChangeForShortcutLegend();
    void updateShortcutLegend();
    void localizeWindowChrome();
    static void ensureUserWritablePermissionsForStyleAtPath(const QString& path);

    // ---- importing and drops
    void addNewStyle();
    void importStyleFromDisk() { addNewStyle(); }
    bool importStylesFromFilePaths(const QStringList& paths);
    static QStringList validatedCSSPathsFromPaths(const QStringList& paths,
                                                  const QSet<QString>& existingPaths);
    void presentImportStyleOptionsForExternalPathCount(
        qsizetype count, const std::function<void(bool copy, bool removeOriginal)>& completion);
    static QString importStyleCopyMoveButtonTitleForRemoveOriginal(bool removeOriginal);
    // Adds the paths' stylesheets at the end of the list (true when one was added). A path
    // that names a listed file (also through a link or another spelling) is skipped. Only a
    // stylesheet that gives a style is taken: one that cannot be read as UTF-8 text, does not
    // compile or gives no rules is neither copied, moved nor listed, and one alert says why.
    // A Sass file is copied first and moved only when its copy compiles to the same CSS;
    // one that needs other files of its folder stays where it is (and the user hears so).
    bool importStylesFromResolvedPaths(const QStringList& paths, bool copyToAppSupport,
                                       bool removeOriginal);
    static void bookmarkImportedStyleAtPath(const QString& path);
    static QStringList filePathsFromPasteboard(const QMimeData* data);
    Qt::DropAction dragOperationForExternalDraggingInfo(const QMimeData* data);
    bool performExternalDragOperation(const QMimeData* data);
    static QString overlayTextForCSSFileCount(qsizetype count);
    void showDragOverlayWithText(const QString& text);
    void hideDragOverlay();
    void setupPreviewDropView();

    // ---- rows
    static QString localizedSourceLabelForEntry(const VTStyleEntry& entry);
    static void localizeActionButtonsInCellView(VTStyleActionCellView* cell);
    static QString pasteboardStringForRowIndexes(const std::set<int>& rows);
    static std::set<int> rowIndexesFromPasteboardString(const QString& text);
    // The row controls: `sender` is the button of a row, its kTagProperty the model index.
    void toggleSelectedStyleEnabled(QObject* sender);
    void editStyle(QObject* sender);
    void duplicateSelectedStyle(QObject* sender);
    void deleteSelectedStyle(QObject* sender);
    void revealSelectedStyle(QObject* sender);
    void restoreSelectedStyle(QObject* sender);
    void updateStyleNameAtRow(qint64 modelIndex, const QString& name);
    void toggleEnabledStateForVisibleRowIndexes(const std::set<int>& rows);
    void removeStyleEntry(const VTStyleEntry& entry, bool trash, qint64 modelIndex);
    void completeStyleEntryRemovalWithIdentifier(const QString& identifier, qint64 modelIndex);
    // A value edited in a cell (the name column).
    void tableViewSetObjectValue(const QVariant& value, const QString& columnIdentifier, int row);
    // The widget of a cell of a shown row (the check box and button cells); null for others.
    QWidget* tableViewViewForColumn(const QString& columnIdentifier, int row);

    // VTStyleManagerTableViewDelegate
    void tableViewDidReorderRows(QTableView* table, const std::set<int>& rows, int toRow) override;
    void styleManagerTableViewDidRequestToggleSelectionEnabled(QTableView* table) override;
    Qt::DropAction validateDrop(QTableView* table, const QMimeData* data, int row) override;
    bool acceptDrop(QTableView* table, const QMimeData* data, int row) override;
    QMimeData* dragDataForRows(QTableView* table, const std::set<int>& rows) override;
    void dragExited(QTableView* table) override;

  private:
    void windowDidLoad();
    void installPreviewWebView();
    void buildWindow();
    void reloadTable();
    void refilter(bool scrollFallback);
    qint64 modelIndexOfSender(QObject* sender) const;
    int runAlert(const QString& message, const QString& informative, const QStringList& buttons,
                 bool warning = false);
    void postStyleMenuUpdated();

    QPointer<QWidget> m_window;
    QList<VTStyleEntry> m_styleEntries;
    QList<VTStyleEntry> m_visibleStyleEntries;
    QList<qint64> m_visibleModelIndexes;
    QString m_filterText;
    bool m_showsDisabledStyles = true;
    bool m_previewOverrideEnabled = false;
    bool m_previewOverrideInverted = false;
    QString m_previewTemplateCache;
    QString m_lastPreviewHTML;
    bool m_reloading = false;

    VTStyleTableModel* m_model = nullptr;
    VTStyleManagerTableView* m_tableView = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLabel* m_stylesHeadingLabel = nullptr;
    QLabel* m_shortcutLegendLabel = nullptr;
    QLabel* m_previewTitleLabel = nullptr;
    QPushButton* m_addStyleButton = nullptr;
    QPushButton* m_importStyleButton = nullptr;
    QPushButton* m_generateStyleButton = nullptr;
    QPushButton* m_galleryButton = nullptr;
    QPushButton* m_restoreBuiltinsButton = nullptr;
    QCheckBox* m_showDisabledCheckbox = nullptr;
    QCheckBox* m_darkPreviewCheckbox = nullptr;
    QCheckBox* m_enabledCheckbox = nullptr;  // kept for layouts that show one; unused
    platform::WebView* m_previewWebView = nullptr;
    VTStyleManagerDropView* m_previewDropView = nullptr;
    VTDragOverlayView* m_dragOverlayView = nullptr;
    // The import alert's first button title while that alert is up, else empty.
    QString m_importStyleCopyMoveButtonTitle;
    std::unique_ptr<VTTypographyStyleGeneratorController> m_typographyController;
    QList<quint64> m_notificationTokens;
    bool m_legendUpdateQueued = false;
};
