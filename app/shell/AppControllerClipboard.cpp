// The clipboard preview (rich text converted to Markdown, plain text as it is, a clipboard of
// web addresses offered for conversion), the streaming preview window, and web pages turned
// into Markdown previews by the fetch service, one page at a time on a background thread.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include "platform/core/SaveFile.h"
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "app/document/VTAccessPrompter.h"
#include "app/processing/LinkRewriting.h"
#include "app/shell/AppController.h"
#include "app/shell/VTClipboardPreview.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/web_import/RTFReader.h"
#include "app/processing/Metadata.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"


namespace {

// Used as the object name of the RunHolder, not as a property. RunHolder has no meta-object of its
// own, so findChild cannot tell it from another QObject by type; no other child of the progress
// window may carry this name.
constexpr const char* kRunProperty = "vtWebPageRun";

// The run a progress window belongs to.
struct RunHolder : QObject {
    // Shared with the background task, so the cancelled flag outlives the progress window.
    std::shared_ptr<VTWebPageRun> run;
};

}  // namespace

QString AppController::markdownFromHTML(const QString& html) {
    // A page's words: a first line that reads "key: value" is no metadata of the document.
    if (m_services.markdownFromHTML) return MultiMarkdown::withFirstLineAsText(m_services.markdownFromHTML(html));
    HTMLToMarkdownConverter converter;
    return MultiMarkdown::withFirstLineAsText(converter.markdownFromHTML(html));
}

QString AppController::stringFromClipboardForPreview(const QMimeData* data) {
    // A null result here and at the end means that nothing could be converted;
    // openClipboardPreviewWindow then turns to the plain text.
    if (!data) return QString();
    const QStringList formats = data->formats();
    const QString htmlType = VTClipboardPreview::htmlTypeFromFormats(formats);
    if (!htmlType.isEmpty()) {
        const QByteArray bytes = data->data(htmlType);
        // Data that is too large is passed over, not treated as a failure: the RTF is tried next,
        // and after it the plain text.
        if (bytes.size() > VTClipboardPreview::kMaxRichDataBytes) {
            DDLogInfo(QStringLiteral("[AppController] clipboard HTML of %1 bytes is too large to convert")
                          .arg(bytes.size()));
        } else if (!bytes.isEmpty()) {
            QString html = VTClipboardPreview::htmlFragmentFromClipboardData(bytes);
            // Without a recognisable fragment the whole data is read as UTF-8.
            if (html.isEmpty()) html = QString::fromUtf8(bytes);
            if (!html.isEmpty()) {
                const QString markdown = markdownFromHTML(html);
                // Only a result with text ends the search, so HTML that converts to nothing still
                // leaves the RTF its turn.
                if (!markdown.isEmpty()) return markdown;
            }
        }
    }
    const QString rtfType = VTClipboardPreview::rtfTypeFromFormats(formats);
    if (!rtfType.isEmpty()) {
        const QByteArray bytes = data->data(rtfType);
        if (bytes.size() > VTClipboardPreview::kMaxRichDataBytes) {
            DDLogInfo(QStringLiteral("[AppController] clipboard RTF of %1 bytes is too large to convert")
                          .arg(bytes.size()));
        } else if (!bytes.isEmpty()) {
            std::optional<QString> html;
            // RTF is first turned into HTML, by the service or the built-in reader, and then takes
            // the same converter as HTML. A failed read leaves html unset.
            if (m_services.htmlFromRTF) {
                html = m_services.htmlFromRTF(bytes);
            } else {
                const RTFReadResult read = RTFReader::readRTF(bytes);
                if (read.ok) html = read.html;
            }
            if (html && !html->isEmpty()) {
                const QString markdown = markdownFromHTML(*html);
                if (!markdown.isEmpty()) return markdown;
            }
        }
    }
    return QString();
}

QString AppController::openClipboardPreviewWindow() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QString text = stringFromClipboardForPreview(data);
    if (text.isEmpty()) {
        if (!data || !data->hasText()) return QString();
        text = data->text();
        // openClipboardPreviewWithContent refuses a null string, so it is replaced before it gets
        // there.
        if (text.isNull()) text = QStringLiteral("");
        if (VTClipboardPreview::plainTextContainsOnlyURLs(text)) {
            const QStringList urls = VTClipboardPreview::urlsFromPlainText(text);
            if (!urls.isEmpty()) {
                VTAlertRequest alert;
                // One address gives "Convert 1 URL to Markdown?", three give "Convert 3 URLs to
                // Markdown?".
                alert.messageText = QStringLiteral("Convert %1 URL%2 to Markdown?")
                                        .arg(urls.size())
                                        .arg(urls.size() == 1 ? QString() : QStringLiteral("s"));
                alert.informativeText = QStringLiteral(
                    "The clipboard contains only URL(s). Run them through the Quorlin to fetch and "
                    "convert the page content to Markdown for preview.");
                alert.buttons = {QStringLiteral("Convert"), QStringLiteral("Cancel")};
                // Cancel does not end the action: the addresses themselves are then previewed as
                // plain text.
                if (VTSharedAccessPrompter()->runAlert(alert, nullptr) == kAlertFirstButtonReturn) {
                    convertClipboardURLsToMarkdownPreview(urls);
                    // No path can be returned here, as the pages are fetched in the background and
                    // their previews open later.
                    return QString();
                }
            }
        }
    }
    return openClipboardPreviewWithContent(text);
}

QString AppController::openClipboardPreviewWithContent(const QString& text) {
    if (text.isNull()) return QString();
    // The folder has to exist before the file in it is opened; mkpath also succeeds when it is
    // already there.
    QDir().mkpath(transientFolderPath());
    const QString path = QDir(transientFolderPath()).filePath(transientFileName(QString(), QString()));
    platform::SaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The steps run in this order and stop at the first failure, so a text written only in part is
    // never committed. The length compared is that of the UTF-8 bytes, not of the characters.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        DDLogError(QStringLiteral("#!Failure to write temporary clipboard preview file"));
        // Nothing opens: the user is told why rather than left waiting for a window.
        VTAlertRequest alert;
        alert.messageText = QStringLiteral("The text could not be previewed");
        alert.informativeText = QStringLiteral("Its preview file could not be written to %1: %2")
                                    .arg(path, file.errorString());
        alert.style = VTAlertRequest::Style::Warning;
        VTSharedAccessPrompter()->runAlert(alert, nullptr);
        return QString();
    }
    QPointer<AppController> self(this);
    m_documents->openDocument(QUrl::fromLocalFile(path), true, [self](const VTShellDocuments::OpenResult& result) {
        if (!self || !result.error) return;
        self->beep();
        DDLogError(QStringLiteral("[AppController] clipboard preview did not open: %1").arg(result.error.message));
    });
    // The path tells that the file was written. A document that fails to open is reported only
    // through the callback above.
    return path;
}

QString AppController::streamingPreviewPlaceholderText() {
    return QStringLiteral(
        "<!--\nVantry Style: vthelpstyle\n-->\n\n"
        "# Streaming Preview\n\n"
        "This window watches for capable applications to write to a shared Clipboard and updates as "
        "soon as a change is detected.\n\n"
        "Only applications that have explicitly enabled this functionality are compatible. Some apps "
        "will have a \"Preview\" command that will update this manually, and some will stream to it "
        "without interaction from the user.\n\n"
        "*Developers interested in implementing support should refer to the developer notes in the "
        "\"Streaming Preview\" section of the Vantry Help.*\n");
}

void AppController::openStreamingClipboardWindow(bool raise) {
    // The name and identifier must be the pair that showStreamingPreviewPlaceholder uses, as an
    // open streaming window is found by this path.
    const QString path = QDir(transientFolderPath())
                             .filePath(transientFileName(QLatin1String(kStreamingWindowName),
                                                         QLatin1String(kStreamingIdentifier)));
    QObject* document = m_documents->documentForURL(QUrl::fromLocalFile(path));
    if (!document || !m_documents->isMarkdownDocument(document)) {
        showStreamingPreviewPlaceholder(raise);
        return;
    }
    // During background automation the document is only remembered, and the raise argument is
    // ignored.
    if (vt_backgroundAutomation()) {
        m_backgroundDocument = document;
        return;
    }
    if (raise) raiseWindow(vt_windowForDocument(document));
}

void AppController::showStreamingPreviewPlaceholder(bool raise) {
    tempFileWithText(streamingPreviewPlaceholderText(), QLatin1String(kStreamingWindowName),
                     QLatin1String(kStreamingIdentifier), QString(), raise);
}

// ---- Web pages to Markdown previews

void AppController::markdownifyURL(const QString& url, bool newWindow, QObject* document) {
    // Anything that does not begin with one of these lower-case prefixes is dropped without a
    // message.
    if (url.isEmpty() || !(url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))))
        return;
    markdownifyURLs({url}, newWindow, document);
}

void AppController::convertClipboardURLsToMarkdownPreview(const QStringList& urls) {
    markdownifyURLs(urls, true, nullptr);
}

QList<QWidget*> AppController::webPageProgressWindows() const {
    QList<QWidget*> out;
    // The list holds guarded pointers, which turn null when their window is deleted; those are
    // left out.
    for (const auto& w : m_webPageProgressWindows)
        if (w) out << w.data();
    return out;
}

void AppController::markdownifyURLs(const QStringList& urls, bool newWindow, QObject* document) {
    if (urls.isEmpty()) return;
    auto run = std::make_shared<VTWebPageRun>();

    // The progress window of this run; it floats above the document windows.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QStringLiteral("Converting URL to Markdown"));
    window->setFixedSize(400, 130);
    auto* bar = new QProgressBar(window);
    // The positions are counted up from the bottom of the window, 130 high: the bar's top is 130 -
    // 70 - 20 = 40, the label's 68 and the button's 94.
    bar->setGeometry(20, 130 - 70 - 20, 360, 20);
    // An empty range makes the bar show activity without a percentage.
    bar->setRange(0, 0);
    auto* label = new QLabel(QStringLiteral("Fetching and converting page content..."), window);
    label->setGeometry(20, 130 - 45 - 17, 360, 17);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setGeometry(300, 130 - 12 - 24, 80, 24);
    auto* holder = new RunHolder;
    // As a child of the window the holder is deleted with it, while the run lives on as long as
    // the background task holds it.
    holder->setParent(window);
    holder->setObjectName(QLatin1String(kRunProperty));
    holder->run = run;
    window->setProperty("vtWindowLevel", 8);
    // Changing a flag hides a window that is already visible, so this has to come before show().
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    QPointer<AppController> self(this);
    connect(cancel, &QPushButton::clicked, this, [self, cancel] {
        if (self) self->cancelClipboardURLMarkdownConversion(cancel);
    });
    m_webPageProgressWindows << window;
    window->show();
    window->activateWindow();

    QPointer<QWidget> progress(window);
    QPointer<QObject> target(document);
    // Copied here so that the background thread does not read the controller's members.
    auto fetch = m_services.processURL;
    const QStringList addresses = urls;
    // One background thread per run; the pages one after another.
    (void)QtConcurrent::run([self, progress, target, run, fetch, addresses, newWindow] {
        QList<QVariantMap> results;
        for (const QString& address : addresses) {
            // Cancelling is checked before each page and again after the fetch, so a page that
            // arrives after the cancel is discarded.
            if (run->cancelled) break;
            QVariantMap result;
            if (fetch) {
                result = fetch(address, run);
            } else {
                // A result with only an error has neither Markdown nor title, so openPellixResult
                // opens nothing for it.
                result.insert(QStringLiteral("error"), QStringLiteral("The web page service is not available in this build"));
                DDLogInfo(QStringLiteral("[AppController] cannot convert %1: the web page service is not available")
                              .arg(address));
            }
            if (run->cancelled) break;
            results << result;
        }
        // Widgets and documents may be touched only on the main thread, so the results are carried
        // back there.
        platform::dispatchMainAsync([self, progress, target, run, results, newWindow] {
            if (self) self->m_webPageProgressWindows.removeAll(progress);
            // Null when the user cancelled and the window has already been deleted.
            if (progress) {
                progress->close();
                progress->deleteLater();
            }
            // The cancel may have come after the worker's last check, so it is tested once more
            // before anything opens.
            if (!self || run->cancelled) return;
            self->openPellixResults(results, newWindow, target);
        });
    });
}

void AppController::openPellixResults(const QList<QVariantMap>& results, bool newWindow,
                                      QPointer<QObject> document) {
    m_webPageProgressWindows.removeAll(nullptr);
    for (const QVariantMap& result : results) {
        // A document whose window closed meanwhile: a new window instead.
        openPellixResult(result, newWindow || !document, document);
        // When an existing window is reused, only the first result is shown; the next would take
        // its place.
        if (!newWindow) break;
    }
}

void AppController::cancelClipboardURLMarkdownConversion(QObject* sender) {
    QWidget* window = qobject_cast<QWidget*>(sender);
    // The sender is the Cancel button or the progress window itself; a button is traced up to its
    // window.
    if (window && !window->isWindow()) window = window->window();
    if (!window) return;
    if (auto* holder = window->findChild<RunHolder*>(QLatin1String(kRunProperty)))
        holder->run->cancelled = true;
    window->close();
    m_webPageProgressWindows.removeAll(window);
    // Deleted later, not at once, because the button in this window may still be delivering its
    // click.
    window->deleteLater();
}

QString AppController::markdownContentFromPellixResult(const QVariantMap& result) {
    const QVariant markdownValue = result.value(QStringLiteral("markdown"));
    // A value that is not a string counts as missing, here and for the title.
    const QString markdown = markdownValue.typeId() == QMetaType::QString ? markdownValue.toString() : QString();
    const QString content = VTNSString::stringByApplyingQuorlinLinkPreferences(markdown);
    if (!content.isEmpty()) return content;
    const QVariant title = result.value(QStringLiteral("title"));
    // A page with a title but no text still gets a preview, holding just a heading: the title
    // "News" gives "# News".
    if (title.typeId() == QMetaType::QString && !title.toString().isEmpty())
        return QStringLiteral("# %1\n\n").arg(title.toString());
    return QString();
}

void AppController::openPellixResult(const QVariantMap& result, bool newWindow, QObject* document) {
    const QString content = markdownContentFromPellixResult(result);
    if (content.isEmpty()) return;
    const QVariant title = result.value(QStringLiteral("title"));
    const QString windowName = title.typeId() == QMetaType::QString && !title.toString().isEmpty()
                                   ? title.toString()
                                   : QStringLiteral("Clipboard Preview");
    const QVariant source = result.value(QStringLiteral("sourceURL"));
    const QString base = source.typeId() == QMetaType::QString && !source.toString().isEmpty()
                             ? source.toString()
                             : QString();
    if (!newWindow && document) {
        const QString path = writeTransientPreviewWithContent(content, windowName, base);
        if (!path.isEmpty() && !m_documents->openMarkdownDocumentInWindow(document, path))
            DDLogError(QStringLiteral("[AppController] could not show %1 in its window").arg(path));
        // Returns even when the document could not be shown, so a request for an existing window
        // does not open a new one.
        return;
    }
    tempFileWithText(content, windowName, QString(), base, true);
}
