/*
 * Converts HTML into rich-text files, either with the in-process writers or by running LibreOffice
 * as a child process. rtfFromWebArchive chooses the route: "rtf", "rtfd" and "odt" are parsed into
 * a text document and written directly, "docx" goes straight to viaOffice, and "doc" is first made
 * as an ODT by a nested call and then handed to viaOffice. Each route leaves its result under a
 * fresh temporary name and returns that path, or returns nothing and fills the caller's error if
 * one was passed. The conversion timeout is the one piece of mutable state that conversions share.
 * Two helpers at the end build the proofing page and its class list.
 */
#include "app/export/RTFConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>

#include "app/export/VTODFWriter.h"
#include "app/export/VTRTFWriter.h"
#include "app/export/VTRichTextDocument.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Log.h"
#include "platform/core/SaveFile.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace NSString_RTF {

namespace {

// Milliseconds. It is atomic so that setOfficeConversionTimeout may run while a conversion on
// another thread reads it.
std::atomic<qint64> g_officeTimeoutMs{120000};

using platform::defaults;

VTError makeError(int code, const QString& message) {
    return VTError(QString::fromLatin1(kErrorDomain), code, message);
}

// A fresh name in the private temporary folder.
QString uniqueTempPath(const QString& extension) {
    // Only a name is made here; the caller creates the file or folder. Id128 gives 32 hex digits
    // without braces or dashes, so "rtf" yields "vantry-convert-", the digits and ".rtf".
    return QDir(platform::privateTempFolder())
        .filePath(QStringLiteral("vantry-convert-%1.%2")
                      .arg(QUuid::createUuid().toString(QUuid::Id128), extension));
}

// The converter's settings for Word files: formulas stay LibreOffice's formula objects.
const QByteArray kOfficeSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Filter/Microsoft/Export\"><prop oor:name=\"MathToMathType\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

// Checked to its end (a full disk fails here, never later as a cut file).
bool writeBytes(const QString& path, const QByteArray& bytes) { return platform::writeFileAtomically(path, bytes); }

// LibreOffice converts `input` (written as `inputName`, read with `inFilter` when one is named)
// into `format`.
std::optional<QString> viaOffice(const QByteArray& archive, const QString& inputName, const QString& inFilter,
                                 const QString& format, VTError* error) {
    // Used in messages alone; the filter lookup and the file names below work from `format`.
    const QString upper = format.toUpper();
    const QString program = officeConverterPath();
    // Checked before the folder is made, so this return has nothing to clean up.
    if (program.isEmpty()) {
        if (error)
            *error = makeError(ConverterUnavailable,
                               QStringLiteral("%1 export needs LibreOffice (libreoffice-writer-nogui), "
                                              "which is not installed.")
                                   .arg(upper));
        return std::nullopt;
    }
    // One private folder per conversion: the input, LibreOffice's profile and its output.
    const QString folder = uniqueTempPath(QStringLiteral("d"));
    // mkpath creates the folder with a mode that depends on the umask, so the mode is narrowed to
    // the owner before the page's content is written into it.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        if (error) *error = makeError(WriteFailed, QStringLiteral("Could not create a folder for the conversion."));
        return std::nullopt;
    }
    // Removes the input, the profile and the output together. Each return from here on has to call
    // it first, since nothing runs it automatically.
    auto cleanup = [&] { QDir(folder).removeRecursively(); };
    const QString input = QDir(folder).filePath(inputName);
    if (!writeBytes(input, archive)) {
        cleanup();
        if (error) *error = makeError(WriteFailed, QStringLiteral("Could not write the page for the conversion."));
        return std::nullopt;
    }
    // Formulas go into Word files as LibreOffice's own formula objects (the picture shows in
    // Word): its conversion to Word's older equations loses parts of them (an integral's limits).
    if (format.compare(QLatin1String("doc"), Qt::CaseInsensitive) == 0) {
        // LibreOffice reads its user settings from "user/registrymodifications.xcu" below its
        // profile folder. "profile" here must therefore stay the same folder that
        // -env:UserInstallation names below, or the settings are not seen.
        const QString settings = QDir(folder).filePath(QStringLiteral("profile/user/registrymodifications.xcu"));
        if (!QDir().mkpath(QFileInfo(settings).path()) || !writeBytes(settings, kOfficeSettings)) {
            cleanup();
            if (error) *error = makeError(WriteFailed, QStringLiteral("Could not write the settings for the conversion."));
            return std::nullopt;
        }
    }
    // The output gets a folder of its own, apart from the input and the profile, so the file
    // looked for later can only come from this run.
    const QString outFolder = QDir(folder).filePath(QStringLiteral("out"));
    QDir().mkpath(outFolder);
    // Named filters: an ".html" input opens in Writer/Web by default, which has no word
    // processor export filters and only says so on its output, with exit status 0.
    QStringList arguments = {QStringLiteral("--headless"),
                             QStringLiteral("-env:UserInstallation=") +
                                 QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded)};
    // An empty filter name leaves the choice to LibreOffice, which suffices for "page.odt"; the
    // HTML input for DOCX passes one by name.
    if (!inFilter.isEmpty()) arguments << QStringLiteral("--infilter=%1").arg(inFilter);
    arguments << QStringLiteral("--convert-to") << officeConversionTarget(format) << QStringLiteral("--outdir") << outFolder
              << input;
    platform::ChildProcess process(program, arguments);
    // The limit is read once for the process and again for the message below, so a change made
    // meanwhile affects the wording but not the running conversion.
    process.setTimeout(std::chrono::milliseconds(g_officeTimeoutMs.load()));
    process.setTerminationGrace(std::chrono::milliseconds(1000));
    process.setOutputLimit(4 * 1024 * 1024);
    const platform::ChildProcessResult result = process.run();
    // LibreOffice names its output after the input's base name and the target's extension:
    // "page.html" converted to "docx" becomes "out/page.docx".
    const QString produced = QDir(outFolder).filePath(QFileInfo(inputName).completeBaseName() + u'.' + format);
    const QFileInfo producedInfo(produced);
    // The exit status is not enough, because LibreOffice can end with 0 without writing anything.
    // The file must also exist and hold at least one byte.
    if (!result.succeeded() || !producedInfo.isFile() || producedInfo.size() == 0) {
        QString why;
        // The causes go from timeout to failed start to bad exit, and the last branch remains for
        // a clean exit that left no usable file. A crash is shown as the negative signal number,
        // so signal 11 reads "exit status -11".
        if (result.timedOut)
            why = QStringLiteral("LibreOffice did not finish within %1 seconds.").arg(g_officeTimeoutMs.load() / 1000);
        else if (!result.started)
            why = result.error.message;
        else if (result.exitCode != 0 || result.crashed)
            why = QStringLiteral("LibreOffice failed (exit status %1).").arg(result.crashed ? -result.signal : result.exitCode);
        else
            why = QStringLiteral("LibreOffice wrote no %1 file.").arg(upper);
        // Error output comes first so that the cut at 300 characters takes ordinary output before
        // it. simplified() folds line breaks into spaces, which keeps the message on one line.
        const QString said = QString::fromUtf8(result.standardError + result.standardOutput).simplified().left(300);
        if (!said.isEmpty()) why += QStringLiteral(" (%1)").arg(said);
        cleanup();
        if (error) *error = makeError(ConversionFailed, QStringLiteral("%1 conversion failed: %2").arg(upper, why));
        return std::nullopt;
    }
    // Both paths lie below the private temporary folder, so a rename moves the file without
    // copying it. It has to happen before cleanup(), which deletes the output folder and all that
    // is still in it.
    const QString path = uniqueTempPath(format);
    const bool moved = std::rename(QFile::encodeName(produced).constData(), QFile::encodeName(path).constData()) == 0;
    cleanup();
    if (!moved) {
        if (error) *error = makeError(WriteFailed, QStringLiteral("Could not keep the converted file."));
        return std::nullopt;
    }
    return path;
}

}  // namespace

void logger(const QString& message) {
    if (defaults().boolForKey(QStringLiteral("debugMode"))) DDLogInfo(message);
}

// The part before the colon is the output's extension, the part after it the export filter. "DOCX"
// gives "docx:MS Word 2007 XML", while an unlisted "PDF" gives plain "pdf" and leaves the filter
// to LibreOffice.
QString officeConversionTarget(const QString& format) {
    const QString name = format.toLower();
    if (name == QLatin1String("doc")) return QStringLiteral("doc:MS Word 97");
    if (name == QLatin1String("docx")) return QStringLiteral("docx:MS Word 2007 XML");
    if (name == QLatin1String("odt")) return QStringLiteral("odt:writer8");
    if (name == QLatin1String("rtf")) return QStringLiteral("rtf:Rich Text Format");
    return name;
}

QString officeConverterPath() { return platform::ChildProcess::findExecutable(QStringLiteral("soffice")); }

// Applies to conversions that set up their process after this call.
void setOfficeConversionTimeout(std::chrono::milliseconds timeout) { g_officeTimeoutMs.store(timeout.count()); }

// Unlike the file route, this gives no error to the caller: the reason is logged and the result is
// empty.
std::optional<QString> rtfFromHTML(const QString& html) {
    logger(QStringLiteral("Generating RTF"));
    VTError error;
    const auto document = VTRichTextDocument::fromHTML(html, &error);
    if (!document) {
        DDLogError(error.message);
        return std::nullopt;
    }
    const VTRTFWriter::Output output = VTRTFWriter::rtfFromTextDocument(*document);
    logger(QStringLiteral("RTF String Generated"));
    // Latin-1 maps each byte to the character of the same number, so the writer's bytes pass into
    // the string unchanged.
    return QString::fromLatin1(output.rtf);
}

// Formats are compared in lower case, and the temporary file's extension is lower case too. The
// DOC branch calls this function again with "odt", which the writer branch handles, so the nesting
// ends after one level.
std::optional<QString> rtfFromWebArchive(const QByteArray& archive, const QString& outputFormat,
                                         VTError* error) {
    const QString format = outputFormat.toLower();
    logger(QStringLiteral("Generating RTF from WebArchive"));
    if (format == QLatin1String("doc")) {
        // Made from our own ODT, so that the notes are Word's notes and the pictures stay;
        // LibreOffice's HTML reader makes notes of nothing.
        if (officeConverterPath().isEmpty()) return viaOffice(archive, QStringLiteral("page.html"), QString(), format, error);
        // On failure the nested call has already filled `error`, so it is passed on as it stands.
        const std::optional<QString> odt = rtfFromWebArchive(archive, QStringLiteral("odt"), error);
        if (!odt) return std::nullopt;
        QFile file(*odt);
        const bool read = file.open(QIODevice::ReadOnly);
        const QByteArray bytes = read ? file.readAll() : QByteArray();
        file.close();
        // The intermediate ODT is known only to this call and is removed whether or not it could
        // be read. Its bytes are in memory by now, and viaOffice writes them again as its own
        // input.
        QFile::remove(*odt);
        if (!read || bytes.isEmpty()) {
            if (error) *error = makeError(WriteFailed, QStringLiteral("Could not read the page's ODT for the conversion."));
            return std::nullopt;
        }
        std::optional<QString> path = viaOffice(bytes, QStringLiteral("page.odt"), QString(), format, error);
        if (path) logger(QStringLiteral("DOC Generated from WebArchive"));
        return path;
    }
    if (format == QLatin1String("docx")) {
        // The import filter is named because LibreOffice would otherwise open an ".html" file in
        // Writer/Web, which lacks the word-processor export filters.
        std::optional<QString> path = viaOffice(archive, QStringLiteral("page.html"),
                                                QString::fromLatin1(kOfficeHTMLImportFilter), format, error);
        if (path) logger(format == QLatin1String("doc") ? QStringLiteral("DOC Generated from WebArchive")
                                                        : QStringLiteral("Rich Text file generated from WebArchive"));
        return path;
    }
    // Rejected before the page is parsed. The message repeats the name as the caller wrote it, not
    // its lower-case form.
    if (format != QLatin1String("rtf") && format != QLatin1String("rtfd") && format != QLatin1String("odt")) {
        if (error) *error = makeError(UnsupportedFormat, QStringLiteral("Unsupported rich text format: %1").arg(outputFormat));
        return std::nullopt;
    }
    VTError pageError;
    const auto document = VTRichTextDocument::fromHTML(QString::fromUtf8(archive), &pageError);
    if (!document) {
        if (error) *error = makeError(PageTooLarge, pageError.message);
        return std::nullopt;
    }
    // For "rtfd" this path names a folder; for the other two formats it names a file.
    const QString path = uniqueTempPath(format);
    bool ok = false;
    if (format == QLatin1String("odt")) {
        ok = VTODFWriter::writeODT(*document, path,
                                   document->metaInformation(QTextDocument::DocumentTitle), error);
    } else if (format == QLatin1String("rtf")) {
        ok = writeBytes(path, VTRTFWriter::rtfFromTextDocument(*document).rtf);
        if (!ok && error) *error = makeError(WriteFailed, QStringLiteral("Could not write the RTF file."));
    } else {
        const VTRTFWriter::Output output = VTRTFWriter::rtfFromTextDocument(*document, true);
        // An RTFD package is a folder with the text in "TXT.rtf" and the attachments beside it
        // under the names the RTF uses. The "&&" skips the text when the folder could not be made.
        ok = QDir().mkpath(path) && writeBytes(QDir(path).filePath(QStringLiteral("TXT.rtf")), output.rtf);
        // Once one write fails, `ok` stays false and the remaining attachments are not written.
        for (const VTRTFWriter::Attachment& attachment : output.attachments)
            ok = ok && writeBytes(QDir(path).filePath(attachment.fileName), attachment.bytes);
        // A package lacking some of its files must not reach the caller, so the whole folder goes.
        if (!ok) {
            QDir(path).removeRecursively();
            if (error) *error = makeError(WriteFailed, QStringLiteral("Could not write the RTFD package."));
        }
    }
    // Whichever writer failed, its branch has dealt with `error` already.
    if (!ok) return std::nullopt;
    logger(QStringLiteral("Rich Text file generated from WebArchive"));
    return path;
}

std::optional<QString> docFromWebArchive(const QByteArray& archive, VTError* error) {
    return rtfFromWebArchive(archive, QStringLiteral("doc"), error);
}

// "showDiffs" decides when it has been set, even to false; "showEditMarker" counts only while
// "showDiffs" is absent. With "showDiffs" false and "showEditMarker" true the list therefore ends
// in "hideEditMarker".
QString proofingClassList(bool avoidWordsHighlighted) {
    QString classes = defaults().boolForKey(QStringLiteral("inverseColors"))
                          ? QStringLiteral("inverted exported proofing")
                          : QStringLiteral("normal exported proofing");
    if (avoidWordsHighlighted) classes += QLatin1String(" highlightavoid");
    const QVariant showDiffs = defaults().objectForKey(QStringLiteral("showDiffs"));
    const bool diffs = showDiffs.isValid() ? showDiffs.toBool()
                                           : defaults().boolForKey(QStringLiteral("showEditMarker"));
    classes += diffs ? QLatin1String(" showDiffMarkers") : QLatin1String(" hideEditMarker");
    return classes;
}

QString proofingPage(const QString& locale, const QString& title, const QString& html,
                     const QString& classList) {
    // The four values go in through a single arg() call, which fills the places in one pass, so a
    // "%1" inside the page's own text is left alone. Locale, title and classes are escaped; `html`
    // is markup and goes in as it is.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\">\n<title>%2</title>\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<style></style>\n"
               "</head>\n<body class=\"%3\">\n<div id=\"wrapper\">\n%4\n</div>\n</body>\n</html>")
        .arg(locale.toHtmlEscaped(), title.toHtmlEscaped(), classList.toHtmlEscaped(), html);
}

}  // namespace NSString_RTF
