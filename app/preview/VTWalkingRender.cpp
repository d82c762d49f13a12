#include "app/preview/VTWalkingRender.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentController.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/preview/VTTaskCheckboxWriteBack.h"
#include "app/preview/SimplePreviewSender.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/FrontEndServices.h"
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

QString pageWithBody(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;line-height:1.5;max-width:50em;"
               "margin:2em auto;padding:0 1em}.vantry-error{color:#a00}</style></head><body>\n")
               .arg(title.toHtmlEscaped()) +
           body + QStringLiteral("\n</body></html>\n");
}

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
    inputs.baseFolder =
        inputs.documentFolder.endsWith(u'/') ? inputs.documentFolder : inputs.documentFolder + u'/';
    inputs.language = language;
    inputs.phase = phase;
    inputs.cssPath = cssPath;
    inputs.firstLoad = firstLoad;
    return VTMakeProcessingEnvironment(inputs);
}

QString renderedPage(const QString& path, const QString& source, SimplePreviewSender& sender,
                     bool firstLoad, const std::optional<QString>& documentStyle = std::nullopt) {
    sender.setText(source);
    const auto metadata = MultiMarkdown::extractMetaDataFromString(source);
    const auto value = [&metadata](const char* key) {
        return metadata ? metadata->value(QString::fromLatin1(key)).trimmed() : QString();
    };
    const QString title = value("title").isEmpty() ? QFileInfo(path).fileName() : value("title");
    const QString language = value("language").isEmpty() ? QStringLiteral("en") : value("language");
    // The document's style, else the default preview style of the style list, else the
    // built-in one.
    const std::optional<QString> chosen =
        documentStyle ? documentStyle
                      : processing::frontEndServices()->styleManager->defaultStylesheetPath();
    const QString cssPath = chosen ? *chosen
                                   : platform::ResourceLocator::resourcePath(
                                         QStringLiteral("alpine"), QStringLiteral("css"),
                                         QStringLiteral("styles"));
    if (!chosen && cssPath.isEmpty())
        DDLogWarn(QStringLiteral("The built-in preview style is missing"));

    const VTProcessingEnvironment preEnvironment =
        environmentFor(path, QStringLiteral("PREPROCESS"), language, cssPath, firstLoad);
    const QString text = MultiMarkdown::preprocess(source, preEnvironment, &sender);
    VTProcessingEnvironment environment =
        environmentFor(path, QStringLiteral("PROCESS"), language, cssPath, firstLoad);
    const QStringList result = MultiMarkdown::previewWithProcessedMultiMarkdown(
        text, sender.useCustomProcessor(), sender.useCustomPreprocessor(), false, cssPath,
        QString(), title, environment, &sender);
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

SourceOrPage readSource(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” no longer exists.").arg(path)), true};
    if (!info.isFile())
        return {std::nullopt, errorPage(name, QStringLiteral("“%1” is not a file.").arg(path)),
                false};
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
    const QByteArray bytes = file.read(kMaxPreviewBytes + 1);
    if (bytes.size() > kMaxPreviewBytes)
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” is too large to preview.").arg(path)),
                false};
    return {decodeText(bytes), QString(), false};
}

}  // namespace

QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad) {
    const SourceOrPage source = readSource(path);
    if (!source.text) return source.page;
    return renderedPage(QFileInfo(path).absoluteFilePath(), *source.text, sender, firstLoad);
}

QString simplePreviewPage(const QString& path) {
    SimplePreviewSender sender(QFileInfo(path).absoluteFilePath());
    return simplePreviewPage(path, sender);
}

// ---- The walking render ----

void SimplePreviewServices::startRender(MarkdownDocument& document) {
    const QUrl base = document.baseURL();
    const QString path = base.isLocalFile() ? base.toLocalFile() : QString();
    VTPreviewWindow* window = VTPreviewWindow::forDocument(&document);
    const SourceOrPage source = readSource(path);
    if (source.missing || path.isEmpty()) {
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
        sender.setDocument(&document);
        QPointer<MarkdownDocument> doc(&document);
        sender.setStatusHandler([doc](const QString& message) {
            if (doc) doc->updateStatusMessage(message, QString());
        });
        document.setFileLoadCount({});
        VTIncludeSourceFacts facts;
        facts.text = *source.text;
        facts.metadata = MultiMarkdown::extractMetaDataFromString(*source.text);
        facts.isHTML = document.isHTML();
        // The files this render's task checkboxes may write: the source and its includes.
        auto writeBack = VTTaskCheckboxWriteBack::forDocument(document);
        writeBack->taskCheckboxBeginWritablePathsForRender();
        VTIncludeServices includeServices;
        includeServices.recordIncludeForTaskCheckboxes = [writeBack](const QString& absolute,
                                                                     const QString&) {
            if (writeBack->taskCheckboxRecordsIncludesForPreview())
                writeBack->taskCheckboxRecordIncludeAbsolutePath(absolute, absolute);
        };
        writeBack->taskCheckboxSetRecordIncludes(true);
        VTDocumentIncludes includes(document, facts, includeServices);
        const QString expanded = includes.insertIncludedFiles(*source.text, QUrl(), true);
        writeBack->taskCheckboxSetRecordIncludes(false);
        // The stylesheet pinned for this render (taken once), else the document's own; a
        // document that has no style yet renders with the default.
        // A style named by the document's metadata holds for this render.
        if (facts.metadata) {
            const QString named = facts.metadata->value(QStringLiteral("style")).trimmed();
            if (!named.isEmpty()) document.setEmbeddedStyle(named.toLower());
        }
        std::optional<QString> style;
        if (document.activePreviewStyleIndex() != MarkdownDocument::kStyleNotFound ||
            !document.cssPath().isEmpty())
            style = document.cssPathForProcessorOperation();
        page = renderedPage(QFileInfo(path).absoluteFilePath(), expanded, sender,
                            document.firstLoad(), style);
        page = VTStampTaskCheckboxesInPage(document, page, expanded);
    }
    // The page script; the render operation writes it with the rest of the head.
    const QString script = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                   QStringLiteral("js"));
    const qsizetype headEnd = page.indexOf(QLatin1String("</head>"), 0, Qt::CaseInsensitive);
    if (!script.isEmpty() && headEnd >= 0)
        page.insert(headEnd, QStringLiteral("<script id=\"mainJS\" src=\"%1\"></script>\n")
                                 .arg(script.toHtmlEscaped()));
    document.setFileSize(QFileInfo(path).size());
    document.setHtml(page);
    // The completion hands the page to the window, which decides how it gets in.
    document.vtProcessorOperationDidFinish(true);
}

void installSimplePreview() {
    static const bool installed = [] {
        MarkdownDocument::setServices(std::make_shared<SimplePreviewServices>());
        return true;
    }();
    (void)installed;
}
