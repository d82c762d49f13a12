/*
 * Shows a small always-on-top window with a ring, a title and a status line for a running PDF
 * export. Showing, updating and dismissing from another thread are posted to m_context and run
 * again on the thread that object lives in, so the owner must be created on the main thread. The
 * window is built on the first show or update, and dismiss only hides it, so the next export
 * reuses the same widgets.
 */
#include "app/pdf/VTAppleScriptPDFProgressPanel.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QThread>

#include "app/pdf/VTPDFExportProgressStatus.h"
#include "app/analysis/VTRingProgressIndicator.h"

namespace {

// Without an application object there is no main thread to compare with, so the calling thread
// counts as it.
bool onMainThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

// Frameless, so it moves by its background.
class FloatingPanel : public QWidget {
  public:
    FloatingPanel() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

  protected:
    // Keeps the cursor's offset from the panel's corner: a press at (510, 320) with the corner at
    // (400, 300) stores (110, 20). Each drag subtracts it, so the grabbed point stays under the
    // cursor.
    void mousePressEvent(QMouseEvent* e) override { m_grab = e->globalPosition().toPoint() - frameGeometry().topLeft(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - m_grab);
    }

  private:
    QPoint m_grab;
};

}  // namespace

VTAppleScriptPDFProgressPanel::VTAppleScriptPDFProgressPanel() = default;

// Deleting the panel takes its children, the ring and the labels, with it; the pointer is null if
// it was never built.
VTAppleScriptPDFProgressPanel::~VTAppleScriptPDFProgressPanel() { delete m_panel.data(); }

void VTAppleScriptPDFProgressPanel::buildPanelIfNeeded() {
    if (m_panel) return;
    auto* panel = new FloatingPanel;
    panel->setWindowTitle(QStringLiteral("Exporting PDF"));
    panel->setFixedSize(280, 120);
    m_ring = new VTRingProgressIndicator(panel);
    // Positions are counted from the panel's bottom edge: 120 - 31 - 58 puts the ring's top at y
    // 31.
    m_ring->setGeometry(18, 120 - 31 - 58, 58, 58);
    m_ring->setRingColor(panel->palette().color(QPalette::Highlight), QColor::fromRgbF(0, 0, 0, 0.12f));
    m_ring->setRingThickness(5);
    m_ring->setRingRadius(24);
    m_title = new QLabel(panel);
    m_title->setGeometry(88, 120 - 65 - 22, 174, 22);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(13);
    m_title->setFont(bold);
    m_status = new QLabel(panel);
    m_status->setGeometry(88, 120 - 39 - 20, 174, 20);
    QFont small = m_status->font();
    small.setPointSizeF(12);
    m_status->setFont(small);
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_status->setPalette(secondary);
    m_panel = panel;
}

void VTAppleScriptPDFProgressPanel::showWithTitle(const QString& title) {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(&m_context, [this, title] { showWithTitle(title); }, Qt::QueuedConnection);
        return;
    }
    buildPanelIfNeeded();
    const QString shown = title.isEmpty() ? QStringLiteral("Exporting PDF") : title;
    m_title->setText(m_title->fontMetrics().elidedText(shown, Qt::ElideMiddle, m_title->width()));
    // The label may hold a shortened title, so the full one goes into the tooltip, where titleText
    // reads it.
    m_title->setToolTip(shown);
    m_status->setText(QStringLiteral("Preparing..."));
    m_ring->setIndeterminate(true);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_panel->move(area.center() - QPoint(m_panel->width() / 2, m_panel->height() / 2));
    }
    m_panel->show();
    m_panel->raise();
}

void VTAppleScriptPDFProgressPanel::updateWithCurrentPage(qint64 current, qint64 total) {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(&m_context, [this, current, total] { updateWithCurrentPage(current, total); },
                                  Qt::QueuedConnection);
        return;
    }
    // An update before the first show builds the panel but leaves it hidden.
    buildPanelIfNeeded();
    const VTPDFExportProgressStatus status = VTPDFExportProgressStatus::statusForCurrentPage(current, total);
    m_status->setText(m_status->fontMetrics().elidedText(status.label, Qt::ElideRight, m_status->width()));
    if (status.indeterminate) {
        m_ring->setIndeterminate(true);
    } else {
        m_ring->setIndeterminate(false);
        m_ring->showProgress(status.progress);
    }
}

void VTAppleScriptPDFProgressPanel::dismiss() {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(&m_context, [this] { dismiss(); }, Qt::QueuedConnection);
        return;
    }
    if (!m_panel) return;
    m_ring->setIndeterminate(false);
    m_panel->hide();
}

bool VTAppleScriptPDFProgressPanel::isVisible() const {
    if (!onMainThread()) {
        bool visible = false;
        // The caller waits until the lambda has run, which is why it may write to a local by
        // reference. The main thread must be turning its event loop and not waiting for the
        // caller, or neither goes on.
        QMetaObject::invokeMethod(const_cast<QObject*>(&m_context), [this, &visible] { visible = isVisible(); },
                                  Qt::BlockingQueuedConnection);
        return visible;
    }
    return m_panel && m_panel->isVisible();
}

QString VTAppleScriptPDFProgressPanel::titleText() const { return m_title ? m_title->toolTip() : QString(); }
QString VTAppleScriptPDFProgressPanel::statusText() const { return m_status ? m_status->text() : QString(); }
