#pragma once
// The older preferences window itself: Ctrl+Shift+[ and Ctrl+Shift+] show the neighbouring
// panes (wrapping), Ctrl+W closes, and dropped stylesheets or preferences files are taken
// with an overlay over the whole window saying what the drop will do. Closing with changes
// that need a preview refresh saves them and refreshes the previews. Main thread.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class DBPrefsWindowController;
class QMimeData;
class VTDragOverlayView;

class AppPrefsDelegate : public QMainWindow {
    Q_OBJECT
  public:
    explicit AppPrefsDelegate(DBPrefsWindowController* controller);
    ~AppPrefsDelegate() override;

    // Drops, by their file names: true when the drop would be taken (overlay shown).
    bool offerDrop(const QMimeData* data);
    bool performDrop(const QMimeData* data);
    void dragExited();
    bool handleCSSFiles(const QStringList& paths);
    bool handleVantryPrefsFiles(const QStringList& paths);
    void showDragOverlayWithText(const QString& text);
    void hideDragOverlay();
    VTDragOverlayView* dragOverlayView() const;
    static QString overlayTextForCSSFileCount(qsizetype count);
    // The online style gallery (the application's own gallery address).
    void openGallery();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The pane keys and Ctrl+W; true when handled.
    bool handleKeyPress(QKeyEvent* event);
    DBPrefsWindowController* m_controller;
    QPointer<QWidget> m_overlay;
};
