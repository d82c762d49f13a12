#pragma once
// A small window that keeps extra JavaScript meant for previews in the user defaults: an ordered
// list of local script files ("localJS", each {"path", "name"}), a text of script references
// ("additionalJS") and a text of raw script ("additionalRawJS"). The list is stored at every
// change; the two texts when the window closes. Previews do not load any of it yet.
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

class QFAdditionalJSModel;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

class QFAdditionalJSWindowController : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kLocalJSKey = "localJS";
    static constexpr const char* kHasLocalJSPathKey = "hasLocalJSPath";
    static constexpr const char* kAdditionalJSKey = "additionalJS";
    static constexpr const char* kAdditionalRawJSKey = "additionalRawJS";
    static constexpr const char* kSelectionNotification = "localJSMenuUpdatedNotification";
    static constexpr const char* kPreferencesUpdatedNotification = "preferencesUpdatedNotification";

    // Loads the window (hidden).
    explicit QFAdditionalJSWindowController(QObject* parent = nullptr);
    ~QFAdditionalJSWindowController() override;

    QWidget* window() const { return m_window; }
    void showWindow();

    // Keeps only the stored entries whose path names an existing file or folder, each with
    // only its "path" and "name".
    static void validateLocalJS();
    // The stored list (a value that is not a list counts as empty).
    static QVariantList storedLocalJS();

    // ---- actions
    void selectLocalJSFile();
    void deleteLocalJS();
    void moveRowUp();
    void moveRowDown();
    void editJS(int clickedRow);
    void revealJS();
    void closeWindow();
    void sendPreferenceUpdateNotification(const void* object = nullptr);
    void updateButtonStates();

    // ---- the table
    QTableView* tableView() const { return m_tableView; }
    QPlainTextEdit* cdnTextField() const { return m_cdnTextField; }
    QPlainTextEdit* rawJSTextField() const { return m_rawJSTextField; }
    QPushButton* removeLocalJSButton() const { return m_removeLocalJSButton; }
    QPushButton* moveUpButton() const { return m_moveUpButton; }
    QPushButton* moveDownButton() const { return m_moveDownButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QVariantList entries() const { return m_entries; }
    int selectedRow() const;
    void selectRow(int row);
    // A cell edited in place (columns "name" and "path").
    void setValueForCell(int row, const QString& column, const QString& value);
    // Drags: the first dragged row as text; drops only from this table, above `row`.
    QMimeData* dragDataForRows(const QList<int>& rows) const;
    bool validateDrop(const QMimeData* data, bool fromThisTable) const;
    bool acceptDrop(const QMimeData* data, int row, bool fromThisTable);
    // What the window stores when it closes.
    void windowWillClose();

  private:
    void buildWindow();
    void setEntries(const QVariantList& entries);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> m_window;
    QTableView* m_tableView = nullptr;
    QFAdditionalJSModel* m_model = nullptr;
    QPlainTextEdit* m_cdnTextField = nullptr;
    QPlainTextEdit* m_rawJSTextField = nullptr;
    QPushButton* m_removeLocalJSButton = nullptr;
    QPushButton* m_moveUpButton = nullptr;
    QPushButton* m_moveDownButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QVariantList m_entries;
};
