// The render body: gates, preparation, the source by its kind, the common read, then either the
// HTML pass-through or the Markdown stage (held blocks, includes and preprocessing, deck input,
// other editors' syntaxes, the script head, the processor), post-processing and finishing.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <condition_variable>
#include <mutex>

#include "app/document/VTDeckRenderState.h"
#include "app/document/VTDocumentComponents.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/JSStringEscaping.h"
#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentPageText.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTDocumentServices.h"
#include "platform/ui/WebSchemes.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/MarkdownHighlightDetection.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/pipeline/RenderPass.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/VTFirstChangeMarker.h"
#include "app/pipeline/VTKeptPageText.h"
#include "app/pipeline/VTOpenElementClosing.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/Callouts.h"
#include "app/processing/CriticMarkup.h"
#include "app/processing/CustomProcessors.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/Ostrel.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/BearWikiLinks.h"
#include "app/processing/Directives.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/Hashtags.h"
#include "app/processing/HighlandIAWriter.h"
#include "app/processing/PathHelpers.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "app/processing/Tables.h"
#include "app/processing/WikiLinks.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "app/pipeline/VTDeckSource.h"
#include "app/pipeline/VTDocumentSender.h"
#include "app/pipeline/VTOpenFailurePage.h"
#include "app/pipeline/VTPreprocessingStage.h"
#include "app/pipeline/VTPreviewPageForText.h"
#include "app/document/VTDocumentPaths.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTTextBundle.h"

// The highlight modes (word repetition, proofing) the document's last page was rendered with:
// a render that only turns one of them on or off shows the same text in another form.
class VTRenderedHighlightModes : public VTDocumentComponent {
  public:
    // The document argument is not kept: obtainComponent needs this constructor to build the
    // component, and the modes last rendered are all it holds.
    explicit VTRenderedHighlightModes(MarkdownDocument&) {}
    static VTRenderedHighlightModes& of(const MarkdownDocument& document) {
        return obtainComponent<VTRenderedHighlightModes>(document);
    }
    // Keeps this render's modes; true when a page was rendered before with other ones.
    bool switchTo(bool highlightRepeats, bool proofing) {
        // Bit 0 stands for word repetition and bit 1 for proofing, so both on gives 3 and neither
        // gives 0. The start value -1 lies outside that range, which lets the first render through
        // without counting as a switch. Going from 1 to 3 answers true; rendering 3 again answers
        // false.
        const int modes = (highlightRepeats ? 1 : 0) | (proofing ? 2 : 0);
        const bool switched = m_modes >= 0 && m_modes != modes;
        m_modes = modes;
        return switched;
    }

  private:
    // Must stay negative until the first render, since switchTo reads any value from 0 up as modes
    // already shown.
    int m_modes = -1;  // none rendered yet
};

// The file the document's last page was rendered from: a window that goes on to another file
// (the next one in its folder, a link followed, Back) shows that file, not a change of the last.
class VTRenderedFile : public VTDocumentComponent {
  public:
    explicit VTRenderedFile(MarkdownDocument&) {}
    static VTRenderedFile& of(const MarkdownDocument& document) { return obtainComponent<VTRenderedFile>(document); }
    // Keeps this render's file; true when a page was rendered before from another one.
    bool switchTo(const QUrl& file) {
        // The flag is needed beside the URL because an empty URL can itself be what was rendered
        // last; comparing with an empty m_file alone would report the very first render as a
        // switch.
        const bool switched = m_rendered && m_file != file;
        m_file = file;
        m_rendered = true;
        return switched;
    }

  private:
    QUrl m_file;
    bool m_rendered = false;
};

namespace {

// A text only becomes a deck when a deck setting names it so: in its metadata or in the
// setting lines the deck reads at its top.
bool canBeDeck(const QString& text, const std::optional<MultiMarkdown::MetadataDictionary>& metadata) {
    // A single matching metadata key is enough, and keys are compared in lower case. A document
    // whose metadata names no deck setting still gets its first line looked at below.
    if (metadata)
        for (auto it = metadata->cbegin(); it != metadata->cend(); ++it)
            if (VTDeckSource::isDeckSettingKey(it.key().toLower())) return true;
    // Blanks before the key are skipped but a newline is not, so a text that starts with an empty
    // line has no setting line here. An empty or all-blank text finds no colon and answers false.
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace() && text.at(start) != u'\n') ++start;
    const qsizetype colon = text.indexOf(u':', start);
    const qsizetype lineEnd = text.indexOf(u'\n', start);
    // The colon has to stand on the first line. With "Size : big" the colon is at 5, before the
    // line end, and the key asked about is "size" after trimming and lowering. In "Hello" followed
    // by "a: b" on the next line, the colon lies past the line end and the answer is false.
    if (colon < 0 || (lineEnd >= 0 && colon > lineEnd)) return false;
    return VTDeckSource::isDeckSettingKey(QStringView(text).sliced(start, colon - start).trimmed().toString().toLower());
}

}  // namespace


using platform::Regex;

namespace {

// Asks about the operation current at the moment of the call, so long work has to ask again; the
// render does so at its gates, before a second read and just before the processor.
bool cancelled() {
    return VTProcessorOperation::isCurrentProcessorOperationCancelled();
}

}  // namespace

// The pass keeps a reference to the document, not ownership. Work it hands to the main thread
// therefore goes through a QPointer, since it may run after the document is gone.
VTRenderPass::VTRenderPass(MarkdownDocument& document)
    : m_doc(document),
      m_services(VTRenderServices::current()),
      m_defaults(platform::UserDefaults::standardUserDefaults()) {}

bool VTRenderPass::setting(const char* key) const {
    return m_defaults.boolForKey(QLatin1String(key));
}

// Runs the work on the main thread and waits until it has had its turn. False means the wait was
// given up because the document is closing, so the caller can't count on anything the work was to
// produce.
bool VTRenderPass::waitOnMainThread(const std::function<void()>& work) {
    // On the main thread the work has to run inline: queueing it and then waiting here would block
    // the very thread that is to run it.
    if (platform::isMainThread()) {
        work();
        return true;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared by the waiter and the queued block, because a waiter that gives up returns while the
    // block is still in the queue. State on this stack would then be gone when the block locks the
    // mutex.
    auto state = std::make_shared<State>();
    QPointer<MarkdownDocument> doc(&m_doc);
    platform::dispatchMainAsync([state, doc, work] {
        // The work runs before the mutex is taken, so the waiter can go on waking to look at the
        // closing flag while it runs. Finished is set even when the work was skipped, otherwise
        // the waiter would have to find out by itself.
        if (doc && !doc->flags().isDeallocating()) work();
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // The 50 millisecond slices let the wait notice a closing document. A main thread that is
    // itself busy closing it may not get to the queued block, and an unbounded wait would then
    // hold up both. The predicate covers wake-ups that come without the block having finished.
    while (!state->done.wait_for(lock, std::chrono::milliseconds(50),
                                 [&] { return state->finished; })) {
        if (m_doc.flags().isDeallocating()) {
            DDLogWarn(QStringLiteral("Render stopped waiting for the main thread: the document closed"));
            return false;
        }
    }
    return true;
}

// On the main thread the work runs before this returns; from a render thread it is only queued,
// and the render goes on without it. Callers therefore capture values and not references to their
// locals, and no later step may count on the work being done. The document is checked when the
// work runs, not when it is queued.
void VTRenderPass::onMainThread(std::function<void(MarkdownDocument&)> work) {
    QPointer<MarkdownDocument> doc(&m_doc);
    auto run = [doc, work] {
        if (doc && !doc->flags().isDeallocating()) work(*doc);
    };
    if (platform::isMainThread())
        run();
    else
        platform::dispatchMainAsync(run);
}

// Hands the work to the operation running this render, to be done after its report. False means
// there is no current operation and nothing was kept, so the caller has to arrange the work some
// other way, as finish does with onMainThread.
bool VTRenderPass::afterReport(std::function<void(MarkdownDocument&)> work) {
    VTProcessorOperation* operation = VTProcessorOperation::current();
    if (!operation) return false;
    QPointer<MarkdownDocument> doc(&m_doc);
    operation->afterReport([doc, work] {
        if (doc && !doc->flags().isDeallocating()) work(*doc);
    });
    return true;
}

void VTRenderPass::setRecordIncludes(bool on) {
    // The files this render's task checkboxes may write: the source and what it includes.
    VTTaskCheckboxWriteBack::forDocument(m_doc)->taskCheckboxSetRecordIncludes(on);
}

// The steps depend on this order: preparation sets the path, extension and environment that the
// reads use, and the list of writable paths starts anew before any step can record an include. A
// step that answers false ends the render. An HTML document goes to the Markdown stage when
// processHTMLFiles is on, which is why finish still asks isHTML.
void VTRenderPass::run() {
    if (!gates()) return;
    VTTaskCheckboxWriteBack::forDocument(m_doc)->taskCheckboxBeginWritablePathsForRender();
    prepare();
    if (!sourceByKind()) return;
    if (!commonRead()) return;
    if (m_doc.isHTML() && !setting("processHTMLFiles"))
        htmlDocument();
    else
        markdownStage();
}

// ---- A. Gates ----

bool VTRenderPass::gates() {
    DDLogInfo(QStringLiteral("Processing document [%1]")
                  .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
    const QString origin = m_doc.originalFileLocation();
    // Markdown generated from a FerventMind document may have a base URL with nothing on disk
    // behind it. It passes as long as the file it came from exists; an empty base URL is refused
    // in either case.
    const bool generatedFerventMind = VTSourceReading::vt_usesGeneratedFerventMindMarkdown(m_doc) &&
                                      !origin.isEmpty() && QFileInfo::exists(origin);
    const QUrl base = m_doc.baseURL();
    if (base.isEmpty() || (!QFileInfo::exists(VTPath::pathOfURL(base)) && !generatedFerventMind)) {
        DDLogError(QStringLiteral("ERROR No document %1").arg(base.toString()));
        // The render stops here, so the updating flag and the spinner have to be cleared by this
        // block; finish, which comes at the end of a full render, is never reached.
        onMainThread([](MarkdownDocument& doc) {
            VTDocumentCommands::showFailedToOpenFilePage(doc);
            doc.setDocumentIsUpdating(false);
            doc.stopSpinner();
        });
        return false;
    }
    if (!m_doc.flags().shouldReload()) {
        DDLogDebug(QStringLiteral("[LinkNav] readAndProcessMarkdown: shouldReload=NO, exiting "
                                  "(baseURL=%1 textLen=%2)")
                       .arg(VTPath::pathOfURL(base))
                       .arg(m_doc.text().size()));
        DDLogInfo(QStringLiteral("readAndProcessMarkdown: shouldReload is NO, returning early"));
        if (m_doc.highlightRepeats()) VTDocumentSettings::of(m_doc).setHighlightRepeats(false);
        onMainThread([](MarkdownDocument& doc) {
            doc.setDocumentIsUpdating(false);
            doc.stopSpinner();
        });
        return false;
    }
    if (cancelled()) {
        DDLogDebug(QStringLiteral("readAndProcessMarkdown: cancelled before processing"));
        return false;
    }
    return true;
}

// ---- B. Preparation ----

void VTRenderPass::prepare() {
    m_doc.rerollLoadVersion();
    // Unless the user lets remote pictures be kept, what the previews' engine keeps of them is
    // out of date from now on: the page of this render fetches them from their servers again.
    if (!setting("cacheRemoteImages")) platform::WebView::markWebResourcesStale();
    m_doc.m_state->m_strippedString.clear();
    if (setting("permissionGranted") && !VTFileAccess::isAccessible(QStringLiteral("/")))
        m_doc.openAccessFor(QStringLiteral("/"));
    // Emptied for each render, so that include counts from the last one don't add to this one's.
    VTIncludeState::of(m_doc).setFileLoadCount({});
    if (!m_doc.watch().fileWatchForcedReload()) m_doc.watch().fileIsChanged(m_doc.originalFileLocation());
    m_doc.flags().setStatsNeedUpdate(true);
    // Refreshed before the kind is read below and again in commonRead, which picks the Duver
    // renderer by it. Such a document is never treated as a folder, whatever was noted when it was
    // opened.
    m_doc.updateDuverDocumentFlag();
    if (m_doc.kind().isDuverDocument) {
        m_doc.kind().isFolder = false;
        m_doc.setOrigDocIsFolder(false);
    }

    const QUrl base = m_doc.baseURL();
    const QString basePath = VTPath::pathOfURL(base);
    // These kinds can be folders on disk, or have text that comes from somewhere other than a
    // plain read, yet each is shown as one document. They are tested before origDocIsFolder so
    // that a package directory isn't taken for a folder of files.
    if (base.isEmpty() || m_doc.isScrivenerDocument() || m_doc.kind().isDuverDocument ||
        m_doc.kind().isTextPack || m_doc.isRTFDocument() || m_doc.isPDFImportDocument() ||
        VTTextBundle::of(m_doc).vt_isPackageTextBundle())
        m_doc.kind().isFolder = false;
    else if (m_doc.origDocIsFolder())
        m_doc.kind().isFolder = QFileInfo(basePath).isDir();
    else
        // A document opened as a file stays one: a folder put at its path (the file deleted
        // and a folder made in its place) is not watched as a folder, and no file made inside
        // it is shown as the document. The read refuses the folder and the failure page waits
        // for a file to come back at the path.
        m_doc.kind().isFolder = false;

    QString source;
    const QString fake = m_doc.fakeBaseURL();
    // A PDF import is shown as Markdown, so its extension is fixed to md and doesn't follow the
    // file's own. The other two cases take the extension from the path they choose.
    if (m_doc.isPDFImportDocument() && !base.isEmpty()) {
        source = VTPath::deletingLastPathComponent(basePath);
        m_extension = QStringLiteral("md");
    } else if (!fake.isEmpty()) {
        source = (QFileInfo(fake).isDir() && !basePath.isEmpty()) ? basePath : fake;
        m_extension = VTPath::pathExtension(source);
    } else {
        source = m_doc.origDoc();
        m_extension = VTPath::pathExtension(source);
    }
    m_originFolder = VTNSString::dirForPath(source);
    // A file without an extension, such as README, is treated as Markdown. The fallback comes
    // before the environment is made, which is given the extension.
    if (m_extension.isEmpty()) m_extension = QStringLiteral("md");

    m_documentPath = fake.isEmpty() ? m_doc.originalFileLocation() : fake;
    m_doc.setNoteTitle(m_doc.getNoteTitle());
    // Replaces the whole environment, so values from the last render are dropped. It has to come
    // after the path, extension and folder are settled and before the later steps add their own
    // values to it.
    m_doc.renderTexts().setEnv(VTCreateProcessingEnvironment(m_doc, m_documentPath, m_extension, m_originFolder));
}

// ---- D. Common read ----

bool VTRenderPass::commonRead() {
    {
        // A FerventMind document is measured by its text in UTF-8 bytes, not characters: "é"
        // counts as 2. Other documents take the size of the file, and a path with no file gives 0.
        const QFileInfo info(m_documentPath);
        qint64 size = 0;
        if (m_doc.kind().isFerventMindDocument)
            size = m_doc.text().toUtf8().size();
        else if (info.exists())
            size = info.size();  // 64-bit: a file past 4 GiB is never taken for a small one
        m_doc.renderTexts().setFileSize(size);
    }
    // Documents of these kinds keep the text they already hold. Reading the file at the base URL
    // here would put its raw content in place of that text, so a new kind whose text is made by
    // conversion belongs in this list.
    const bool keepsText = m_doc.kind().isVPDocument || m_doc.kind().isMEDocument || m_doc.kind().isSkimDocument ||
                           m_doc.kind().isiThoughtsDocument || m_doc.kind().isFerventMindDocument ||
                           m_doc.kind().isDOCXDocument || m_doc.kind().isEPUBDocument ||
                           m_doc.isRTFDocument() ||
                           m_doc.isPDFImportDocument();
    if (!keepsText) {
        if (m_doc.kind().isDuverDocument) {
            m_services.renderDuverDocument(m_doc);
        } else if (m_doc.isScrivenerDocument() && !m_doc.text().isEmpty()) {
            DDLogInfo(QStringLiteral("Scrivener document: using existing text, skipping file read"));
        } else {
            // Stamped before the read: a save between the stamp and the read only renders again.
            m_doc.watch().recordRenderReadStamp(VTPath::pathOfURL(m_doc.baseURL()),
                                        m_doc.watchReloadGeneration());
            if (!VTSourceReading::tryOpenFile(m_doc)) {
                DDLogWarn(QStringLiteral("Error opening, trying again"));
                // A failure with a known reason is reported at once, since a second try would meet
                // the same one. With no such reason the render waits a second and tries once more,
                // unless it was cancelled during the wait.
                const bool plainFailure =
                    VTDocumentPageText::openFailureOf(m_documentPath) != VTDocumentPageText::OpenFailure::None;
                if (!plainFailure) VTPipelineSourceServices::current().pause(std::chrono::seconds(1));
                if (plainFailure || cancelled() || !VTSourceReading::tryOpenFile(m_doc)) {
                    DDLogError(
                        QStringLiteral("ERROR text is nil for %1").arg(m_doc.baseURL().toString()));
                    // Takes back the stamp set before the read: no text was read, so no state of
                    // the file may count as already rendered.
                    m_doc.watch().recordRenderReadStamp(QString(), 0);
                    const QString path = m_documentPath;
                    onMainThread([path](MarkdownDocument& d) { VTOpenFailurePage::showOpenFailurePage(d, path); });
                    return false;
                }
            }
        }
        if (m_doc.text().isEmpty()) m_doc.flags().setFirstLoad(true);
        if (m_doc.kind().isPlayground) {
            const QString folder = VTPath::deletingLastPathComponent(VTPath::pathOfURL(m_doc.baseURL()));
            const QString sources = VTPath::appendingPathComponent(folder, QStringLiteral("Sources"));
            const QString resources =
                VTPath::appendingPathComponent(folder, QStringLiteral("Resources"));
            // Sources wins when both folders exist. With neither, the empty string goes to the
            // conversion as the resource folder.
            const QString resourceFolder = QFileInfo(sources).isDir()     ? sources
                                           : QFileInfo(resources).isDir() ? resources
                                                                          : QString();
            m_doc.setText(MultiMarkdown::playgroundToMarkdown(m_doc.text(), resourceFolder));
        }
    }
    const QString processor =
        m_doc.renderTexts().perDocumentProcessors().value(QStringLiteral("processor")).toString();
    // Only the words true and false switch the custom processor here. Any other value leaves the
    // switch alone; markdownSteps takes it as a processor name, custom excepted.
    if (!processor.isEmpty()) {
        if (processor == QLatin1String("true")) VTDocumentSettings::of(m_doc).setUseCustomProcessor(true);
        if (processor == QLatin1String("false")) VTDocumentSettings::of(m_doc).setUseCustomProcessor(false);
    }
    if (m_doc.isFolder())
        onMainThread([services = m_services](MarkdownDocument& doc) {
            services.showHTMLFilesOnlyItem(doc);
        });

    // Taken before this render can replace the old text, since both stages compare with it to find
    // out whether anything changed. A null value means there is nothing to compare with and rules
    // out the early exit.
    m_previousText = m_doc.renderTexts().oldText();
    m_savedScrivenerGeneration = VTScrivenerPreviewState::of(m_doc).scrivenerPreviewProcessGeneration();
    // Saved so that finish can tell whether another reload came in while this render was working.
    m_savedWatchGeneration = m_doc.watchReloadGeneration();
    VTScrivenerPreviewState::of(m_doc).setScrivenerProcessorGenerationForPendingFinish(m_savedScrivenerGeneration);
    const QString current = m_doc.text();
    // Null is stored for every document that isn't a compiled import, so compiled text from an
    // earlier state can't linger as the side to compare with.
    VTScrivenerPreviewState::of(m_doc).setScrivenerCompiledMarkdownForDiff(
        VTDocumentSender::of(m_doc).isCompiledImportDocument() && !current.isEmpty() ? current : QString());
    return true;
}

// ---- H. HTML documents ----

void VTRenderPass::htmlDocument() {
    // Recording is on just around the include pass, so that the files it meets join the source as
    // ones a task checkbox may write. The pass's return value is dropped; the page is taken from
    // the document's text afterwards.
    setRecordIncludes(true);
    {
        VTDocumentIncludes includes(m_doc, m_doc.includeSourceFacts(), m_doc.includeServices());
        (void)includes.insertIncludedFiles(m_doc.text(), QUrl(), false);
    }
    setRecordIncludes(false);
    const QString source = m_doc.text();
    {
        // HTML and source text change under one lock, so that a reader holding it never sees the
        // page of one render beside the source of another.
        std::lock_guard<QRecursiveMutex> guard(m_doc.documentLock());
        m_doc.renderTexts().setHtml(source);
        m_doc.renderTexts().setSourceText(source);
    }
    // A Scrivener document that is to reload gets its page even when the text is the same, and its
    // old text is left as it was. For other documents an equal text ends the render here, apart
    // from the very first load.
    const bool unchangedExitAllowed = !m_doc.isScrivenerDocument() || !m_doc.flags().shouldReload();
    if (!m_previousText.isNull() && source == m_previousText && !m_doc.veryFirstLoad() &&
        unchangedExitAllowed) {
        DDLogInfo(QStringLiteral("No changes found after processing, exiting"));
        // The early exit doesn't reach finish, which normally re-arms the watch, so monitoring has
        // to be started here or later saves would go unnoticed.
        onMainThread([](MarkdownDocument& doc) { doc.watch().startMonitoringFile(); });
        m_doc.setDocumentIsUpdating(false);
        return;
    }
    if (unchangedExitAllowed) m_doc.renderTexts().setOldText(source);
}

// ---- M. Markdown stage ----

void VTRenderPass::markdownStage() {
    // Whatever ends the stage, the document keeps its own source, not the deck's input.
    struct RestoreSource {
        VTRenderPass& pass;
        // Runs on every way out, early returns and exceptions included. The deck parse is
        // collected first, so no parse outlives the stage. The saved text was taken after the
        // scrippets were held, so their placeholders are turned back before it becomes the
        // document's text. Without a deck it is null and the text stays as the steps left it.
        ~RestoreSource() {
            pass.takeDeckSource();
            if (!pass.m_preDeckText.isNull())
                pass.m_doc.setText(
                    VTHeldBlocks::of(pass.m_doc).replaceHeldScrippets(pass.m_preDeckText));
        }
    } restore{*this};
    if (!markdownSteps()) return;
    processAndPostProcess();
    finish();
}

bool VTRenderPass::markdownSteps() {
    MarkdownDocument& doc = m_doc;
    // 1, 2, 3, 4.
    const std::optional<QString> format = VTNSString::vt_streamingPreviewFormatValue(doc.text());
    m_previewFormat = format ? format->toLower() : QStringLiteral("");
    // The first render has no applied format and so never counts as a change. A format dropped
    // from the text does count: it reads as empty and differs from the one applied last.
    m_formatChanged = doc.m_state->m_hasAppliedPreviewFormat &&
                      m_previewFormat != (doc.m_state->m_appliedPreviewFormat.isNull()
                                              ? QStringLiteral("")
                                              : doc.m_state->m_appliedPreviewFormat);
    const QString extension = m_extension.toLower();
    // Turned into a Markdown table before anything else, so the steps below see ordinary Markdown
    // and not comma or tab separated lines.
    if (extension == QLatin1String("csv") || extension == QLatin1String("tsv"))
        doc.setText(VTNSString::markdownTableWithCaption(doc.text()));
    DDLogInfo(QStringLiteral("Checking for includes"));
    // Scrippets are set aside before the Highland conversion and the includes, which would
    // otherwise work on the screenplay text inside them.
    doc.setText(VTHeldBlocks::of(doc).holdScrippets(doc.text()));
    if (doc.kind().isHighlandDocument && !doc.isFountainDocument())
        doc.setText(VTNSString::convertHighlandMarkdown(doc.text()));

    // 5.
    setRecordIncludes(true);
    // Works on the document's own text and metadata, so both have to be read again from the
    // document afterwards. Recording is on around it for the same reason as in htmlDocument.
    VTPreprocessingStage::expandIncludesThenPreprocessTextAndMetadata(doc);
    setRecordIncludes(false);

    // 6, 7.
    VTDeckRenderState& deckState = VTDeckRenderState::of(doc);
    // Keeps the deck and page now on screen before the new parse replaces the deck source. It acts
    // only when none is kept yet, so several renders in a row that wait for a reload keep the
    // first pair and not each other's.
    if (deckState.deckActive() && !deckState.deckAllowPendingReload() && !deckState.deckOnScreenSource() &&
        deckState.deckSource()) {
        deckState.setDeckOnScreenSource(deckState.deckSource());
        deckState.setDeckOnScreenHTML(doc.renderTexts().html());
    }
    if (deckState.vt_deckModeShouldProcess()) {
        std::shared_ptr<VTDeckSource> deck =
            m_services.deckSourceFromMarkdown(doc.text(), doc.renderTexts().metadata());
        deckState.setDeckSource(deck);
        // With a deck the processor works on the deck's input, and the document's own text is put
        // aside for the change check and for restoring. A null deck leaves the text as it is, and
        // a null m_preDeckText is how the later steps know that.
        if (deck) {
            m_preDeckText = doc.text();
            doc.setText(deck->processorInput());
        }
    } else if (canBeDeck(doc.text(), doc.renderTexts().metadata())) {
        // Only the deck's own commands read the parse of a document shown as a page: it reads
        // the whole text, so it runs beside the render on copies of the text and metadata.
        m_pendingDeck = std::async(std::launch::async,
                                   [parse = m_services.deckSourceFromMarkdown, text = doc.text(),
                                    metadata = doc.renderTexts().metadata()] { return parse(text, metadata); });
    } else {
        // Nothing in it names a deck: entering deck mode parses it then.
        deckState.setDeckSource(nullptr);
    }

    // 8 to 12.
    QString text = VTNSString::normalizeTOCMarkers(MultiMarkdown::stripMetadataHTMLComments(doc.text()));
    // Kept before the comments, code and math are replaced by placeholders, so this copy holds
    // them in full.
    m_taskMarkdown = text;
    text = VTHeldBlocks::of(doc).holdHTMLComments(text);
    m_processorName = m_defaults.stringForKey(QStringLiteral("defaultProcessor"));
    const QString chosen = doc.renderTexts().perDocumentProcessors().value(QStringLiteral("processor")).toString();
    const QString chosenLower = chosen.toLower();
    // The words true, false and custom say whether to use the custom processor and name none, so
    // the default name stays. Any other value, in the case it was written, becomes the processor
    // and is marked as the document's own choice.
    if (!chosen.isEmpty() && chosenLower != QLatin1String("true") &&
        chosenLower != QLatin1String("false") && chosenLower != QLatin1String("custom")) {
        m_processorName = chosen;
        m_processorChosenByDocument = true;
    }
    VTHeldBlocks& held = VTHeldBlocks::of(doc);
    // Fenced code is held first, so that dollar signs inside a code block are already out of the
    // way when math is looked for. Both are held before the link and highlight conversions below,
    // which would otherwise rewrite code and formulas.
    text = held.holdMathBlocks(held.holdFencedCodeBlocks(text));

    // 13 to 17.
    if (doc.kind().isBearNote) text = VTNSString::stringByConvertingBearWikiLinks(text);
    // When Ostrel converts wiki links itself, converting them here too would take the syntax away
    // before it sees it. That holds only if Ostrel really runs: the document named it, or it is
    // the default and no custom processor is in use.
    const bool ostrelConvertsWikiLinks =
        VTIsOstrelProcessorName(m_processorName) &&
        (m_processorChosenByDocument || !VTDocumentSettings::of(doc).useCustomProcessor()) && setting("ostrelOptWikiLinks");
    const bool wikiLinks = setting("convertWikiLinks") && !doc.isFountainDocument();
    if (wikiLinks && !ostrelConvertsWikiLinks) {
        QString ext = m_defaults.stringForKey(QStringLiteral("wikiLinkDefaultExtension"));
        // Only a setting that was never made falls back to md; one set to an empty string stays
        // empty. One leading dot is dropped and the rest lowered, so ".MD" becomes "md".
        if (ext.isNull()) ext = QStringLiteral("md");
        if (ext.startsWith(u'.')) ext.remove(0, 1);
        text = VTNSString::stringByConvertingWikiLinksToLocalLinksWithDefaultExtension(
            text, ext.toLower(),
            VTPath::standardizingPath(VTPath::deletingLastPathComponent(VTPath::pathOfURL(doc.baseURL()))));
    }
    if (wikiLinks)
        onMainThread([](MarkdownDocument& d) { MarkdownDocument::services()->updateBacklinksData(d); });
    if (setting("convertAdditionalSyntax"))
        text = MarkdownHighlightDetection::stringByReplacingHighlightsWithHTML(text);

    // 18, 19.
    m_deckSwitched = deckState.vt_deckModeShouldProcess() != deckState.deckRendered();
    m_forced = doc.watch().fileWatchForcedReload() || doc.tessaryOverrideForcedReload() ||
               doc.includedFileChanged() || m_formatChanged || m_deckSwitched ||
               (VTDocumentSender::of(doc).isCompiledImportDocument() && doc.flags().shouldReload());
    doc.setText(text);
    // With a deck, the text at hand is the input made for the processor, so the comparison uses
    // the document's own text from before it.
    const QString comparison = m_preDeckText.isNull() ? text : m_preDeckText;
    // Equal text isn't enough: held blocks are only placeholders in it, so an edit inside a code
    // block could leave it the same. The render stops only if the held blocks match the baseline
    // too, nothing forces it and this isn't the very first load.
    if (!m_previousText.isNull() && comparison == m_previousText && !m_forced &&
        !doc.veryFirstLoad() && VTHeldBlocks::of(doc).heldSameAsBaseline()) {
        DDLogDebug(QStringLiteral("[LinkNav] readAndProcessMarkdown: no text changes after "
                                  "processing, exiting (baseURL=%1 prevLen=%2 veryFirstLoad=%3 "
                                  "skipChangeCheck=%4)")
                       .arg(VTPath::pathOfURL(doc.baseURL()))
                       .arg(m_previousText.size())
                       .arg(doc.veryFirstLoad() ? 1 : 0)
                       .arg(m_forced ? 1 : 0));
        DDLogInfo(QStringLiteral("No changes found after processing, exiting"));
        onMainThread([](MarkdownDocument& d) { d.watch().startMonitoringFile(); });
        doc.setDocumentIsUpdating(false);
        setRecordIncludes(false);
        return false;
    }

    // 20, 21.
    doc.m_state->m_appliedPreviewFormat = m_previewFormat;
    doc.m_state->m_hasAppliedPreviewFormat = true;
    if (m_forced) {
        const QString reason = m_formatChanged                  ? QStringLiteral("format change")
                               : doc.watch().fileWatchForcedReload()    ? QStringLiteral("filesystem")
                               : doc.isPDFImportDocument()      ? QStringLiteral("PDF")
                               : doc.isRTFDocument()            ? QStringLiteral("RTF")
                                                                : QStringLiteral("Scrivener");
        DDLogInfo(QStringLiteral("Forcing preview update (%1)").arg(reason));
    }

    // 22, 23.
    if (setting("convertUnderscoreSyntax"))
        text = MarkdownHighlightDetection::stringByReplacingUnderlinesWithHTML(text);
    // This and the slash comment step work on the local text, which is then put into the document.
    // The Leanpub step reads and writes the document's text, so it must come after that, and from
    // there on the local copy is out of date.
    if (setting("convertPlusPageBreaks")) text = VTNSString::stringByConvertingPlusPageBreaks(text);
    if (setting("convertSlashComments")) text = VTNSString::stringByConvertingSlashComments(text);
    doc.setText(text);
    if (setting("bookTxtIsLeanpub")) leanpubConversions();

    // 24.
    m_scriptHead = VTPreviewPages::VTPreviewPageScriptHead(doc, doc.text());
    m_extractedScripts = VTHeldBlocks::extractScripts(doc.text());
    // Scripts and styles are split from the text here; what is left, under cleanText, is what the
    // processor gets further down.
    const QString style = m_extractedScripts.value(QStringLiteral("style")).toString();
    if (!style.isEmpty()) {
        DDLogDebug(QStringLiteral("[PreviewStyle] Embedded style detected"));
        const QString lower = style.toLower();
        onMainThread(
            [lower](MarkdownDocument& d) { VTPreviewStyleState::of(d).setEmbeddedStyle(lower); });
    }

    // 25, 26, 27.
    QStringList quoted;
    // Each path is put in quotes, so a comma inside a name doesn't read as a separator: the files
    // a.md and b,c.md give "a.md","b,c.md". With no includes the value is empty.
    for (const QString& file : doc.includedFiles()) quoted.append(u'"' + file + u'"');
    doc.renderTexts().setEnvValue(QStringLiteral("VANTRY_INCLUDES"), quoted.join(u','));
    m_title = doc.renderTexts().metaValue(QStringLiteral("title"), doc.noteTitle());
    if (doc.isFountainDocument()) {
        const QString fountainCSS = m_services.resolvedFountainStylesheetPath(doc);
        // Set at once, not on the main thread, because processAndPostProcess asks for the style
        // path later in this same render. Only the button and the switch in the page already on
        // screen are queued.
        VTPreviewStyleState::of(doc).setCssPath(fountainCSS);
        onMainThread([services = m_services, fountainCSS](MarkdownDocument& d) {
            services.setPreviewStyleButtonHidden(d, true);
            d.runJavascript(QStringLiteral("Vantry.theme.setStyle(%1);")
                                .arg(VTNSString::jsonStringLiteral(platform::servedPathOfFile(fountainCSS))));
        });
        doc.renderTexts().setEnvValue(QStringLiteral("FOUNTAIN"), QStringLiteral("TRUE"));
    }

    // 28.
    const QString current = doc.text();
    const bool critic = CriticMarkupDetection::containsCriticMarkupSyntax(current);
    const bool toolbarWorthy = CriticMarkupDetection::containsCriticToolbarWorthySyntax(current);
    // When CriticMarkup is set to load regardless, the document's switch is left alone. Otherwise
    // found syntax turns it on, and so does a comment in braces while slash comments are
    // converted. It is turned off only if detection is on and nothing was found; with detection
    // off an earlier choice stays.
    if (!setting("shouldLoadCritic")) {
        static const Regex slashComment(QStringLiteral("(?s:\\{>>.*?<<\\})"));
        if ((setting("shouldDetectCritic") && critic) ||
            (setting("convertSlashComments") && slashComment.firstMatch(current)))
            VTDocumentSettings::of(doc).setProcessCriticMarkup(true);
        else if (setting("shouldDetectCritic"))
            VTDocumentSettings::of(doc).setProcessCriticMarkup(false);
    }
    // Worked out after the switch above, since the toolbar needs both syntax worth showing it for
    // and processing turned on.
    doc.m_state->m_shouldShowCriticToolbar = toolbarWorthy && VTDocumentSettings::of(doc).processCriticMarkup();
    doc.renderTexts().setEnvValue(QStringLiteral("CRITIC"),
                    VTDocumentSettings::of(doc).processCriticMarkup() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    doc.renderTexts().setEnvValue(QStringLiteral("criticExportType"), QStringLiteral("0"));

    // 29, 30.
    doc.renderTexts().setEnvValue(QStringLiteral("FIRSTLOAD"),
                    doc.veryFirstLoad() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    if (VTPath::pathExtension(VTPath::pathOfURL(doc.baseURL())).toLower() == QLatin1String("svg"))
        doc.renderTexts().setEnvValue(QStringLiteral("VANTRY_IMAGE_PREVIEW"), QStringLiteral("YES"));
    m_cleanText = m_extractedScripts.value(QStringLiteral("cleanText")).toString();
    onMainThread([services = m_services](MarkdownDocument& d) {
        services.setTabSwitcherShown(d, true);
    });

    // 31.
    if (doc.highlightRepeats()) {
        const QVariantMap reset{{"amount", "0"}, {"bar", "both"}};
        onMainThread([services = m_services, reset](MarkdownDocument& d) {
            services.setTabSwitcherShown(d, false);
            services.setProgress(d, reset);
        });
        doc.renderTexts().setEnvValue(QStringLiteral("HIGHLIGHTREPEATS"), QStringLiteral("TRUE"));
        try {
            // Headers, images and links are removed before words are counted, so that addresses
            // and metadata don't show up as repetitions.
            const QString stripped = MultiMarkdown::stripMarkdownImagesAndLinks(
                MultiMarkdown::stripMMDHeaders(m_cleanText, false));
            const std::optional<QString> highlighted =
                m_services.highlightRepeatedWords(doc, stripped);
            if (!highlighted) {
                DDLogError(QStringLiteral("Word repetition processing returned an error"));
                // With no answer the mode is turned off and m_cleanText stays as it was, so the
                // render goes on and shows the plain text.
                VTDocumentSettings::of(doc).setHighlightRepeats(false);
                onMainThread([services = m_services, reset](MarkdownDocument& d) {
                    d.stopSpinner();
                    services.setProgress(d, reset);
                });
            } else {
                m_cleanText = *highlighted;
            }
        } catch (const std::exception& e) {
            DDLogError(QStringLiteral("Word repetition failed: %1").arg(QString::fromUtf8(e.what())));
            VTDocumentSettings::of(doc).setHighlightRepeats(false);
            doc.flags().setShouldReload(true);
            doc.setDocumentIsUpdating(false);
        }
        onMainThread([services = m_services, reset](MarkdownDocument& d) {
            services.setProgress(d, reset);
        });
        doc.flags().setShouldReload(true);
    }

    // 32, 33, 34.
    if (setting("bookTxtIsLeanpub") &&
        VTPath::lastPathComponent(VTPath::pathOfURL(doc.baseURL())) == QLatin1String("Book.txt"))
        doc.renderTexts().setEnvValue(QStringLiteral("KRAMDOWN"), QStringLiteral("TRUE"));
    doc.renderTexts().setEnvValue(QStringLiteral("VANTRY_PHASE"), QStringLiteral("PROCESS"));
    doc.renderTexts().setEnvValue(QStringLiteral("LANGUAGE"), VTDocumentSettings::of(doc).mainLocale());
    doc.renderTexts().setEnvValue(QStringLiteral("BASE"),
                                  VTDocumentPaths::of(doc).documentBaseDirectoryForLinks());
    doc.renderTexts().setEnvValue(QStringLiteral("VANTRY_INCLUDES_PREPROCESSED"), QStringLiteral("YES"));
    // The last point where the render can stop before the processor runs. Returning false skips
    // processing and finishing, so the published page stays, and the guard in markdownStage puts
    // the document's own text back.
    if (cancelled()) {
        DDLogDebug(QStringLiteral("readAndProcessMarkdown: cancelled before Tessary/processor"));
        m_cancelledBeforeProcessor = true;
        setRecordIncludes(false);
        return false;
    }
    return true;
}

void VTRenderPass::takeDeckSource() {
    // Getting the result empties the future, so a second call returns here. That lets both finish
    // and the guard in markdownStage call this, whichever comes first. The call waits for a parse
    // that is still running.
    if (!m_pendingDeck.valid()) return;
    try {
        VTDeckRenderState::of(m_doc).setDeckSource(m_pendingDeck.get());
    } catch (const std::exception& e) {
        DDLogError(QStringLiteral("The deck parse failed: %1").arg(QString::fromUtf8(e.what())));
        // A parse that threw leaves no deck, not the one from an earlier text.
        VTDeckRenderState::of(m_doc).setDeckSource(nullptr);
    }
}

// Rewrites Leanpub's own markers in the document's text: page breaks, then blurbs, then attribute
// lines. The order matters, as the last pattern also matches a page break line and an icon line
// and would delete them before they were converted.
void VTRenderPass::leanpubConversions() {
    static const Regex pageBreak(QStringLiteral("(?m:^\\{pagebreak\\})"));
    // An optional icon line followed by one or more lines that start with a class letter and an
    // angle bracket. The run is matched as one blurb, and since group 3 repeats, it holds the
    // letter of the last line.
    static const Regex blurb(QStringLiteral("(?:^\\{icon=(.*?)\\}\\n)?(^([IWQTDXGEA])>.*?\\n)+"),
                             platform::RegexMultiline);
    static const Regex markers(QStringLiteral("(\\{icon=(.*?)\\}|^([IWQTDXGEA])> *)"),
                               platform::RegexMultiline);
    // Matches a whole braced line start. The character after the brace may not be one that opens
    // CriticMarkup, a kramdown attribute or a template tag, and the lookahead spares the {{TOC}}
    // marker, whose second brace would otherwise pass.
    static const Regex attributeLine(QStringLiteral("(?m:^\\{[^>:.+\\-~%](?!TOC).*?[^>+\\-~%]\\})"));
    QString text = m_doc.text();
    // Every pattern here needs an opening brace or an angle bracket, so a text with neither is
    // left untouched.
    if (!text.contains(u'{') && !text.contains(u'>')) return;
    text = pageBreak.replaceAll(text, QStringLiteral("<!--BREAK-->"));
    // The matches hold positions into the text they were found in, so the callback captures from
    // this copy while the result is assigned to text.
    const QString subject = text;
    text = blurb.replaceAll(subject, [&subject](const platform::RegexMatch& match) {
        static const QHash<QString, QString> classes = {
            {"A", ""},          {"D", "discussion"}, {"E", "error"},
            {"G", "generic"},   {"I", "information"}, {"Q", "question"},
            {"T", "tip"},       {"W", "warning"},    {"X", "exercise"}};
        // An icon line {icon=car} before a line starting with W> gives "warning fa-car", and the
        // aside's class becomes "warning fa-car blurb". The markers are then cut from the body,
        // which is converted on its own; if that conversion gives nothing, the unconverted body is
        // used.
        QString cls = classes.value(match.captured(subject, 3));
        if (match.hasGroup(1))
            cls = QStringLiteral("%1 fa-%2").arg(cls, match.captured(subject, 1));
        const QString body = markers.replaceAll(match.captured(subject, 0), QString());
        const QString converted = MultiMarkdown::convertWithKramdown(body).value_or(body);
        // Both values go into a single arg call. In two calls, a %2 within the first value would
        // be taken for the place of the second.
        return QStringLiteral("\n<aside class=\"%1 blurb\">\n\n%2\n\n</aside>\n").arg(cls, converted);
    });
    text = attributeLine.replaceAll(text, QString());
    m_doc.setText(text);
}

// ---- P. Processor call ----

void VTRenderPass::processAndPostProcess() {
    MarkdownDocument& doc = m_doc;
    // The comments go back into the text the next save is compared with: their placeholders
    // alone would make an edit inside a comment look like no change.
    m_processedSource = VTHeldBlocks::of(doc).replaceHTMLComments(m_cleanText);
    QString input = m_cleanText;
    // Bear notes have their own conversion, so the hashtag step is an alternative and doesn't run
    // after it. m_processedSource was taken before either, so the tags made here stay out of the
    // text that is compared.
    if (doc.kind().isBearNote)
        input = VTNSString::convertBearSyntax(input);
    else if (setting("hashTextIsTag"))
        input = VTNSString::convertHashTags(input, setting("styleHashTags") ? QStringLiteral("vtstyledtag")
                                                                           : QStringLiteral("vthashtag"));
    if (doc.tessaryOverrideForcedReload() && !doc.vt_isStreamingPreviewDocument())
        doc.flags().setHardRefresh(true);
    m_cssPath = VTPreviewStyleState::of(doc).cssPathForProcessorOperation();
    // A copy that the conversion may change through its reference. It is stored back right after,
    // so that later steps see what was added.
    VTProcessingEnvironment environment = doc.renderTexts().env();
    // The built-in conversions of this render (the page, and a deck's slides) run under its
    // budget; past it they answer a page that shows the text instead.
    const mmd::ConversionLimitsScope budget(MultiMarkdown::renderConversionLimits(input.size()));
    m_processorHTML = VTPreviewPageForText::of(doc).vt_previewHTMLForMarkdown(input, m_cssPath, m_scriptHead, m_title, environment);
    doc.renderTexts().setEnv(environment);
    // Read straight after the conversion that filled it: the next conversion for this document
    // writes over it.
    m_bodyFragment = VTPreviewPageForText::of(doc).vt_lastPreviewBodyFragment();
    m_reachedProcessor = true;
    postProcess();
}

VTPreviewPageForText::VTPreviewPageForText(MarkdownDocument& document) : m_document(document) {}

VTPreviewPageForText::~VTPreviewPageForText() = default;

VTPreviewPageForText& VTPreviewPageForText::of(const MarkdownDocument& document) {
    return obtainComponent<VTPreviewPageForText>(document);
}

QString VTPreviewPageForText::vt_previewHTMLForMarkdown(const QString& markdown, const QString& css,
                                                        const QString& script, const QString& title,
                                                        VTProcessingEnvironment& environment) {
    const VTDocumentSettings& settings = VTDocumentSettings::of(m_document);
    // Hands the document's switches and the page parts to the front end, then turns its list of
    // strings into a page. The last argument receives the body fragment on its own, so calling
    // this always replaces what vt_lastPreviewBodyFragment answers.
    const QStringList answer = MultiMarkdown::previewWithProcessedMultiMarkdown(
        markdown, settings.useCustomProcessor(), settings.useCustomPreprocessor(),
        settings.proofing(), css, script, title, environment, &VTDocumentSender::of(m_document));
    return VTPreviewPages::VTPreviewHTMLFromFrontEndAnswer(answer, true, m_lastPreviewBodyFragment);
}

// ---- F. Finishing ----

void VTRenderPass::finish() {
    MarkdownDocument& doc = m_doc;
    takeDeckSource();  // the deck is in place before the page is published
    // Last, so that nothing put back into the body after its processing (held comments, code,
    // included files) escapes the cleaning.
    if (doc.rendersOutsideText()) m_html = VTNSString::stripScriptsFromPageWrapper(m_html);
    // What the text leaves open ends with the text, as it does when a save is shown in place.
    if (!doc.isHTML()) m_html = VTPageClosingOpenElements(m_html);
    {
        // The page is published before the markers read it back.
        std::lock_guard<QRecursiveMutex> guard(doc.documentLock());
        doc.renderTexts().setHtml(m_html);
        doc.renderTexts().setSourceText(m_sourceText);
    }
    VTFirstChangeRender render;
    render.processedSource = m_processedSource;
    render.preDeckText = m_preDeckText;
    // Turning a highlight mode on or off renders the same text again: nothing in it changed.
    const bool highlightSwitched = VTRenderedHighlightModes::of(doc).switchTo(
        doc.highlightRepeats(), VTDocumentSettings::of(doc).proofing());
    // Path segments are normalized first, so "/a/../b.md" and "/b.md" count as one file and not as
    // a switch.
    const bool fileSwitched = VTRenderedFile::of(doc).switchTo(doc.fileURL().adjusted(QUrl::NormalizePathSegments));
    render.deckSwitched = m_deckSwitched || highlightSwitched || fileSwitched;
    render.savedWatchReloadGeneration = m_savedWatchGeneration;
    render.savedScrivenerGeneration = m_savedScrivenerGeneration;
    render.cancelledBeforeProcessor = m_cancelledBeforeProcessor;
    // Asks whether the key holds a value before reading it as a flag, so that a setting the user
    // never made gets its fallback and not a plain false.
    render.settings = VTDiffMarkerSettings::read([this](const QString& key, bool fallback) {
        return m_defaults.objectForKey(key).isValid() ? m_defaults.boolForKey(key) : fallback;
    });
    render.htmlEqualIgnoringCacheBusting = VTPreviewPages::VTHTMLEqualIgnoringCacheBusting;
    render.keptPageText = &VTKeptPageText::of(doc);
    // Markers are left out for HTML documents and word repetition pages. A streaming preview gets
    // them only if no reload has come in since commonRead saved the generation.
    const bool markers = !doc.isHTML() && !doc.highlightRepeats() &&
                         (!doc.vt_isStreamingPreviewDocument() ||
                          doc.watchReloadGeneration() == m_savedWatchGeneration);
    if (markers) VTPlaceFirstChangeMarkers(VTDocumentSender::of(doc), render);
    // Comes after the markers, which need the old baseline to find the first change. The held
    // blocks become the baseline only when the text does; moved apart, the change check in
    // markdownSteps would compare them with the blocks of another text.
    if (!doc.isHTML() && !m_processedSource.isEmpty() && VTUpdateFirstChangeBaselines(VTDocumentSender::of(doc), render))
        VTHeldBlocks::of(doc).keepHeldAsBaseline();
    // The markers were put into the published page, so it is fetched back before the last steps.
    // Going on with the earlier m_html would drop them at the next setHtml.
    m_html = doc.renderTexts().html();
    // The steps after the markers change image sources and include spans, never the markers.
    const bool marked = doc.renderTexts().htmlCarriesDiffMarkers();
    finishingSteps();
    {
        std::lock_guard<QRecursiveMutex> guard(doc.documentLock());
        doc.renderTexts().setHtml(m_html, marked);
    }
    if (doc.kind().isTextBundle)
        onMainThread([services = m_services](MarkdownDocument& d) {
            services.addZoomLevelToWindowTitle(d);
        });
    // Re-arms the watch according to how far the page has loaded. With the content not loaded yet
    // it only logs that the arming waits; with watchers already armed for this load it leaves
    // them, so they aren't set up twice.
    const auto rearm = [](MarkdownDocument& d) {
        if (!VTPageReadiness::of(d).previewContentLoaded()) {
            DDLogInfo(QStringLiteral(
                "[WatchSetup] load complete -> deferring watcher re-arm until preview DOM is ready"));
        } else if (VTPageReadiness::of(d).previewWatchArmedThisLoad()) {
            DDLogInfo(QStringLiteral("[WatchSetup] load complete -> watchers already armed for this content"));
        } else {
            d.watch().startMonitoringFile();
            DDLogInfo(QStringLiteral("[WatchSetup] load complete -> re-armed watchers"));
        }
    };
    // The watch list is read from the whole page (milliseconds on a large one): made ahead of
    // the render's report it would hold the window's update back, which lists it anew anyway.
    if (!afterReport(rearm)) onMainThread(rearm);
    setRecordIncludes(false);
}
