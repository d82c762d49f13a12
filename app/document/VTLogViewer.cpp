/*
 * Shows processing messages in one shared window and lets any thread write to it. Widgets are
 * touched only on the main thread: creation from elsewhere blocks until done, while logging,
 * showing and clearing are queued and return at once. The window is built with the viewer and
 * rebuilt on demand if it has been destroyed.
 */
#include "app/document/VTLogViewer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>

namespace {

// Without an application object the answer is false, as there is no main thread to compare with.
bool onMainThread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

}  // namespace

VTLogViewer* VTLogViewer::sharedLogViewer() {
    // The release store pairs with the acquire load, so a thread that sees the pointer also sees a
    // fully built viewer.
    static std::atomic<VTLogViewer*> instance{nullptr};
    if (VTLogViewer* viewer = instance.load(std::memory_order_acquire)) return viewer;
    // Widgets need a QApplication; a plain QCoreApplication is not enough. Callers have to be
    // ready for null.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    // Creation only ever runs on the main thread, so it needs no lock of its own.
    auto create = [] {
        // Two threads may both find no instance and both queue a creation. The second one to run
        // sees the first one's viewer and leaves it.
        if (!instance.load()) instance.store(new VTLogViewer, std::memory_order_release);
    };
    if (onMainThread())
        create();
    else
        QMetaObject::invokeMethod(qApp, create, Qt::BlockingQueuedConnection);
    // A blocking call from another thread needs the main event loop to be running, and the caller
    // must not hold a lock the main thread is waiting for.
    return instance.load(std::memory_order_acquire);
}

VTLogViewer::VTLogViewer() {
    loadWindow();
}

// The window has no parent, so it is deleted here, and the text view with it. The guarded pointer
// is null if the window is already gone.
VTLogViewer::~VTLogViewer() {
    delete m_window;
}

void VTLogViewer::loadWindow() {
    if (m_window) return;
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VTLogViewer"));
    window->setWindowTitle(QObject::tr("Processor Log"));
    window->resize(640, 420);
    auto* layout = new QVBoxLayout(window);
    auto* text = new QPlainTextEdit(window);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* clear = new QPushButton(QObject::tr("Clear"), window);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    connect(clear, &QPushButton::clicked, this, &VTLogViewer::clearLog);
    m_window = window;
    m_logTextView = text;
}

void VTLogViewer::showWindow() {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(
            this, [this] { showWindow(); }, Qt::QueuedConnection);
        return;
    }
    loadWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QColor VTLogViewer::colorForType(unsigned type, const QPalette& palette) {
    switch (type) {
        case 0:
            return QColor(0, 122, 255);  // system blue
        case 1:
            return QColor(48, 176, 199);  // system teal
        case 2:
            return QColor(52, 199, 89);  // system green
        case 3:
            return QColor(255, 59, 48);  // system red
        default:
            return palette.color(QPalette::Text);
    }
}

void VTLogViewer::logMessage(const QString& message, unsigned type, const QString& icon) {
    if (!onMainThread()) {
        // Queued with this object as context: dropped if the viewer is gone by then. Calls
        // from all threads arrive in the order they reach the main queue.
        QMetaObject::invokeMethod(
            this, [this, message, type, icon] { logMessage(message, type, icon); },
            Qt::QueuedConnection);
        return;
    }
    loadWindow();
    if (!m_logTextView || !m_logTextView->document()) return;

    // Message "Done" with icon "+" becomes "+ Done" and a line feed, so the next message starts on
    // its own line.
    QString text = icon.isEmpty() ? message : icon + QLatin1Char(' ') + message;
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');

    QTextCharFormat format;
    format.setForeground(colorForType(type, m_logTextView->palette()));
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    format.setFont(font);

    try {
        QTextCursor cursor(m_logTextView->document());
        // This cursor is separate from the view's own, so appending leaves the user's selection
        // alone.
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        cursor.insertText(text, format);
        cursor.endEditBlock();
        if (m_window && m_window->isVisible()) {
            QScrollBar* bar = m_logTextView->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
    } catch (...) {
        // A failure to append one line must not take down the caller.
    }
}

// A click on Clear runs at once, so lines still queued from other threads appear after it in the
// emptied view.
void VTLogViewer::clearLog() {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(
            this, [this] { clearLog(); }, Qt::QueuedConnection);
        return;
    }
    try {
        if (m_logTextView) m_logTextView->setPlainText(QString());
    } catch (...) {
    }
}
