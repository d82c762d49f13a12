/*
 * Turns a Markdown file into a preview page and shows it in a window tied to a document. A render
 * reads the file or settles for an error page, takes title and language from the metadata, then
 * runs the text through a preprocess and a process phase. startRender() does this for a document
 * and expands its includes first; simplePreviewPage() renders the text as read. The services and
 * the window factory must be installed before a document is opened, which openSimplePreview() sees
 * to. The window registers itself with its document and withdraws on close and on destruction.
 */
#include "app/preview/SimplePreviewWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCloseEvent>
#include <QStatusBar>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentController.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/preview/SimplePreviewSender.h"
#include "app/processing/Metadata.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/VTProcessingEnvironment.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"

namespace {

// Larger files would stall the window for seconds in one render.
constexpr qint64 kMaxPreviewBytes = qint64(32) * 1024 * 1024;

// The title is escaped here, but the body goes in as HTML, so callers escape any plain text in it.
// The body is appended after arg() has run, so a "%1" inside it stays as it is.
QString pageWithBody(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;line-height:1.5;max-width:50em;"
               "margin:2em auto;padding:0 1em}.vantry-error{color:#a00}</style></head><body>\n")
               .arg(title.toHtmlEscaped()) +
           body + QStringLiteral("\n</body></html>\n");
}

// The message is logged as well as shown. It is escaped because it usually carries a file path,
// which may contain "<" or "&".
QString errorPage(const QString& title, const QString& message) {
    DDLogWarn(message);
    return pageWithBody(title, QStringLiteral("<p class=\"vantry-error\">") +
                                   message.toHtmlEscaped() + QStringLiteral("</p>"));
}

// Invalid sequences become U+FFFD; a byte-order mark would hide a metadata header.
QString decodeText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

VTProcessingEnvironment environmentFor(const QString& path, const QString& phase,
                                       const QString& language, const QString& cssPath,
                                       bool firstLoad) {
    VTProcessingEnvironmentInputs inputs;
    inputs.homeDirectory = QDir::homePath();
    inputs.documentPath = path;
    inputs.documentFolder = QFileInfo(path).absolutePath();
    // The base folder ends in exactly one added slash: "/home/notes" becomes "/home/notes/", while
    // the root "/" is left alone rather than turned into "//".
    inputs.baseFolder =
        inputs.documentFolder.endsWith(u'/') ? inputs.documentFolder : inputs.documentFolder + u'/';
    inputs.language = language;
    inputs.phase = phase;
    inputs.cssPath = cssPath;
    inputs.firstLoad = firstLoad;
    return VTMakeProcessingEnvironment(inputs);
}

QString renderedPage(const QString& path, const QString& source, SimplePreviewSender& sender,
                     bool firstLoad) {
    // The sender must know the text before the phases below run, since they are handed the sender
    // and can ask it for the processor choice. Choice and metadata both come from the text before
    // preprocessing, so a preprocessor's output does not change them.
    sender.setText(source);
    const auto metadata = MultiMarkdown::extractMetaDataFromString(source);
    const auto value = [&metadata](const char* key) {
        // A text without metadata, a missing key and a blank value all come out empty, so the
        // title falls back to the file name and the language to "en" in each case.
        return metadata ? metadata->value(QString::fromLatin1(key)).trimmed() : QString();
    };
    const QString title = value("title").isEmpty() ? QFileInfo(path).fileName() : value("title");
    const QString language = value("language").isEmpty() ? QStringLiteral("en") : value("language");
    const QString cssPath = platform::ResourceLocator::resourcePath(
        QStringLiteral("alpine"), QStringLiteral("css"), QStringLiteral("styles"));
    if (cssPath.isEmpty()) DDLogWarn(QStringLiteral("The built-in preview style is missing"));

    // The two environments differ only in their phase.
    const VTProcessingEnvironment preEnvironment =
        environmentFor(path, QStringLiteral("PREPROCESS"), language, cssPath, firstLoad);
    const QString text = MultiMarkdown::preprocess(source, preEnvironment, &sender);
    VTProcessingEnvironment environment =
        environmentFor(path, QStringLiteral("PROCESS"), language, cssPath, firstLoad);
    const QStringList result = MultiMarkdown::previewWithProcessedMultiMarkdown(
        text, sender.useCustomProcessor(), sender.useCustomPreprocessor(), false, cssPath,
        QString(), title, environment, &sender);
    // The page is the second of exactly two strings; a list of another size counts as a failed
    // render and becomes an error page.
    return result.size() == 2 ? result[1]
                              : errorPage(title, QStringLiteral("The file “%1” could not be "
                                                                "rendered.")
                                                     .arg(path));
}

// The file's text, or the page that says why there is none.
struct SourceOrPage {
    std::optional<QString> text;
    QString page;
    bool missing = false;  // nothing there (or not readable at all)
};

// Checks run from cheap to costly: existence, kind, size, then open and read. A file that is
// absent or cannot be opened sets missing, which makes startRender() show the document's own
// failure page; a folder or an oversized file keeps the page built here.
SourceOrPage readSource(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” no longer exists.").arg(path)), true};
    if (!info.isFile())
        return {std::nullopt, errorPage(name, QStringLiteral("“%1” is not a file.").arg(path)),
                false};
    // Refused before anything is read. The size shown is in whole megabytes rounded down, so a
    // file of 40.9 MB is reported as 40 MB.
    if (info.size() > kMaxPreviewBytes)
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” is too large to preview (%2 MB).")
                                    .arg(path)
                                    .arg(info.size() / (1024 * 1024))),
                false};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” could not be read: %2")
                                    .arg(path, file.errorString())),
                true};
    // Asking for one byte past the limit reveals a file that grew after the size check, without
    // ever reading more than that into memory.
    const QByteArray bytes = file.read(kMaxPreviewBytes + 1);
    if (bytes.size() > kMaxPreviewBytes)
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” is too large to preview.").arg(path)),
                false};
    return {decodeText(bytes), QString(), false};
}

}  // namespace

// An unreadable file returns its error page at once, leaving the sender's choice untouched.
QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad) {
    const SourceOrPage source = readSource(path);
    if (!source.text) return source.page;
    return renderedPage(QFileInfo(path).absoluteFilePath(), *source.text, sender, firstLoad);
}

// This sender has no window, status handler or document, so messages go only to the log and style
// questions get their defaults.
QString simplePreviewPage(const QString& path) {
    SimplePreviewSender sender(QFileInfo(path).absoluteFilePath());
    return simplePreviewPage(path, sender);
}

// ---- The walking render ----

void SimplePreviewServices::startRender(MarkdownDocument& document) {
    // A base that is not a local file leaves the path empty, which is handled below like a missing
    // file.
    const QUrl base = document.baseURL();
    const QString path = base.isLocalFile() ? base.toLocalFile() : QString();
    // Null when the document has no window or one of another class; the render then goes on
    // without a parent window and counts as a first load.
    auto* window = dynamic_cast<SimplePreviewWindow*>(document.documentWindow());
    const SourceOrPage source = readSource(path);
    if (source.missing || path.isEmpty()) {
        // This early exit reports the operation as finished too, as the normal end does.
        document.showFailedToOpenFilePage();
        document.vtProcessorOperationDidFinish(true);
        return;
    }
    document.setShowingError(false);
    QString page = source.page;
    if (source.text) {
        // On the main thread: the front end may ask the user to approve a processor, and that
        // prompt waits for the main thread.
        SimplePreviewSender sender(path, window);
        // The handler holds the document weakly, so a message that comes after the document is
        // gone is dropped.
        QPointer<MarkdownDocument> doc(&document);
        sender.setStatusHandler([doc](const QString& message) {
            if (doc) doc->updateStatusMessage(message, QString());
        });
        // Emptied before the include pass, so that counts from an earlier render do not carry
        // over.
        document.setFileLoadCount({});
        // The facts describe the file's own text, before any include is expanded into it.
        VTIncludeSourceFacts facts;
        facts.text = *source.text;
        facts.metadata = MultiMarkdown::extractMetaDataFromString(*source.text);
        facts.isHTML = document.isHTML();
        VTDocumentIncludes includes(document, facts);
        const QString expanded = includes.insertIncludedFiles(*source.text, QUrl(), true);
        const bool firstLoad = window ? window->m_firstLoad : true;
        page = renderedPage(QFileInfo(path).absoluteFilePath(), expanded, sender, firstLoad);
        // Cleared only after a real render. If the file was too large the first time, the next
        // successful render still counts as the first load.
        if (window) window->m_firstLoad = false;
    }
    document.setHtml(page);
    document.loadHTMLInPreview(page, QUrl::fromLocalFile(path));
    document.vtProcessorOperationDidFinish(true);
}

void installSimplePreview() {
    // The initializer of a function static runs once, so later calls neither replace the services
    // nor set the factory again.
    static const bool installed = [] {
        MarkdownDocument::setServices(std::make_shared<SimplePreviewServices>());
        VTDocumentController::shared().setWindowFactory([](MarkdownDocument* document) {
            auto* window = new SimplePreviewWindow(document);
            // The factory hands the window to nobody, so it has to delete itself when closed.
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
            // Loading comes last because the window's constructor registers it with the document,
            // and startRender() looks the window up there.
            document->loadFromBaseURL();
        });
        return true;
    }();
    (void)installed;
}

SimplePreviewWindow* openSimplePreview(const QString& path) {
    installSimplePreview();
    SimplePreviewWindow* opened = nullptr;
    VTDocumentController::shared().openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), true,
        [&opened](MarkdownDocument* document, bool, const VTError& error) {
            // Either no document or an error leaves the result null; an error is logged as well.
            if (!document || !error.isNull()) {
                if (!error.isNull()) DDLogError(error.message);
                return;
            }
            opened = dynamic_cast<SimplePreviewWindow*>(document->documentWindow());
        });
    return opened;
}

// ---- The window ----

SimplePreviewWindow::SimplePreviewWindow(MarkdownDocument* document, QWidget* parent)
    : QMainWindow(parent), m_document(document) {
    resize(900, 1000);
    m_view = new platform::WebView(this);
    setCentralWidget(m_view);
    connect(m_view, &platform::WebView::loadFinished, this, [this](bool ok) {
        if (m_document) m_document->webViewDidFinishLoad(ok);
    });
    if (m_document) {
        // Withdraws the window from a document that closes by another route than closeEvent().
        connect(m_document, &MarkdownDocument::documentWillClose, this, [this] {
            if (m_document) m_document->setDocumentWindow(nullptr);
        });
        setWindowTitle(m_document->displayName());
        m_document->setDocumentWindow(this);
    }
}

SimplePreviewWindow::~SimplePreviewWindow() {
    // Covers a window deleted without a close event, for instance along with its parent; otherwise
    // the document would keep a pointer to a dead window. After a normal close this merely repeats
    // the withdrawal.
    if (m_document) m_document->setDocumentWindow(nullptr);
}

MarkdownDocument* SimplePreviewWindow::document() const {
    return m_document.data();
}

QString SimplePreviewWindow::path() const {
    if (!m_document) return QString();
    const QUrl base = m_document->baseURL();
    return base.isLocalFile() ? base.toLocalFile() : QString();
}

void SimplePreviewWindow::setDocumentTitle(const QString& title) {
    setWindowTitle(title);
}

void SimplePreviewWindow::showStatusMessage(const QString& message, const QString& verboseMessage) {
    (void)verboseMessage;
    // An empty message clears the bar; others vanish after ten seconds.
    if (message.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(message, 10000);
}

void SimplePreviewWindow::closeEvent(QCloseEvent* event) {
    if (m_document) {
        // The window withdraws before the document is closed, so that closing does not reach back
        // into a window that is itself closing.
        MarkdownDocument* document = m_document;
        document->setDocumentWindow(nullptr);
        VTDocumentController::shared().closeDocument(document);
    }
    QMainWindow::closeEvent(event);
}
