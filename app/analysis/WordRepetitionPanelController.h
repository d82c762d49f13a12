#pragma once
// The word repetition panel: a small tool window 260 × 420 to the left of the document window
// listing the document's repeated stems (most frequent first, a checkbox to ignore one for the
// document) and, under a "Globally Ignored Words" header row, the global ignore list (tick a
// word to bring it back). "Ignore Globally" in the table's context menu, the minimum repeats
// popup (2-5), and the selection of a stem (highlighted in the page; Escape clears it while
// the panel is the active window). Main thread.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QTableWidget;
class QWidget;

struct VTRepeatedWordItem {
    QString stem;
    qint64 count = 0;
    bool ignored = false;
    friend bool operator==(const VTRepeatedWordItem&, const VTRepeatedWordItem&) = default;
};

class WordRepetitionPanelController : public QObject {
    Q_OBJECT
  public:
    // What the panel asks of its document; an empty member is a call the document does not
    // answer (the step is skipped).
    struct Target {
        std::function<void(const QString&)> addTemporaryIgnoreWord, removeTemporaryIgnoreWord,
            addIgnoreWord, removeIgnoreWord;
        std::function<void()> startSpinner, setFirstLoad, updateWordRepetitionPanelData;
        std::function<void()> refreshPreview;  // called 0.5 s after a minimum change
        std::function<void(const QString& script)> runScript;
    };

    WordRepetitionPanelController();
    ~WordRepetitionPanelController() override;

    void setTarget(Target target) { m_target = std::move(target); m_hasTarget = true; }
    void clearTarget() { m_target = Target(); m_hasTarget = false; }

    void setRepeatedWordItems(const QList<VTRepeatedWordItem>& active,
                              const QList<VTRepeatedWordItem>& global);
    QList<VTRepeatedWordItem> activeItems() const { return m_active; }
    QList<VTRepeatedWordItem> globalItems() const { return m_global; }
    void presentLeftOfWindow(QWidget* window);
    void dismiss();

    void ignoreGlobally(int clickedRow = -1);
    void sendHighlightStemToDocument(const QString& stem);
    void sendDeselectToDocument();
    void toggleIgnoreForStemAtRow(int row);
    void handleCheckbox(int row, bool ticked);
    void handleMinimumRepeatsChanged(const QString& title);
    void selectRow(int row);

    int numberOfRows() const;
    bool isHeaderRow(int row) const;
    QWidget* panel() const;
    QTableWidget* tableView() const { return m_table; }
    QComboBox* minRepeatsPopup() const { return m_popup; }
    QMenu* contextMenu() const { return m_menu; }
    bool hasEventMonitor() const { return m_monitorInstalled; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUI();
    void reloadTable();
    void removeMonitor();

    Target m_target;
    bool m_hasTarget = false;
    QPointer<QWidget> m_panel;
    QTableWidget* m_table = nullptr;
    QComboBox* m_popup = nullptr;
    QLabel* m_label = nullptr;
    QMenu* m_menu = nullptr;
    QList<VTRepeatedWordItem> m_active, m_global;
    bool m_monitorInstalled = false;
    bool m_reloading = false;
};
