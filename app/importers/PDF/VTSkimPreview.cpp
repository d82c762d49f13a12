/*
 * Asks Skim for its notes by AppleScript and turns the answer into Markdown, both for the render
 * and for a poll. readForRender supplies the text and starts the timer; each tick may read again
 * on a pool thread. A changed result is kept in m_pendingMarkdown and a reload is queued, whose
 * render takes it without asking Skim again. m_lastFetched holds the text the poll compares with,
 * so an unchanged answer causes no reload.
 */
#include "app/importers/PDF/VTSkimPreview.h"

#include "app/importers/PDF/VTSkimNotesSource.h"
#include "app/pipeline/MarsEditVoodooPadSources.h"
#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

namespace {

// False as well when there is no application object, since there is then no main thread to compare
// with.
bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A number item: its text parsed as a floating-point number, 0 when empty or unreadable.
double numberItem(const QStringList& row, int index) {
    if (index >= row.size()) return 0;
    const QString text = row[index].trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok) return value;
    return QLocale::system().toDouble(text);
}

}  // namespace

VTSkimPreview::VTSkimPreview(VTSkimPreviewHost& host, QObject* parent) : QObject(parent), m_host(host) {}

// The messages are returned in place of notes and compared by the poll like any other text. Once
// Skim starts, the result differs from this one and the preview reloads.
const QString& VTSkimPreview::notRunningMarkdown() {
    static const QString s = QStringLiteral("### Skim is not running\n\nOpen a PDF in Skim and try again.");
    return s;
}
const QString& VTSkimPreview::noDocumentMarkdown() {
    static const QString s = QStringLiteral("### No document open in Skim\n\nOpen a PDF in Skim and try again.");
    return s;
}
const QString& VTSkimPreview::permissionMarkdown() {
    static const QString s = QStringLiteral(
        "### Allow Vantry to control Skim\n\nIn System Settings, open Privacy & Security, then Automation, and turn "
        "on Skim for Vantry. This window will update once that is allowed.");
    return s;
}
const QString& VTSkimPreview::couldNotReadMarkdown() {
    static const QString s = QStringLiteral("### Could not read Skim\n\nSkim did not return its notes.");
    return s;
}
const QString& VTSkimPreview::noNotesMarkdown() {
    static const QString s =
        QStringLiteral("### No notes\n\nThe frontmost Skim document has no notes with text.");
    return s;
}

// Each property is read in its own try block, so a note that lacks one keeps the default and its
// row still has seven items in the same places. The "SKIM:empty" answer tells a missing document
// apart from a document without notes, which gives an empty string.
const QString& VTSkimPreview::skimScript() {
    static const QString s = QStringLiteral(R"(tell application "Skim"
  if (count of documents) is 0 then return "SKIM:empty"
  set rowEnd to (ASCII character 30)
  set itemEnd to (ASCII character 31)
  set out to ""
  repeat with n in (notes of document 1)
    set p to 0
    set t to 0
    set l to 0
    set k to ""
    set c to ""
    set x to ""
    set lbl to ""
    try
      set p to index of (page of n)
    end try
    try
      set b to bounds of n
      if (count of b) >= 2 then
        set l to item 1 of b
        set t to item 2 of b
      end if
    end try
    try
      set k to (type of n) as text
    end try
    try
      set c to text of n
    end try
    try
      set x to (extended text of n) as text
    end try
    try
      set lbl to label of (page of n)
    end try
    set out to out & p & itemEnd & t & itemEnd & k & itemEnd & c & itemEnd & x & itemEnd & lbl & itemEnd & l & rowEnd
  end repeat
  return out
end tell)");
    return s;
}

QString VTSkimPreview::vt_skimPreviewMarkdown() {
    const auto bridge = VTAppScriptingBridge::shared();
    // Checked before the script runs, because a tell block would launch Skim if it were not open.
    if (bridge->runningApplicationsWithBundleIdentifier(QString::fromLatin1(kSkimBundleIdentifier)).isEmpty())
        return notRunningMarkdown();
    const VTScriptResult result = bridge->runAppleScript(skimScript());
    if (result.failed) {
        DDLogError(QStringLiteral("Skim preview script error: %1").arg(result.errorMessage));
        // The bridge reports the error number inside its message.
        static const QRegularExpression permission(QStringLiteral("(^|[^0-9])-174[34]([^0-9]|$)"));
        // The pattern wants a non-digit or an end on both sides of the number: "(-1743)" matches,
        // "-17430" does not.
        return permission.match(result.errorMessage).hasMatch() ? permissionMarkdown() : couldNotReadMarkdown();
    }
    const QString value = result.stringValue.value_or(QString());
    if (value == QLatin1String("SKIM:empty")) return noDocumentMarkdown();

    auto source = VTSkimNotesSource::shared();
    QList<VTSkimNoteData> notes;
    // Each row ends with the separator, so the empty piece after the last one is skipped.
    for (const QString& rowText : value.split(QChar(30), Qt::SkipEmptyParts)) {
        // Empty items are kept here, since an item is known only by its position in the row.
        const QStringList row = rowText.split(QChar(31));
        if (row.size() < 5) continue;
        const qint64 page = static_cast<qint64>(numberItem(row, 0));
        // Skim counts pages from 1 and the script sends 0 when it could not read the page. Page 5
        // becomes index 4; both 1 and 0 become index 0.
        const qint64 pageIndex = page < 2 ? 0 : page - 1;
        const double horizontal = row.size() >= 7 ? numberItem(row, 6) : 0;
        // PDF coordinates grow upwards while notes sort by ascending order, hence the sign: a top
        // of 700 gives -700 and comes before a top of 500, which gives -500.
        const double readingOrder = -numberItem(row, 1);
        const QString label = row.size() >= 6 ? row[5] : QString();
        if (auto note = source->noteFromRawType(row[2], row[3], row[4], pageIndex, label, readingOrder, horizontal))
            notes.push_back(*note);
    }
    const QString markdown = source->markdownForNotes(notes);
    return markdown.isEmpty() ? noNotesMarkdown() : markdown;
}

QString VTSkimPreview::readForRender() {
    DDLogInfo(QStringLiteral("Skim Preview"));
    QString text;
    // A poll result serves one render only; the next render without a new one reads Skim afresh.
    if (m_pendingMarkdown && !m_pendingMarkdown->isEmpty()) {
        text = *m_pendingMarkdown;
        m_pendingMarkdown.reset();
    } else if (onMainThread() || !QCoreApplication::instance()) {
        // Called directly on the main thread, where a blocking call queued to the same thread
        // would wait for itself forever. Without an application object there is no thread to hand
        // the call to.
        text = vt_skimPreviewMarkdown();
    } else {
        // The lambda may write to the local text by reference because this thread waits until it
        // has run. The main thread must be processing events, or the wait does not end.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&text] { text = vt_skimPreviewMarkdown(); },
                                  Qt::BlockingQueuedConnection);
    }
    m_lastFetched = text;
    vt_startSkimPreviewTimer();
    return text;
}

void VTSkimPreview::vt_startSkimPreviewTimer() {
    // A QTimer has to be created and started in its parent's thread, so a call from the render's
    // worker is posted to the main thread. The QPointer covers a preview deleted before the call
    // arrives.
    if (!onMainThread()) {
        QPointer<VTSkimPreview> self(this);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self) self->vt_startSkimPreviewTimer();
        }, Qt::QueuedConnection);
        return;
    }
    // Each render comes through here, and only the first creates the timer.
    if (m_timer) return;
    m_timer = new QTimer(this);
    m_timer->setInterval(2000);
    QPointer<VTSkimPreview> self(this);
    connect(m_timer, &QTimer::timeout, this, [self] {
        if (!self) return;
        if (self->m_host.isBeingTornDown() || !self->m_host.isSkimDocument()) {
            self->m_timer->stop();
            return;
        }
        self->vt_refreshSkimPreviewIfNeeded();
    });
    m_timer->start();
}

void VTSkimPreview::vt_refreshSkimPreviewIfNeeded() {
    // A tick that finds a read still running or the document busy is dropped, not queued; a later
    // tick tries again.
    if (m_refreshInFlight || m_host.isUpdating() || m_host.isProcessorOperationActive()) return;
    m_refreshInFlight = true;
    QPointer<VTSkimPreview> self(this);
    QCoreApplication* app = QCoreApplication::instance();
    // Read before the work leaves this thread, so that the pool thread gets a plain copy and does
    // not touch the host.
    const bool tornDown = m_host.isBeingTornDown();
    QThreadPool::globalInstance()->start([self, app, tornDown] {
        const QString markdown = tornDown ? QString() : vt_skimPreviewMarkdown();
        QMetaObject::invokeMethod(app, [self, markdown, tornDown] {
            if (!self) return;
            self->m_refreshInFlight = false;
            // The script takes time, so the document's state is asked again here, after the read.
            if (!tornDown && self->m_host.isSkimDocument() && !self->m_host.isBeingTornDown() &&
                !markdown.isEmpty() && markdown != self->m_lastFetched) {
                // Both texts are set before the reload is queued: the render must find the pending
                // text, and the next tick must not take the same answer for a change.
                self->m_lastFetched = markdown;
                self->m_pendingMarkdown = markdown;
                self->m_host.setShouldReload(true);
                self->m_host.queueProcessorReloadFromCompiledText();
            }
            Q_EMIT self->refreshFinished();
        }, Qt::QueuedConnection);
    });
}
