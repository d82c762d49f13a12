/*
 * Turns a Markdown file on disk into an HTML page in one blocking call. readSource() checks, reads
 * and decodes the file, then renderedPage() takes title and language from its metadata and runs
 * the preprocessing and processing phases in that order, with the sender passed to both. A failure
 * does not reach the caller as an error: it is logged and comes back as a page that names the
 * reason.
 */
#include "app/preview/VTWalkingRender.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/pipeline/RenderServices.h"
#include "app/preview/SimplePreviewSender.h"
#include "app/processing/Metadata.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/VTProcessingEnvironment.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"

namespace {

// Larger files would stall the caller for seconds in one render.
constexpr qint64 kMaxPreviewBytes = qint64(32) * 1024 * 1024;

// The title is escaped here, but the body goes in as it is, so callers must pass finished HTML.
// The body is appended after arg() has run, so a "%1" in it is left alone.
QString pageWithBody(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;line-height:1.5;max-width:50em;"
               "margin:2em auto;padding:0 1em}.vantry-error{color:#a00}</style></head><body>\n")
               .arg(title.toHtmlEscaped()) +
           body + QStringLiteral("\n</body></html>\n");
}

// The message may hold a file name, so it is escaped before it becomes part of the page.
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

// Both phases use this, so their environments differ in the phase alone. The base folder ends in a
// slash: "/home/notes" becomes "/home/notes/", while the root "/" stays as it is.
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
                     bool firstLoad) {
    // The sender gets the text first, because both phases below are handed the sender.
    sender.setText(source);
    const auto metadata = MultiMarkdown::extractMetaDataFromString(source);
    // A missing header, a missing key and a blank value all give an empty string, which selects
    // the defaults below: the file name as title and "en" as language.
    const auto value = [&metadata](const char* key) {
        return metadata ? metadata->value(QString::fromLatin1(key)).trimmed() : QString();
    };
    const QString title = value("title").isEmpty() ? QFileInfo(path).fileName() : value("title");
    const QString language = value("language").isEmpty() ? QStringLiteral("en") : value("language");
    const QString cssPath = VTDefaultPreviewStylesheetPath();

    const VTProcessingEnvironment preEnvironment =
        environmentFor(path, QStringLiteral("PREPROCESS"), language, cssPath, firstLoad);
    const QString text = MultiMarkdown::preprocess(source, preEnvironment, &sender);
    VTProcessingEnvironment environment =
        environmentFor(path, QStringLiteral("PROCESS"), language, cssPath, firstLoad);
    const QStringList result = MultiMarkdown::previewWithProcessedMultiMarkdown(
        text, sender.useCustomProcessor(), sender.useCustomPreprocessor(), false, cssPath,
        QString(), title, environment, &sender);
    // The page is the second of exactly two results; any other count is treated as a failed
    // render.
    return result.size() == 2 ? result[1]
                              : errorPage(title, QStringLiteral("The file “%1” could not be "
                                                                "rendered.")
                                                     .arg(path));
}

// The file's text, or the page that says why there is none.
struct SourceOrPage {
    // Empty only on failure, when `page` is set instead. A file of zero bytes has a text, the
    // empty string, and is rendered.
    std::optional<QString> text;
    QString page;
};

SourceOrPage readSource(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Asked before isFile(), which is also false for a missing path and would give the wrong
    // reason.
    if (!info.exists())
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” no longer exists.").arg(path))};
    if (!info.isFile())
        return {std::nullopt, errorPage(name, QStringLiteral("“%1” is not a file.").arg(path))};
    // A first test that avoids opening a file already known to be too large. The size is in whole
    // megabytes, rounded down, so one byte over the limit reads as 32 MB.
    if (info.size() > kMaxPreviewBytes)
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” is too large to preview (%2 MB).")
                                    .arg(path)
                                    .arg(info.size() / (1024 * 1024)))};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” could not be read: %2")
                                    .arg(path, file.errorString()))};
    // The size seen above may be out of date by now, so the read is bounded too. The one extra
    // byte tells a file of exactly the limit, which is accepted, from a longer one.
    const QByteArray bytes = platform::readAtMost(file, kMaxPreviewBytes + 1);
    if (bytes.size() > kMaxPreviewBytes)
        return {std::nullopt,
                errorPage(name, QStringLiteral("The file “%1” is too large to preview.").arg(path))};
    return {decodeText(bytes), QString()};
}

}  // namespace

QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad) {
    const SourceOrPage source = readSource(path);
    if (!source.text) return source.page;
    // The path is made absolute here, so a relative one is resolved against the current directory
    // for the environment as well.
    return renderedPage(QFileInfo(path).absoluteFilePath(), *source.text, sender, firstLoad);
}

QString simplePreviewPage(const QString& path) {
    SimplePreviewSender sender(QFileInfo(path).absoluteFilePath());
    return simplePreviewPage(path, sender);
}
