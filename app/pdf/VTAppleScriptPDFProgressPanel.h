#pragma once
// The small floating panel of a paginated PDF export started outside the export window: the
// ring, a title and a status line that follows the generator's progress pairs. Main thread;
// called from another thread, each operation queues itself there in call order.
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class VTRingProgressIndicator;

class VTAppleScriptPDFProgressPanel {
  public:
    VTAppleScriptPDFProgressPanel();
    ~VTAppleScriptPDFProgressPanel();

    void showWithTitle(const QString& title);  // "Exporting PDF" when empty
    void updateWithCurrentPage(qint64 current, qint64 total);
    void dismiss();
    bool isVisible() const;

    QWidget* panel() const { return m_panel; }
    QString titleText() const;
    QString statusText() const;
    VTRingProgressIndicator* progressIndicator() const { return m_ring; }

  private:
    void buildPanelIfNeeded();
    QPointer<QWidget> m_panel;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    VTRingProgressIndicator* m_ring = nullptr;
    QObject m_context;  // queued calls from other threads die with the panel
};
