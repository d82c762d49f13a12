// The EPUB and DOCX formats: the rendered preview handed to the EPUB generator and the Word
// converter with what they need from the document and the settings.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <pwd.h>
#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTPrintHeadersAndFooters.h"
#include "app/epub_docx/VTEPUBGenerator.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTEPUBDates.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportServices.h"
#include "app/processing/Metadata.h"
#include "app/preview/VTAppShell.h"
#include "app/export/MarkdownDocumentExportProfiles.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/BoundedWait.h"

namespace {

using platform::defaults;

// The shared services answer first. The raw text is parsed only when they give nothing, and a text
// without metadata yields an empty dictionary, so callers need not handle failure.
MultiMarkdown::MetadataDictionary metadataOf(MarkdownDocument& document) {
    MultiMarkdown::MetadataDictionary metadata = VTSharedExportServices().metadata(document);
    if (metadata.isEmpty())
        metadata = MultiMarkdown::extractMetaDataFromString(document.text()).value_or(MultiMarkdown::MetadataDictionary());
    return metadata;
}

// Looks a key up exactly, then without regard to case, so asking for "title" also finds "Title".
// An exact key with an empty value goes on to the second search, and a key found nowhere gives an
// empty string.
QString metadataValue(const MultiMarkdown::MetadataDictionary& metadata, const char* key) {
    const QString wanted = QLatin1String(key);
    const QString exact = metadata.value(wanted);
    if (!exact.isEmpty()) return exact;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        if (it.key().compare(wanted, Qt::CaseInsensitive) == 0) return it.value();
    return QString();
}

// Folder of the document's file: "/a/b/note.md" gives "/a/b". The result is empty when the base
// URL is not a local file, so callers have to allow for a document without a folder.
QString documentFolder(MarkdownDocument& document) {
    const QString base = document.baseURL().toLocalFile();
    return base.isEmpty() ? QString() : QFileInfo(base).path();
}

// The document's language; a document that names none is in the user's language (a book
// needs one).
QString documentLanguage(MarkdownDocument& document) { return VTExportProcessing::exportLanguageTag(document); }

// The user's full name from the password database, else the login name.
// Runs fn on the main thread and waits for it (at once when already there).
void onMainThreadAndWait(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the thread one is already on would deadlock, so there the function
    // runs directly. The same path serves when no application object exists.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // The caller is held until fn has returned, which is why fn may capture the caller's locals by
    // reference.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

// Unlike the waiting variant, this queues even when called on the main thread, so the caller
// carries on before fn runs. What fn captures must therefore outlive the caller's frame, which
// means capturing copies. Without an application object fn runs at once.
void onMainThreadLater(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return fn();
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// The progress overlay: one per window, kept while an export runs.
class ProgressOverlay : public QWidget {
  public:
    explicit ProgressOverlay(QWidget* parent) : QWidget(parent) {
        // The name has two uses: the style sheet below selects by it, and overlayFor finds the
        // existing overlay by it. Changing it in one place would lose the background or create a
        // second overlay.
        setObjectName(QStringLiteral("VTExportProgressOverlay"));
        // A QWidget subclass paints no style sheet background of its own unless this attribute is
        // set.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#VTExportProgressOverlay{background:rgba(0,0,0,150);border-radius:8px;}"
                                     "QLabel{color:white;}"));
        auto* layout = new QVBoxLayout(this);
        m_label = new QLabel(this);
        m_bar = new QProgressBar(this);
        // The bar takes whole numbers, so the 0 to 1 fraction is shown in thousandths.
        m_bar->setRange(0, 1000);
        m_bar->setTextVisible(false);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        setFixedWidth(320);
    }
    void update(const QString& status, double fraction) {
        m_label->setText(status);
        // Clamping keeps the value within the bar's range: 0.02 becomes 20, and 1.3 becomes 1000.
        m_bar->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
        // The size has to be settled before the centring below reads it. With the fixed width of
        // 320 in a parent 1000 wide, x becomes 340.
        adjustSize();
        if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
        // A child added to a window that is already visible stays hidden until shown, and raising
        // puts it above its siblings.
        show();
        raise();
    }

  private:
    QLabel* m_label;
    QProgressBar* m_bar;
};

// Finds the window's overlay or, if create is set, makes one that the window owns as its child.
// Returns null without a window, or when none exists and none is wanted, so both callers test the
// result.
ProgressOverlay* overlayFor(QWidget* window, bool create) {
    if (!window) return nullptr;
    auto* existing = window->findChild<ProgressOverlay*>(QStringLiteral("VTExportProgressOverlay"), Qt::FindDirectChildrenOnly);
    if (existing || !create) return existing;
    return new ProgressOverlay(window);
}

// Shows progress from any thread: at once on the main thread (the first report is drawn
// before going on), queued from others.
void reportProgress(MarkdownDocument* document, const QString& status, double fraction, bool drawNow = false) {
    // The report may run after the document has been destroyed, so it holds a guarded pointer and
    // does nothing once that is null.
    QPointer<MarkdownDocument> guarded(document);
    auto show = [guarded, status, fraction] {
        if (guarded) VTSharedExportServices().showExportProgress(*guarded, status, fraction);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        show();
        if (!drawNow) return;
        // A short local event loop gives the overlay 50 ms to be painted before the caller blocks
        // the thread with its next step. User input is held back so that no click or key acts in
        // the middle of an export.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        // Widgets may be touched only on the main thread, so a worker's report is queued there.
        // drawNow has no effect on this path.
        onMainThreadLater(show);
    }
}

}  // namespace

// --- Window seams ---------------------------------------------------------------------------

bool VTExportServices::hasWindowContentView(MarkdownDocument& document) { return document.windowForSheet() != nullptr; }

// The first report creates the overlay and later ones reuse it. A document without a window shows
// nothing.
void VTExportServices::showExportProgress(MarkdownDocument& document, const QString& status, double fraction) {
    if (ProgressOverlay* overlay = overlayFor(document.windowForSheet(), true)) overlay->update(status, fraction);
}

// Looks up without creating, so hiding when nothing is shown does no harm. The overlay is deleted
// once control is back in the event loop, not during this call.
void VTExportServices::hideExportProgress(MarkdownDocument& document) {
    if (ProgressOverlay* overlay = overlayFor(document.windowForSheet(), false)) overlay->deleteLater();
}

// Name of the chosen Word style, or empty for none. The pop-up of the document's own export
// commands wins if it has a selection; otherwise the shell's pop-up is asked. The entry for
// choosing a styles folder is an action and not a style, so selecting it counts as no style.
QString VTExportServices::selectedWordStyleName(MarkdownDocument& document) {
    // The DOCX save panel's own pop-up, once it has been filled.
    if (VTDocumentExportCommands* commands = VTDocumentExportCommands::existingForDocument(&document))
        if (QComboBox* own = commands->wordStyleButton(); own && own->currentIndex() >= 0)
            return own->currentData().toString() == QLatin1String(VTAppShell::kChooseWordStylesFolderAction)
                       ? QString()
                       : own->currentText();
    VTAppShell* shell = VTAppShell::shared();
    QComboBox* popUp = shell ? shell->wordStyleButton(&document) : nullptr;
    if (!popUp || popUp->currentIndex() < 0) return QString();
    if (popUp->currentData().toString() == QLatin1String(VTAppShell::kChooseWordStylesFolderAction)) return QString();
    return popUp->currentText();
}

// --- What both formats take from the document -----------------------------------------------

QString MarkdownExportController::exportTitleForDocument(MarkdownDocument& document) {
    const QString title = metadataValue(metadataOf(document), "title");
    return title.isEmpty() ? VTExportProcessing::getNoteTitle(document) : title;
}

// Wraps the preview in a complete page. Title and language are escaped because they are plain
// text, while the preview goes in as it is because it already is HTML. All three values are filled
// in by a single arg call, so a "%1" or "%2" inside the title or the preview is not replaced in
// turn.
QString MarkdownExportController::exportPageForDocument(MarkdownDocument& document, const QString& title,
                                                        const QString& previewHTML) {
    // The title is text in the page's head; the language an attribute value.
    return QStringLiteral("<!DOCTYPE html><html lang=\"%1\"><head><title>%2</title></head>\n<body>\n%3\n</body>\n</html>")
        .arg(documentLanguage(document).toHtmlEscaped(), title.toHtmlEscaped(), previewHTML);
}

QString MarkdownExportController::epubCreatorForDocument(MarkdownDocument& document) {
    // Three sources in order of preference: the document's author, the epubAuthor setting, the
    // user's full name. Each is consulted only if the one before came out empty, and the result
    // may still be empty.
    QString creator = VTExportProcessing::exportAuthorText(metadataValue(metadataOf(document), "author"));
    if (creator.isEmpty()) creator = VTExportProcessing::exportAuthorText(defaults().stringForKey(QStringLiteral("epubAuthor")));
    // Never the login name: a book without a writer's name has no creator.
    if (creator.isEmpty()) creator = VTExportProcessing::userFullName();
    return creator;
}

// Resolves the cover to an existing file. Both a missing entry and a path that leads to no file
// give nullopt, so a bad cover costs the book its cover but does not stop the export.
std::optional<QString> MarkdownExportController::epubCoverPathForDocument(MarkdownDocument& document) {
    const MultiMarkdown::MetadataDictionary metadata = metadataOf(document);
    QString path;
    // The first key with a value decides. If that path turns out to be unusable, the remaining
    // keys are not tried.
    for (const char* key : {"coverimage", "cover", "image"}) {
        path = metadataValue(metadata, key);
        if (!path.isEmpty()) break;
    }
    if (path.isEmpty()) {
        DDLogDebug(QStringLiteral("No cover image specified, EPUB will be created without cover"));
        return std::nullopt;
    }
    DDLogDebug(QStringLiteral("Found cover image path: %1").arg(path));
    // This has to come before the relative test, because "~/c.png" would count as relative and be
    // looked for below the document's folder. Only the tilde is cut off, so the slash after it
    // joins the home path to the rest.
    if (path.startsWith(u'~')) {
        path = QDir::homePath() + path.mid(1);
        DDLogDebug(QStringLiteral("Expanded cover path: %1").arg(path));
    }
    // A relative cover path is meant from the document's folder, not from the directory the
    // process runs in.
    if (QFileInfo(path).isRelative()) {
        path = QDir(documentFolder(document)).filePath(path);
        DDLogDebug(QStringLiteral("Resolved relative cover path: %1").arg(path));
    }
    // isFile also rejects a path that names a folder.
    if (!QFileInfo(path).isFile()) {
        DDLogWarn(QStringLiteral("Cover image file does not exist: %1").arg(path));
        return std::nullopt;
    }
    DDLogDebug(QStringLiteral("Cover image file exists and is accessible: %1").arg(path));
    return path;
}

// Gathers what the converter needs beyond the page itself into one map: title and author, the six
// header and footer texts, formats, track changes type and metadata. The title comes from the
// caller so that page and properties carry the same one.
QVariantMap MarkdownExportController::docxPropertiesForDocument(MarkdownDocument& document, const QString& title) {
    const MultiMarkdown::MetadataDictionary metadata = metadataOf(document);
    QVariantMap p;
    p.insert("title", title);
    p.insert("author", VTExportProcessing::exportAuthorText(metadataValue(metadata, "author")));
    const QStringList own = VTPrintHeadersAndFooters::of(document).metadataHeadersAndFooters();
    // The two arrays run in parallel, and the document's own list is read by the same index. The
    // order of all three must stay in step.
    const char* slots[] = {"topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight"};
    const char* settings[] = {"printHeaderTopLeft",    "printHeaderTopCenter",    "printHeaderTopRight",
                              "printHeaderBottomLeft", "printHeaderBottomCenter", "printHeaderBottomRight"};
    for (int i = 0; i < 6; ++i) {
        // The document's list may be shorter than six. With only "Draft" in it, topLeft becomes
        // "Draft" and the other five slots come from the settings. An empty entry also falls back
        // to the setting, so a document cannot blank a slot this way.
        const QString mine = i < own.size() ? own[i] : QString();
        p.insert(QLatin1String(slots[i]), mine.isEmpty() ? defaults().stringForKey(QLatin1String(settings[i])) : mine);
    }
    p.insert("dateFormat", defaults().stringForKey(QStringLiteral("headerFooterDateFormat")));
    p.insert("timeFormat", defaults().stringForKey(QStringLiteral("headerFooterTimeFormat")));
    p.insert("filePath", document.baseURL().toLocalFile());
    // The type is filled in only if the document processes CriticMarkup and the user wants track
    // changes converted; otherwise it is empty.
    p.insert("criticType", VTDocumentSettings::of(document).processCriticMarkup() && defaults().boolForKey(QStringLiteral("convertTrackChanges"))
                               ? criticExportTypeName()
                               : QString());
    QVariantMap meta;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) meta.insert(it.key(), it.value());
    p.insert("metadata", meta);
    const QString text = document.text();
    // With the setting on, YAML is converted first and Pandoc metadata after it; with it off, both
    // kinds are stripped from the text.
    p.insert("metadataSource", defaults().boolForKey(QStringLiteral("convertYAMLToMMD"))
                                   ? MultiMarkdown::convertPandocToMMD(MultiMarkdown::convertYAMLToMMD(text))
                                   : MultiMarkdown::stripYAMLAndPandoc(text));
    p.insert("docxAddBlankLines", defaults().boolForKey(QStringLiteral("docxAddBlankLines")));
    return p;
}

// --- EPUB -----------------------------------------------------------------------------------

bool MarkdownExportController::exportEPUBFromDocument(MarkdownDocument& document, const QUrl& url, VTError* error) {
    // A null completion selects the blocking way: the result comes back through the return value
    // and error.
    return exportEPUBFromDocumentWithCompletion(document, url, error, nullptr);
}

bool MarkdownExportController::exportEPUBFromDocumentWithCompletion(MarkdownDocument& document, const QUrl& url,
                                                                    ExportCompletion completion) {
    // This overload has no error parameter, so a caller that passes a completion learns of
    // failures through it alone.
    return exportEPUBFromDocumentWithCompletion(document, url, nullptr, std::move(completion));
}

// Works in two ways. Without a completion it blocks, and the return value is the outcome. With one
// it returns true at once after the preparation, even for a refused export, and the outcome
// arrives later on the main thread. Everything that reads the document or its preview happens
// before the generator starts.
bool MarkdownExportController::exportEPUBFromDocumentWithCompletion(MarkdownDocument& document, const QUrl& url,
                                                                    VTError* error, ExportCompletion completion) {
    VTError refusal;
    // The size test runs only once the preview has settled, and either refusal ends the export
    // before any progress is shown.
    if (!waitForSettledPreview(document, &refusal) || refusesTooLargePreview(document, QStringLiteral("EPUB"), &refusal)) {
        if (!completion) {
            if (error) *error = refusal;
            return false;
        }
        // Queued even though the refusal is already known, so the completion never runs before
        // this function has returned to its caller.
        onMainThreadLater([completion, refusal] { completion(false, refusal); });
        return true;
    }
    // Access to the target needs no grant on this system.
    DDLogDebug(QStringLiteral("EPUB Export: startAccessingSecurityScopedResource returned: 1 for URL: %1").arg(url.toString()));
    VTExportServices& services = VTSharedExportServices();
    // Decided once for the whole export, so that showing, reporting and hiding the overlay agree.
    const bool progress = services.hasWindowContentView(document);
    // Drawn right away because the reading steps below keep this thread busy.
    if (progress) reportProgress(&document, QStringLiteral("Reading the preview"), 0.02, true);

    const QString html = htmlWithDiagramsAsPictures(document, previewHTMLForExport(document));
    const QString css = exportCSSForDocument(document);
    const QString title = exportTitleForDocument(document);
    const QString page = exportPageForDocument(document, title, html);
    const QString creator = epubCreatorForDocument(document);
    const MultiMarkdown::MetadataDictionary metadata = metadataOf(document);
    // "published" stands in only when "date" is missing or empty.
    QString dateText = metadataValue(metadata, "date");
    if (dateText.isEmpty()) dateText = metadataValue(metadata, "published");
    const QString date = VTEPUBDates::epubDateFromString(dateText);
    const std::optional<QString> cover = epubCoverPathForDocument(document);

    const QString target = url.toLocalFile();
    // The generator replaces the target only once the new book is complete; an old file that
    // cannot be replaced is reported by it.

    QVariantMap options = VTEPUBGenerator::defaultOptions();
    options.insert("creator", creator);
    options.insert("title", title);
    options.insert("date", date);
    options.insert("customCSS", css);
    options.insert("downloadRemoteImages", true);
    // The original document's folder takes precedence over that of the base URL. If neither is
    // known, the option is left out below and the generator's defaults stand.
    const QString baseDir = [&] {
        const QString orig = document.origDoc();
        if (!orig.isEmpty()) return QFileInfo(orig).path();
        return documentFolder(document);
    }();
    if (!baseDir.isEmpty()) options.insert("baseDir", baseDir);
    QPointer<MarkdownDocument> guarded(&document);
    if (progress) {
        // The callback may be called from the worker thread. reportProgress then queues the
        // update, so the generator does not wait for the window.
        VTEPUBProgressCallback callback = [guarded](const QString& status, double fraction) {
            if (guarded) reportProgress(guarded.data(), status, fraction);
        };
        options.insert("progress", QVariant::fromValue(callback));
    }
    QVariantMap meta;
    meta.insert("title", title);
    meta.insert("date", date);
    meta.insert("creator", creator);
    meta.insert("language", documentLanguage(document));
    DDLogInfo(QStringLiteral("Calling EPUB generator with cover path: %1").arg(cover ? *cover : QStringLiteral("nil")));
    const std::optional<QString> coverArgument = cover;

    // Shared ending of both ways. The target is captured as a copy because the queued run comes
    // after this function has returned. The overlay goes away on success and failure alike, but
    // only a finished book is revealed.
    auto finish = [this, guarded, progress, target](bool ok) {
        if (guarded && progress) VTSharedExportServices().hideExportProgress(*guarded);
        DDLogDebug(QStringLiteral("EPUB Export: Stopped accessing security-scoped resource"));
        if (ok) runRevealStep(target);
    };
    if (!completion) {
        VTEPUBError generatorError;
        const bool ok = VTEPUBGenerator::generateEPUBFromHTML(page, meta, coverArgument, target, options, &generatorError);
        // The blocking way may itself run off the main thread, while the overlay and its removal
        // belong to the main thread. Waiting keeps the captured ok alive.
        onMainThreadAndWait([&] { finish(ok); });
        if (!ok && error) *error = generatorError;
        return ok;
    }
    (void)QtConcurrent::run([=] {
        // The worker uses copies of the page, metadata, cover, target and options, so it needs
        // nothing from the caller's frame. The document is reached only through the guarded
        // pointer.
        VTEPUBError generatorError;
        const bool ok = VTEPUBGenerator::generateEPUBFromHTML(page, meta, coverArgument, target, options, &generatorError);
        const VTError reported = generatorError;
        onMainThreadLater([=] {
            // The overlay is dismissed and the book revealed before the caller hears of the
            // result. Progress reports queued earlier from this same worker are delivered before
            // this call.
            finish(ok);
            completion(ok, reported);
        });
    });
    return true;
}

// --- DOCX -----------------------------------------------------------------------------------

QStringList MarkdownExportController::exportMermaidDiagramPNGPaths(
    const std::function<QString(const QString&)>& evaluate) {
    QStringList paths;
    // A page without diagram support answers "0". An empty or non-numeric answer also converts to
    // 0, so no pictures are attempted.
    const int count = evaluate(QStringLiteral("(Vantry.mermaid && Vantry.mermaid.exportDiagramCount) ? "
                                              "String(Vantry.mermaid.exportDiagramCount()) : '0'"))
                          .trimmed()
                          .toInt();
    if (count < 1) return paths;
    // One identifier per call keeps the files of separate exports apart, while the index separates
    // the diagrams within one export.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (int i = 0; i < count; ++i) {
        const QString ask = QStringLiteral("(Vantry.mermaid && Vantry.mermaid.exportDiagramPNGBase64) ? "
                                           "Vantry.mermaid.exportDiagramPNGBase64(%1) : ''")
                                .arg(i);
        // The page draws its pictures asynchronously; it answers "pending" until done.
        QString answer = evaluate(ask);
        QElapsedTimer waited;
        waited.start();
        // Asks again about every 50 ms for up to ten seconds. The limit applies to each diagram
        // separately, and the local loop lets the page go on drawing between questions.
        while (answer == QLatin1String("pending") && waited.elapsed() < 10000) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            answer = evaluate(ask);
        }
        // Covers both a page that could not draw the diagram and one still pending when the time
        // ran out.
        if (answer.isEmpty() || answer == QLatin1String("pending")) {
            DDLogWarn(QStringLiteral("Mermaid DOCX export: failed to rasterize diagram %1 in preview").arg(i));
            paths << QString();
            continue;
        }
        const QByteArray png = QByteArray::fromBase64(answer.toLatin1());
        if (png.isEmpty()) {
            DDLogWarn(QStringLiteral("Mermaid DOCX export: invalid PNG data for diagram %1").arg(i));
            paths << QString();
            continue;
        }
        const QString path = QDir(platform::privateTempFolder())
                                 .filePath(QStringLiteral("vantry-docx-mermaid-%1-%2.png").arg(uuid).arg(i));
        if (!writeFileAtomically(path, png, nullptr)) {
            DDLogWarn(QStringLiteral("Mermaid DOCX export: failed to write PNG for diagram %1").arg(i));
            paths << QString();
            continue;
        }
        paths << path;
    }
    return paths;
}

QStringList MarkdownExportController::exportMermaidDiagramPNGPaths(MarkdownDocument& document) {
    // Without a preview there is no page to ask, and the empty list means no pictures.
    if (!VTSharedExportServices().hasPreview(document)) return {};
    return exportMermaidDiagramPNGPaths(
        [&document](const QString& script) { return VTSharedExportServices().evaluatePageScript(document, script); });
}

// Runs the converter and blocks until it is done. Off the main thread it is called directly; on
// the main thread it moves to a worker while this thread handles events.
bool MarkdownExportController::runWordConversion(const QString& page, const QString& css, const QString& outputPath,
                                                 const QVariantMap& properties, VTError* error, const QString& baseDir,
                                                 const QString& styleFilePath) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return VTWordConverter::convertHTMLToWord(page, css, outputPath, properties, error, baseDir, styleFilePath);
    // Downloads and diagrams take their time: the main thread keeps serving the window
    // (and the diagram fallback) meanwhile, in short local loops, because the web engine
    // holds its page events (the fallback's page load among them) while one local loop runs.
    constexpr std::chrono::milliseconds kWaitSlice{250};
    bool ok = false;
    VTError conversionError;
    // The worker writes to locals of this function by reference, so the function must not return
    // before the thread has ended.
    QThread* worker = QThread::create([&] {
        ok = VTWordConverter::convertHTMLToWord(page, css, outputPath, properties, &conversionError, baseDir,
                                                styleFilePath);
    });
    // Points to the loop now running, or is null between two loops.
    QEventLoop* slice = nullptr;
    QObject guard;
    // The signal comes from the worker, but guard lives on the main thread, so the handler runs
    // there. That makes the plain slice pointer usable without a lock. Connecting without guard
    // would run the handler on the worker.
    QObject::connect(worker, &QThread::finished, &guard, [&slice] {
        if (slice) slice->quit();
    });
    worker->start();
    while (!worker->isFinished()) {
        QEventLoop loop;
        slice = &loop;
        // Ends the loop after 250 ms even if the conversion goes on, and the outer loop then
        // starts a new one.
        QTimer::singleShot(kWaitSlice, &loop, &QEventLoop::quit);
        // The thread may have ended before this loop was entered, its signal then unheard.
        if (!worker->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop object dies at the end of this pass, so the handler must no longer see its
        // address.
        slice = nullptr;
    }
    // Joining the thread makes its writes to ok and conversionError visible here, and it must come
    // before the delete.
    worker->wait();
    delete worker;
    if (!ok && error) *error = conversionError;
    return ok;
}

// Compares the running count of unanswered scripts with the one noted before the export. If the
// mark was 3 and the count is now 4, a script went unanswered and the export is refused with an
// error; equal counts let it go on.
bool MarkdownExportController::pageGaveNoAnswerSince(quint64 mark, const QString& format, VTError* error) {
    // A page that gave no answer gave no page: nothing of it is written as the document.
    if (VTExportServices::unansweredPageScripts() == mark) return false;
    // The limit is held in milliseconds and shown in seconds, so 2500 reads as 2.5.
    if (error)
        *error = VTError(QString::fromLatin1(kErrorDomain), 7,
                         QStringLiteral("The preview did not answer the export within %1 seconds (or loaded again "
                                        "meanwhile), so the %2 file was not written.")
                             .arg(QString::number(VTExportServices::pageScriptTimeout().count() / 1000.0), format));
    return true;
}

// Blocks until the file is written or has failed. The page is switched to export mode and the
// diagram pictures are registered with the converter, so from that point each way out has to call
// finish to undo both.
bool MarkdownExportController::exportDOCXFromDocument(MarkdownDocument& document, const QUrl& url, VTError* error) {
    // A page being loaded answers no script: the export waits for the page, not for answers.
    if (!waitForSettledPreview(document, error)) return false;
    if (refusesTooLargePreview(document, QStringLiteral("DOCX"), error)) return false;
    DDLogDebug(QStringLiteral("DOCX Export: startAccessingSecurityScopedResource returned: 1 for URL: %1").arg(url.toString()));
    VTExportServices& services = VTSharedExportServices();
    // Noted before the first script of this export, so that an unanswered one among those that
    // follow is noticed.
    const quint64 unanswered = VTExportServices::unansweredPageScripts();
    // The flag is set before the diagrams and the HTML are read, so the page is in export mode for
    // both.
    services.evaluatePageScript(document, QStringLiteral("window.Vantry = window.Vantry || {}; window.Vantry.isDOCXExport = true;"));
    const QStringList mermaid = exportMermaidDiagramPNGPaths(document);
    VTWordConverter::setMermaidExportImagePaths(mermaid);
    // Undoes the setup: the converter forgets the paths before the files are deleted, and the page
    // leaves export mode. Empty entries stand for failed diagrams and have no file to remove.
    auto finish = [&] {
        VTWordConverter::clearMermaidExportImagePaths();
        for (const QString& path : mermaid)
            if (!path.isEmpty()) QFile::remove(path);
        services.evaluatePageScript(document, QStringLiteral("if (window.Vantry) { window.Vantry.isDOCXExport = false; }"));
    };

    // The converter drops forms and embedded objects whole: a form's text and an object's
    // fallback text stay as blocks of their own.
    const QString html = VTExportProcessing::formsAndObjectFallbacksAsBlocks(
        VTExportProcessing::taskCheckboxesAsCharacters(previewHTMLForExport(document)));
    const QString css = exportCSSForDocument(document);
    const QString title = exportTitleForDocument(document);
    const QString page = exportPageForDocument(document, title, html);
    const QString target = url.toLocalFile();
    // Checked after the page has been read and before the converter starts, so a refusal leaves an
    // existing target untouched.
    if (pageGaveNoAnswerSince(unanswered, QStringLiteral("DOCX"), error)) {
        finish();
        return false;
    }
    // The converter replaces the target by a rename once the package is whole.

    const QString styleName = services.selectedWordStyleName(document);
    // An empty path tells the converter that no style file was chosen.
    const QString stylePath = styleName.isEmpty() ? QString() : VTAppShell::wordStylePathForName(styleName);
    const QVariantMap properties = docxPropertiesForDocument(document, title);

    const bool ok = runWordConversion(page, css, target, properties, error, documentFolder(document), stylePath);
    if (ok) runRevealStep(target);
    // Comes after the conversion because the temporary pictures have to exist while the converter
    // may read them. It runs whether or not the conversion succeeded.
    finish();
    DDLogDebug(QStringLiteral("DOCX Export: Stopped accessing security-scoped resource"));
    return ok;
}
