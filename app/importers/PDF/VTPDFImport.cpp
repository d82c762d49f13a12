/*
 * Turns a PDF into Markdown in a cache folder named by a hash of the PDF's contents, and passes
 * the text to a host document. A render enters through readForRender(), which settles how Skim
 * notes are shown, takes the text of a finished conversion, or else shows the cached file or a
 * placeholder while a conversion starts. renderPDFDocumentToURL() converts on a pool thread, and
 * completeConversion() receives the result on the main thread. That leaves the text in a
 * mutex-guarded slot and queues a reload, whose readForRender() picks it up. Showing comments only
 * bypasses the converter altogether.
 */
#include "app/importers/PDF/VTPDFImport.h"

#include "app/document/FileContentsHash.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTLongImport.h"
#include "app/importers/PDF/VTSkimNotesSource.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/core/SaveFile.h"
#include <QThread>
#include <QThreadPool>

#ifdef VANTRY_HAVE_PDFScribe
#include "PDFScribe/PDFToMarkdownConverter.h"
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `f` on the main thread and waits for it.
template <typename F>
void onMainThreadAndWait(F&& f) {
    // Called directly on the main thread, because a blocking queued call to one's own thread would
    // deadlock. Without an application object there is no thread to hand the call to.
    if (onMainThread() || !QCoreApplication::instance()) {
        f();
        return;
    }
    // The caller is blocked until `f` returns, so `f` may capture locals by reference. The caller
    // must hold no lock that the main thread could need meanwhile.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::BlockingQueuedConnection);
}

QString standardized(const QString& path) {
    if (path.isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The whole text or the old file: a write cut short is an error, logged with its reason.
bool writeAtomically(const QString& path, const QString& text) {
    QString why;
    if (platform::writeFileAtomically(path, text.toUtf8(), &why)) return true;
    DDLogError(QStringLiteral("PDF import: could not write %1: %2").arg(path, why));
    return false;
}

// A file that cannot be opened and an empty file both give an empty string; callers treat either
// as having no content.
QString readUTF8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

VTPDFImport::VTPDFImport(VTPDFImportHost& host, QObject* parent)
    : QObject(parent), m_host(host), m_converter(defaultPagedConverter()) {
    // The signal is shared by all long imports, so showProgress() has to pick out the ones that
    // concern this object.
    connect(&VTLongImportSignals::shared(), &VTLongImportSignals::changed, this,
            &VTPDFImport::showProgress);
}

VTPDFImport::Converter VTPDFImport::defaultConverter() {
    const PagedConverter paged = defaultPagedConverter();
    return [paged](const QString& path, const QString& destination, QString* assetPath, QString* error) {
        return paged(path, destination, assetPath, error, PageProgress());
    };
}

VTPDFImport::PagedConverter VTPDFImport::defaultPagedConverter() {
    // Nullopt means failure, with the reason in `error`. An empty string means the conversion
    // finished without finding text; completeConversion() raises its alert for the first case
    // alone.
    return [](const QString& path, const QString& destination, QString* assetPath, QString* error,
              const PageProgress& pages) -> std::optional<QString> {
#ifdef VANTRY_HAVE_PDFScribe
        std::string assets;
        PDFScribe::ConversionError failure;
        const auto markdown = PDFScribe::PDFToMarkdownConverter().markdownFromPDFAtPath(
            path.toStdString(), destination.toStdString(), &assets, &failure, pages);
        if (!markdown) {
            if (error) *error = QString::fromStdString(failure.message);
            return std::nullopt;
        }
        if (assetPath) *assetPath = QString::fromStdString(assets);
        return QString::fromUtf8(markdown->data(), static_cast<qsizetype>(markdown->size()));
#else
        Q_UNUSED(path);
        Q_UNUSED(destination);
        Q_UNUSED(assetPath);
        Q_UNUSED(pages);
        if (error) *error = QStringLiteral("PDF conversion is not available in this build.");
        return std::nullopt;
#endif
    };
}

// Returns a message for the user, or an empty string when no damage was found or the check could
// not be made. It reads the whole PDF a second time, which is why it is called from the pool
// thread.
QString VTPDFImport::repairNotice(const QString& path) {
    // Read as the converter's reader reads it: a table that points past the objects is
    // rebuilt by scanning the file, which the reader does without a word. Every object is
    // looked up, since a wrong entry is only found when its object is read.
    try {
        QPDF pdf;
        // This only stops the printing of warnings; they are still collected for getWarnings()
        // below.
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processFile(QFile::encodeName(path).constData());
        // The type itself is not wanted. Asking for it makes qpdf load the object, and loading is
        // what brings a bad entry to light.
        for (QPDFObjectHandle& object : pdf.getAllObjects()) (void)object.getTypeCode();
        for (const QPDFExc& warning : pdf.getWarnings()) {
            // Other kinds of warning do not mean that the file was damaged. The first one that
            // does is enough.
            if (warning.getErrorCode() != qpdf_e_damaged_pdf) continue;
            return QStringLiteral("This PDF is damaged: its table of where its parts stand had to be rebuilt "
                                  "to read it, so text or pictures that the damage hides may be missing.");
        }
    } catch (const std::exception& e) {
        // Not readable this way at all (locked, not a PDF): the conversion's own answer stands.
        DDLogInfo(QStringLiteral("PDF import: no repair check for %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    return {};
}

void VTPDFImport::setConverter(Converter converter) {
    // Wraps a converter that knows nothing of pages. It gets no progress callback, so it reports
    // no page counts and a cancel cannot interrupt it once it runs.
    m_converter = [converter = std::move(converter)](const QString& path, const QString& destination,
                                                     QString* assetPath, QString* error,
                                                     const PageProgress&) {
        return converter(path, destination, assetPath, error);
    };
}

void VTPDFImport::cancelConversion() {
    // The weak pointer is empty when no import is alive, which makes a cancel then do nothing.
    // Otherwise this only marks the import; the converter learns of it at its next progress call.
    if (const std::shared_ptr<VTLongImport> running = m_running.lock()) running->cancel();
}

void VTPDFImport::showProgress(const MarkdownDocument* document) {
    const std::shared_ptr<VTLongImport> running = m_running.lock();
    // The last test keeps a late progress signal from overwriting the final status, since
    // completeConversion() clears the flag first.
    if (!running || document != running->document() || !m_conversionInProgress) return;
    m_host.showStatusMessage(running->progressText());
}

QString VTPDFImport::pdfImportSourcePath() const {
    const QString source = m_host.originalFileLocation().isEmpty() ? m_host.origDoc() : m_host.originalFileLocation();
    return standardized(source);
}

// The folder depends on what the PDF contains, so changed contents lead to another folder and
// unchanged ones find their earlier conversion again.
QString VTPDFImport::pdfImportCacheDirectory() const {
    QString root = m_host.watcherFolder();
    if (root.isEmpty()) root = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    const QString source = pdfImportSourcePath();
    const QFileInfo info(source);
    // A size of -1 marks a missing file, for which the memo is neither consulted nor stored.
    const qint64 size = info.exists() ? info.size() : -1;
    const qint64 modifiedMs =
        info.exists() ? info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() : 0;
    // Zero stands for "not known yet" throughout this method.
    quint64 hash = 0;
    {
        std::lock_guard<std::mutex> lock(m_cacheFolderMutex);
        const CacheFolderMemo& memo = m_cacheFolderMemo;
        // Path, size and modification time must all match before the stored hash spares reading
        // the file again.
        if (size >= 0 && memo.source == source && memo.size == size && memo.modifiedMs == modifiedMs)
            hash = memo.hash;
    }
    if (hash == 0) {
        // Hashing happens outside the lock, so a long read does not hold up other threads. Two
        // threads may both hash the same file, and then each stores its result.
        hash = VTNSString::hashedContents(source);
        // A real hash of 0 would look like "not known yet" and be worked out on every call, so it
        // is moved to 1.
        if (hash == 0) hash = 1;
        if (size >= 0) {
            std::lock_guard<std::mutex> lock(m_cacheFolderMutex);
            m_cacheFolderMemo = CacheFolderMemo{source, size, modifiedMs, hash};
        }
    }
    // With the root "/c/Watchers" and the hash 12345 this is "/c/Watchers/PDF/12345".
    // removeSupersededCacheFolder() checks for exactly this shape, so the two must change
    // together.
    return QDir(root).filePath(QStringLiteral("PDF/%1").arg(hash));
}

QString VTPDFImport::convertedFilePath() const {
    return QDir(pdfImportCacheDirectory()).filePath(m_host.noteTitle() + QStringLiteral(".md"));
}

bool VTPDFImport::isPDFImportCachePath(const QString& path) const {
    if (!m_host.isPDFImportDocument() || path.isEmpty()) return false;
    const QString candidate = standardized(path);
    const QString cache = standardized(pdfImportCacheDirectory());
    if (candidate.isEmpty() || cache.isEmpty()) return false;
    // The added slash keeps a sibling out: "/c/PDF/123/x.md" starts with "/c/PDF/12" but not with
    // "/c/PDF/12/".
    return candidate == cache || candidate.startsWith(cache + QLatin1Char('/'));
}

void VTPDFImport::vt_resolveSkimNotesMode() {
    // A mode once settled is kept, so the user is not asked again at each render.
    if (m_skimNotesMode != Undecided) return;
    const QList<VTSkimNoteData> notes = VTSkimNotesSource::shared()->notesFromPDFAtPath(pdfImportSourcePath());
    if (notes.isEmpty()) {
        DDLogInfo(QStringLiteral("PDF import: no Skim notes on %1").arg(pdfImportSourcePath()));
        m_skimNotesMode = PDFOnly;
        return;
    }
    DDLogInfo(QStringLiteral("PDF import: %1 Skim notes, asking how to show them").arg(notes.size()));
    int answer = CommentsOnly;
    // May run on a render's worker, while the alert needs the main thread. Waiting for the answer
    // is also what lets the lambda write to the local variable.
    onMainThreadAndWait([&] { answer = m_host.askSkimNotesMode(); });
    // An unexpected value becomes CommentsOnly, so the mode never stays undecided after a
    // question.
    m_skimNotesMode = (answer == PDFWithComments || answer == PDFOnly) ? answer : CommentsOnly;
}

QString VTPDFImport::vt_markdownAppendingSkimNotes(const QString& text, bool append) const {
    if (!append) return text;
    const QString source = pdfImportSourcePath();
    const QList<VTSkimNoteData> notes =
        source.isEmpty() ? QList<VTSkimNoteData>{} : VTSkimNotesSource::shared()->notesFromPDFAtPath(source);
    DDLogInfo(QStringLiteral("PDF import: appending %1 Skim notes").arg(notes.size()));
    return VTSkimNotesSource::shared()->markdownByAppendingNotes(notes, text);
}

QString VTPDFImport::vt_skimNotesMarkdown() const {
    auto source = VTSkimNotesSource::shared();
    const QString markdown = source->markdownForNotes(source->notesFromPDFAtPath(pdfImportSourcePath()));
    return markdown.isEmpty() ? QString::fromLatin1(kNoNotesMarkdown) : markdown;
}

void VTPDFImport::vt_loadSkimCommentsOnly() {
    const QString folder = pdfImportCacheDirectory();
    // The folder has to exist before the file can be written into it.
    QDir().mkpath(folder);
    const QString file = convertedFilePath();
    const QString markdown = vt_skimNotesMarkdown();
    // A failed write is logged inside and does not stop the preview, because the host gets the
    // same text directly below.
    writeAtomically(file, markdown);
    if (!m_host.isWatching()) onMainThreadAndWait([&] { m_host.setupAndStartStream(); });
    // The old URL must be saved before the next line replaces it.
    m_host.setOldBaseURL(m_host.baseURL());
    m_host.setBaseURL(QUrl::fromLocalFile(file));
    m_host.setText(markdown);
    m_host.setShouldReload(true);
    // Nothing was sent to the converter, so no completion will come to clear this flag.
    m_conversionInProgress = false;
}

QString VTPDFImport::readForRender() {
    vt_resolveSkimNotesMode();
    if (m_skimNotesMode == CommentsOnly) {
        vt_loadSkimCommentsOnly();
        return m_host.text();
    }
    // Taken before the test for empty text. With the finished text in place, the reload that
    // completeConversion() queued does not start yet another conversion.
    if (std::optional<QString> converted = takeConvertedText()) m_host.setText(*converted);
    if (m_host.text().isEmpty()) {
        const QString folder = pdfImportCacheDirectory();
        QDir().mkpath(folder);
        const QString file = convertedFilePath();
        // An existing file is left alone: it may hold an earlier conversion of the same contents,
        // which is then shown at once.
        if (!QFileInfo::exists(file)) writeAtomically(file, QString::fromLatin1(kPlaceholder));
        if (!m_host.isWatching()) onMainThreadAndWait([&] { m_host.setupAndStartStream(); });
        m_host.setBaseURL(QUrl::fromLocalFile(file));
        m_host.setDocxAssetPath(QDir(folder).filePath(QStringLiteral("assets")));
        const QString existing = readUTF8(file);
        m_host.setText(existing.isEmpty() ? QString::fromLatin1(kPlaceholder) : existing);
        // Started even when the cached file had text, so what this call returns is provisional
        // until the conversion completes.
        renderPDFDocumentToURL(QUrl::fromLocalFile(file));
    } else if (m_skimNotesMode == PDFWithComments) {
        m_host.setText(vt_markdownAppendingSkimNotes(m_host.text(), true));
    }
    return m_host.text();
}

std::optional<QString> VTPDFImport::takeConvertedText() {
    std::lock_guard lock(m_convertedTextMutex);
    std::optional<QString> text;
    // The swap empties the slot under the lock, so a finished text is handed out once and a second
    // caller gets nullopt.
    text.swap(m_convertedText);
    return text;
}

void VTPDFImport::renderPDFDocumentToURL(const QUrl& url) {
    if (m_skimNotesMode == CommentsOnly) {
        vt_loadSkimCommentsOnly();
        // Off the main thread no reload is queued; the text is just left in the host.
        if (onMainThread()) m_host.queueProcessorReloadFromCompiledText();
        return;
    }
    DDLogInfo(QStringLiteral("Rendering PDF import to URL: %1").arg(url.toString()));
    m_host.setShouldReload(true);
    m_conversionInProgress = true;

    QPointer<VTPDFImport> self(this);
    QCoreApplication* app = QCoreApplication::instance();
    // Posted and not called, since this method may run on a worker. The QPointer is tested on the
    // main thread, in case the import has gone by then.
    QMetaObject::invokeMethod(app, [self] {
        if (self) self->m_host.showStatusMessage(QStringLiteral("Converting"));
    }, Qt::QueuedConnection);

    // The source path and the converter are copied into locals, so that the pool job can work
    // without touching this object.
    const QString source = pdfImportSourcePath();
    const PagedConverter converter = m_converter;
    // The window shows the pages done and offers a Cancel; quitting cancels it too.
    std::shared_ptr<VTLongImport> running =
        VTLongImport::start(m_host.importingDocument(), QStringLiteral("Converting"));
    // Only a weak reference stays here. The job's own copy keeps the import alive for as long as
    // it works.
    m_running = running;
    QThreadPool::globalInstance()->start([self, app, source, url, converter, running] {
        QString assets;
        QString error;
        // Does two jobs in one call: it reports the pages done and, by returning false after a
        // cancel, tells the converter to stop.
        const PageProgress pages = [running](int done, int total) {
            running->setProgress(done, total);
            return !running->isCancelled();
        };
        // The user may cancel while the job still waits for a pool thread; the converter is then
        // not started at all.
        const std::optional<QString> markdown =
            running->isCancelled() ? std::nullopt
                                   : converter(source, url.toLocalFile(), &assets, &error, pages);
        // Read after the converter has returned, and passed on as a value so that completion works
        // with this one answer.
        const bool cancelled = running->isCancelled();
        const QString notice = markdown && !cancelled ? repairNotice(source) : QString();
        // The document is only touched on the main thread, and only while it still exists.
        QMetaObject::invokeMethod(app, [self, url, markdown, assets, error, cancelled, notice] {
            if (self) self->completeConversion(url, markdown, assets, error, cancelled, notice);
        }, Qt::QueuedConnection);
    });
}

void VTPDFImport::completeConversion(const QUrl& url, const std::optional<QString>& markdown,
                                     const QString& assetPath, const QString& error, bool cancelled,
                                     const QString& notice) {
    // Cleared before anything is shown, so that progress still on its way is ignored.
    m_conversionInProgress = false;
    // The status line ends the conversion's progress: cleared, or the repair said.
    const auto settleStatus = [this, &notice] {
        if (notice.isEmpty()) m_host.clearStatusMessage();
        else m_host.showNotice(QString::fromLatin1(kRepairedHeadline), notice);
    };
    // A cancel that came too late to stop the converter leaves finished Markdown behind, and that
    // text is used as usual.
    if (cancelled && !markdown) {
        // What the user asked for: no alert, the page and the status bar say it.
        DDLogInfo(QStringLiteral("PDF conversion cancelled: %1").arg(pdfImportSourcePath()));
        m_host.setScrivenerCoalescedReloadRefreshing(false);
        // The cancelled text also goes into the slot below. The reload then finds text that is not
        // empty and does not start the conversion the user just stopped.
        m_host.setText(QString::fromLatin1(kCancelledMarkdown));
        {
            std::lock_guard lock(m_convertedTextMutex);
            m_convertedText = m_host.text();
        }
        m_host.showStatusMessage(QStringLiteral("PDF conversion cancelled"));
        m_host.setShouldReload(true);
        m_host.queueProcessorReloadFromCompiledText();
        Q_EMIT conversionFinished();
        return;
    }
    if (!assetPath.isEmpty()) m_host.setDocxAssetPath(assetPath);
    // Failure does not end the method: after the alert, the file at the URL may still supply
    // something to show.
    if (!markdown) {
        DDLogError(QStringLiteral("PDF conversion error: %1").arg(error));
        m_host.showWarningAlert(QStringLiteral("Could not read PDF document"),
                                error.isEmpty() ? QStringLiteral("Unknown error.") : error);
    }
    const QString path = url.toLocalFile();
    QString text = markdown.value_or(QString());
    // Covers both a failed conversion and one that gave no text.
    if (text.isEmpty() && QFileInfo::exists(path)) text = readUTF8(path);

    // The notes are added before the comparison further down, so the new text is compared in the
    // form in which it will be shown. If the write fails, the host still receives the text.
    if (m_skimNotesMode == PDFWithComments) {
        text = vt_markdownAppendingSkimNotes(text, true);
        if (!writeAtomically(path, text))
            DDLogError(QStringLiteral("PDF import: could not write Skim notes: %1").arg(path));
    }

    // Needs new, non-empty Markdown, so a failed conversion does not cost the user the earlier
    // folder.
    if (markdown && !markdown->isEmpty()) removeSupersededCacheFolder(QFileInfo(path).absolutePath());

    const QString source = pdfImportSourcePath();
    // A refresh of a page that already has text. If the new text is identical, only the timestamp
    // is updated and the page stays as it is.
    if (m_host.scrivenerCoalescedReloadRefreshing() && !m_host.text().isEmpty()) {
        m_host.setScrivenerCoalescedReloadRefreshing(false);
        settleStatus();
        if (m_host.text() == text) {
            DDLogInfo(QStringLiteral("PDF import: skipping duplicate processor reload (length: %1)").arg(text.size()));
            if (!source.isEmpty()) m_host.updateTimestampForPath(source);
            Q_EMIT conversionFinished();
            return;
        }
    } else {
        m_host.setScrivenerCoalescedReloadRefreshing(false);
        settleStatus();
    }

    m_host.setText(text);
    // The order matters: the text goes to the host and into the slot before the reload is queued,
    // because the render that follows reads both.
    if (!text.isEmpty()) {
        {
            std::lock_guard lock(m_convertedTextMutex);
            m_convertedText = text;
        }
        m_host.resetBlankPreviewAttempts();
        if (!source.isEmpty()) m_host.updateTimestampForPath(source);
        m_host.setShouldReload(true);
        m_host.queueProcessorReloadFromCompiledText();
    } else {
        DDLogError(QStringLiteral("PDF import produced no markdown for %1").arg(source));
        // No reload is queued on this path, so the spinner is stopped here before the error page
        // appears.
        m_host.stopSpinner();
        m_host.showErrorPage(
            QStringLiteral("PDF Import Failed"), QStringLiteral("Unable to extract content from PDF"),
            QStringLiteral("Vantry finished processing the PDF but no Markdown content was generated."),
            QStringLiteral("Very large or complex PDFs may time out or exceed available memory."),
            QStringLiteral("Please try:"),
            QStringLiteral("• Open the PDF in a PDF viewer and export a smaller section\n"
                           "• Split the PDF into smaller files and open one at a time\n"
                           "• Contact support with the PDF if this should work"));
    }
    // Sent on each way out of this method, including the cancelled and the duplicate one, so a
    // listener is not left waiting.
    Q_EMIT conversionFinished();
}

// A changed PDF converts into a new folder; the one it replaces goes, unless another open
// document still previews from it.
void VTPDFImport::removeSupersededCacheFolder(const QString& current) {
    const QString previous = m_lastConvertedFolder;
    // Recorded before the early returns, so each call compares against the conversion just before
    // it. The first conversion finds no previous folder and removes nothing.
    m_lastConvertedFolder = current;
    if (previous.isEmpty() || previous == current) return;
    // Only ever a numbered folder directly inside a "PDF" folder.
    const QFileInfo info(previous);
    // The removal below takes everything inside the folder, so a path of another shape is left
    // alone.
    if (info.dir().dirName() != QLatin1String("PDF")) return;
    bool numbered = false;
    // The whole name must parse as an unsigned 64-bit number, as the hash in the folder name does:
    // "12345" passes, "12345a" does not.
    info.fileName().toULongLong(&numbered);
    if (!numbered || m_host.cacheFolderInUseByAnotherDocument(previous)) return;
    // False means that something could not be deleted. That is only logged, since the new
    // conversion does not depend on the old folder.
    if (!QDir(previous).removeRecursively())
        DDLogWarn(QStringLiteral("PDF import: could not remove the earlier cache folder %1").arg(previous));
}
