// Reading a document's source file into its text, by the file's kind: outlines, mind maps,
// Word and Mermaid files through the importers' converters, an SVG file as an image of itself,
// a FerventMind map from its map file, and everything else as text in whatever encoding it
// was saved in.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentPageText.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/processing/TextFileReading.h"
#include "app/pipeline/WideScans.h"
#include "app/processing/HTMLCleanup.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/PackageFiles.h"
#include "platform/core/UserDefaults.h"

namespace {

namespace FTE = FileTextEncodingAttribute;
using VTTextFileReading::StringEncoding;

using VTPath::pathOfURL;

QString cleaned(const QString& text) {
    if (!VTMayHoldGremlins(text)) return text;
    return VTNSString::stringByRemovingControlCharactersAndGremlins(text);
}

// A converter's Markdown, cleaned; nothing when it gave nothing (the file then goes on to be
// read as text).
std::optional<QString> converted(const VTResult<QString>& markdown) {
    if (!markdown || markdown.value->isEmpty()) return std::nullopt;
    return cleaned(*markdown.value);
}

// The encodings a document of an ordinary kind accepts from detection: the platform's string
// encodings numbered 1 to 30 (ASCII to Mac OS Roman).
bool isCommonEncoding(StringEncoding encoding) {
    return encoding >= 1 && encoding <= 30;
}

const QString kShownAsPrefix = QStringLiteral("Shown as ");

// The status bar's word on how the file's text is shown ("Shown as ..."), unless it holds
// another word (a preview-only file's advice, say), which stays.
void tellShownAs(MarkdownDocument& document, const QString& shownAs, const QString& why) {
    QPointer<MarkdownDocument> self(&document);
    platform::dispatchMain([self, shownAs, why] {
        if (!self || self->kind().isQuickLookPreview) return;
        const QString current = VTDocumentStatus::of(*self).fullStatusMessage();
        if (!current.isEmpty() && !current.startsWith(kShownAsPrefix)) return;
        self->updateStatusMessage(kShownAsPrefix + shownAs, why);
    });
}

// A text whose encoding was guessed may show the wrong characters: the status bar says which
// encoding it is shown in, so the user can tell and fix the file.
void tellEncodingGuess(MarkdownDocument& document, StringEncoding encoding) {
    const QString name = VTTextFileReading::encodingDisplayName(encoding);
    DDLogWarn(QStringLiteral("%1 is not UTF-8; shown as %2").arg(document.origDoc(), name));
    tellShownAs(document, QStringLiteral("%1 (the file is not UTF-8 text)").arg(name),
                QStringLiteral("The file is not valid UTF-8 and names no encoding, so Vantry read it "
                               "as %1. Characters outside plain ASCII may show wrong; save the file "
                               "as UTF-8 to fix this.")
                    .arg(name));
}

// A UTF-8 file with bytes that are not: they show as the replacement character, and the status
// bar says why (as a guess's word, so that a clean read takes it back).
void tellInvalidUTF8(MarkdownDocument& document, qsizetype bytes) {
    DDLogWarn(QStringLiteral("%1 is UTF-8 but for %2 bytes").arg(document.origDoc()).arg(bytes));
    const bool one = bytes == 1;
    tellShownAs(document, QStringLiteral("UTF-8 (the file has bytes that are not UTF-8)"),
                QStringLiteral("The file is UTF-8 text but for %1 %2 that %3 not, shown as \uFFFD. Vantry "
                               "changes nothing in the file; fix or remove %4 in your editor.")
                    .arg(bytes)
                    .arg(one ? QStringLiteral("byte") : QStringLiteral("bytes"),
                         one ? QStringLiteral("is") : QStringLiteral("are"),
                         one ? QStringLiteral("it") : QStringLiteral("them")));
}

// Once the file reads in a known encoding again (saved as UTF-8), the word goes.
void clearEncodingGuess(MarkdownDocument& document) {
    QPointer<MarkdownDocument> self(&document);
    platform::dispatchMain([self] {
        if (self && VTDocumentStatus::of(*self).fullStatusMessage().startsWith(kShownAsPrefix))
            self->updateStatusMessage(QString(), QString());
    });
}

QString svgImageMarkdown(const QString& path) {
    const QString fileName = VTPath::lastPathComponent(path);
    const QString extension = VTPath::pathExtension(fileName);
    QString alt =
        extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
    if (alt.isEmpty()) alt = fileName;
    alt.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    alt.replace(QLatin1String("["), QLatin1String("\\["));
    alt.replace(QLatin1String("]"), QLatin1String("\\]"));
    const QUrl fileURL = QUrl::fromLocalFile(path);
    QString address = fileURL.isValid() ? fileURL.toString(QUrl::FullyEncoded) : path;
    address.replace(QLatin1String(" "), QLatin1String("%20"));
    // Unbalanced parentheses in a name would end the image's address early.
    address.replace(QLatin1String("("), QLatin1String("%28"));
    address.replace(QLatin1String(")"), QLatin1String("%29"));
    return QStringLiteral("![%1](%2)\n").arg(alt, address);
}

}  // namespace

QString MarkdownDocument::homeDir() const {
    if (!m_state->m_homeDir.isEmpty()) return m_state->m_homeDir;
    static const QString home = [] {
        std::vector<char> buffer(16384);
        struct passwd pw;
        struct passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            return QString::fromLocal8Bit(found->pw_dir);
        return QString();
    }();
    return home;
}

bool VTSourceReading::vt_usesGeneratedFerventMindMarkdown(const MarkdownDocument& document) {
    if (!document.kind().isFerventMindDocument) return false;
    const QUrl url = document.baseURL();
    if (!url.isLocalFile()) return false;
    const QString path = url.toLocalFile();
    return VTPath::lastPathComponent(path) == QLatin1String("text.md") && !QFileInfo::exists(path);
}

std::optional<QString> VTSourceReading::vt_generatedFerventMindMarkdownInFolder(
    const QString& folder) {
    if (folder.isEmpty()) return std::nullopt;
    const VTResult<QByteArray> data = VTTextFileReading::readPackageFileBytes(
        VTPath::appendingPathComponent(folder, QStringLiteral("map.xml")), folder);
    if (!data) {
        if (data.error.code == VTTextFileReading::FileTooLarge) DDLogError(data.error.message);
        return std::nullopt;
    }
    if (data.value->isEmpty()) return std::nullopt;
    const VTResult<QString> markdown =
        VTDocumentImporters::shared()->markdownFromMapXMLData(*data.value, false, false, 2);
    if (!markdown) return std::nullopt;
    return cleaned(*markdown.value);
}

bool VTSourceReading::tryOpenFile(MarkdownDocument& document) {
    const QUrl url = document.baseURL();
    if (vt_usesGeneratedFerventMindMarkdown(document)) {
        const QString folder = VTPath::deletingLastPathComponent(url.toLocalFile());
        const std::optional<QString> generated = vt_generatedFerventMindMarkdownInFolder(folder);
        if (generated && !generated->isEmpty()) {
            document.setText(*generated);
            return true;
        }
        return !document.text().isEmpty();
    }

    const VTPipelineSourceServices services = VTPipelineSourceServices::current();
    std::optional<QString> result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) services.pause(std::chrono::seconds(1));
        result = tryOpenFileAtURL(document, url);
        if (result && !result->isEmpty()) break;
        // A file that may not be read, whose read fails or is not text stays so: no second try. A missing one is
        // tried again, as an editor's save may replace the file in the meantime.
        if (!result) {
            using VTDocumentPageText::OpenFailure;
            const OpenFailure failure = VTDocumentPageText::openFailureOf(pathOfURL(url));
            if (failure == OpenFailure::Denied || failure == OpenFailure::NotText ||
                failure == OpenFailure::NotAFile || failure == OpenFailure::Unreadable)
                break;
        }
    }
    if (!result) return false;
    DDLogInfo(
        QStringLiteral("Loading %1 succeeded").arg(VTPath::lastPathComponent(pathOfURL(url))));
    document.setText(*result);
    return true;
}

std::optional<QString> VTSourceReading::tryOpenFileAtURL(MarkdownDocument& document,
                                                         const QUrl& url) {
    const VTPipelineSourceServices services = VTPipelineSourceServices::current();
    const QString path = pathOfURL(url);

    const bool accessStarted = !url.isEmpty() && services.startAccessingSecurityScopedResource(url);
    if (accessStarted)
        DDLogDebug(QStringLiteral("Started accessing security-scoped resource for: %1").arg(path));
    auto stopAccess = [&] {
        if (accessStarted) services.stopAccessingSecurityScopedResource(url);
    };

    if (!VTFileAccess::isAccessible(path)) {
        if (accessStarted) {
            DDLogWarn(QStringLiteral("Security-scoped resource started but path still not "
                                     "accessible: %1")
                          .arg(path));
            stopAccess();
            return std::nullopt;
        }
        // A path read before has lost its access: asking again would not bring it back.
        if (path.isEmpty() || VTIncludeState::of(document).hasOpenSecurityBookmark(path))
            return std::nullopt;
        if (!services.openAccessFor(path, &document)) return std::nullopt;
    } else if (!VTIncludeState::of(document).hasOpenSecurityBookmark(path)) {
        VTIncludeState::of(document).addOpenSecurityBookmark(path);
    }

    const QString extension = VTPath::pathExtension(path).toLower();
    if (extension == QLatin1String("svg")) return svgImageMarkdown(path);

    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    auto ruleClaims = [&](const std::optional<QString>& text) {
        return services.hasMatchingRulesForPhase(QString::fromLatin1(kVTPreprocessRulePhase),
                                                 kVTRunCommandRuleAction, path, text);
    };

    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    std::optional<QString> markdown;
    if (extension == QLatin1String("mmap")) {
        markdown = converted(importers->markdownFromMMAPFile(
            path, defaults.boolForKey(QStringLiteral("embediThoughtsAsMermaid"))));
    } else if (extension == QLatin1String("mm")) {
        markdown = converted(importers->markdownFromFreeMindFile(
            path, defaults.boolForKey(QStringLiteral("embediThoughtsAsMermaid"))));
    } else if (extension == QLatin1String("ooutline")) {
        markdown = converted(importers->markdownFromOmniOutlinerFile(
            path, defaults.boolForKey(QStringLiteral("includeOmniOutlinerAsMermaid"))));
    } else if (extension == QLatin1String("opml")) {
        const VTTextFileReading::TextReadResult raw =
            VTTextFileReading::readDetectingEncoding(path);
        if (!ruleClaims(raw.text.value_or(QString(QLatin1String("")))))
            markdown = converted(importers->markdownFromOPMLFile(
                path, defaults.boolForKey(QStringLiteral("embedOPMLAsMermaid"))));
    } else if (extension == QLatin1String("treeoutline")) {
        markdown = converted(importers->markdownFromTreeOutlinerFile(
            path, defaults.boolForKey(QStringLiteral("embedTreeOutlinerAsMermaid")),
            int(defaults.integerForKey(QStringLiteral("treeOutlinerHeadingLevel")))));
    } else if (extension == QLatin1String("bike")) {
        if (!ruleClaims(std::nullopt))
            markdown = converted(importers->markdownFromBikeFile(path, false));
    } else if (extension == QLatin1String("docx") && !document.kind().isDOCXDocument) {
        // A Word file shown as the newest file of a watched folder.
        const VTDocxConversion conversion = services.convertDocxAtPath(path);
        if (!conversion.assetPath.isEmpty()) document.setDocxAssetPath(conversion.assetPath);
        if (conversion.markdown && !conversion.markdown->isEmpty())
            return cleaned(*conversion.markdown);
        DDLogError(
            QStringLiteral("Error converting DOCX to Markdown: %1").arg(conversion.error.message));
        stopAccess();
        return std::nullopt;
    } else if (extension == QLatin1String("mmd") || extension == QLatin1String("mermaid")) {
        markdown = converted(importers->markdownFromMermaidFile(path));
    }
    if (markdown) return markdown;

    // A file named inside a package or a watched folder (a bundle's or a map's text, the
    // newest file of a folder) is read only when it stays inside: a link there may lead to any
    // file of the disk. A file the user went to elsewhere is no member of it.
    const QString root = document.origDoc();
    const bool member = QFileInfo(root).isDir() &&
                        VTPath::standardizingPath(path).startsWith(VTPath::standardizingPath(root) + QLatin1Char('/'));
    if (member && !platform::staysInsidePackage(path, root)) {
        stopAccess();
        return std::nullopt;
    }

    // Plain text; binary data in any encoding would be pages of stray characters.
    if (VTFileAccess::holdsBinaryData(path)) {
        DDLogWarn(QStringLiteral("%1 holds binary data, not text").arg(path));
        stopAccess();
        return std::nullopt;
    }
    // A member is read from the descriptor whose place was checked.
    const VTTextFileReading::TextReadResult read = [&] {
        if (!member) return VTTextFileReading::readDetectingEncoding(path);
        const VTResult<QByteArray> bytes = VTTextFileReading::readPackageFileBytes(path, root);
        if (bytes) return VTTextFileReading::decodeDetectingEncoding(*bytes.value, path);
        VTTextFileReading::TextReadResult failed;
        failed.error = bytes.error;
        return failed;
    }();
    DDLogInfo(QStringLiteral("%1 opened with encoding %2").arg(url.toString()).arg(read.encoding));
    // A watched folder that shows one of its files is no folder document while it does
    // (origDocIsFolder tells it is one), and its files are read in any encoding all the same.
    const bool anyEncoding = document.isScrivenerDocument() || document.kind().isVPDocument ||
                             document.isFolder() || document.origDocIsFolder() || document.kind().isMEDocument ||
                             document.kind().isiThoughtsDocument || document.kind().isDOCXDocument ||
                             document.kind().isBikeDocument;
    // A detected encoding the document does not accept (UTF-32, say) gives nothing; when
    // detection found none at all, the fallbacks below still get their chance.
    if (read.encoding != 0 && !isCommonEncoding(read.encoding) && !anyEncoding) return std::nullopt;
    if (read.text) {
        if (read.guessed)
            tellEncodingGuess(document, read.encoding);
        else if (read.invalidUTF8Bytes > 0)
            tellInvalidUTF8(document, read.invalidUTF8Bytes);
        else
            clearEncodingGuess(document);
        return cleaned(*read.text);
    }

    DDLogError(QStringLiteral("ERROR: %1").arg(read.error.message));
    // Another encoding cannot help a file that could not be read at all.
    if (read.error.code == VTTextFileReading::FileTooLarge ||
        read.error.code == VTTextFileReading::FileNotReadable)
        return std::nullopt;
    for (StringEncoding fallback : {FTE::kMacOSRomanStringEncoding, FTE::kISOLatin1StringEncoding,
                                    FTE::kUnicodeStringEncoding}) {
        const VTTextFileReading::TextReadResult retry =
            VTTextFileReading::readWithEncoding(path, fallback);
        if (retry.text) {
            tellEncodingGuess(document, fallback);
            return cleaned(*retry.text);
        }
    }
    return std::nullopt;
}
