/*
 * Serves one process-wide log window whose text field is itself the log store, so no separate
 * buffer has to be kept in step. Callers get the viewer from sharedLogViewer(), and writeLog()
 * reads the field's whole text, appends to it, trims it and puts it back. copyLog() reads through
 * the same text(), so it copies exactly what is left after trimming.
 */
#include "app/shell/VTDebugLogViewer.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <mutex>

#include "app/document/VTSharedTextFields.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/Pasteboard.h"

VTDebugLogViewer* VTDebugLogViewer::sharedLogViewer() {
    static VTDebugLogViewer* viewer = nullptr;
    static std::once_flag once;
    // Widgets must be created on the main thread, so the first caller waits for the construction
    // there.
    std::call_once(once, [] { platform::dispatchMainSync([] { viewer = new VTDebugLogViewer; }); });
    return viewer;
}

VTDebugLogViewer::VTDebugLogViewer() {
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(QStringLiteral("Debug Log"));
    m_window->setObjectName(nibName());
    m_window->resize(480, 360);
    auto* layout = new QVBoxLayout(m_window);
    m_logField = new VTMonoTextField(m_window);
    m_logField->setReadOnly(true);
    m_logField->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logField->setDrawsLines(false);
    m_logField->setUpdatesPreferences(false);
    layout->addWidget(m_logField);
    auto* copy = new QPushButton(QStringLiteral("Copy Log"), m_window);
    QObject::connect(copy, &QPushButton::clicked, this, [this] { copyLog(); });
    layout->addWidget(copy);
}

void VTDebugLogViewer::showWindow() {
    if (!m_window) return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VTDebugLogViewer::close() {
    if (m_window) m_window->close();
}

QString VTDebugLogViewer::text() const { return m_logField ? m_logField->toPlainText() : QString(); }

void VTDebugLogViewer::copyLog() { platform::GeneralPasteboard::shared().setString(text()); }

void VTDebugLogViewer::writeLog(const QString& text) {
    if (text.isNull() || !m_logField) return;
    QString joined = m_logField->toPlainText() + QLatin1Char('\n') + text;
    // With 498 characters held and 10 written, 509 are joined and the oldest 9 go, even in
    // mid-line.
    if (joined.size() > kMaxLogLength) joined = joined.right(kMaxLogLength);
    m_logField->setPlainText(joined);
}
