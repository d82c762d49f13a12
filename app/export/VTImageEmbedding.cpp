/*
 * Turns the pictures an HTML text refers to into data the export can carry. One path rewrites
 * image addresses into base64 data URLs, in a first pass over local references and a second one
 * over remote ones. The other path, for rich text, loads images, puts numbered placeholders in the
 * HTML, and later swaps those placeholders for images in a QTextDocument. Both read local files
 * through the same check against the document's own folder and download with the same shared
 * options. The placeholder numbers are indexes into the image list, so the list must reach the
 * second step in its original order.
 */
#include "app/export/VTImageEmbedding.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/Base64Text.h"
#include "app/document/VTDocumentPaths.h"
#include "app/document/VTFileAccess.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

namespace VTImageEmbedding {
namespace {

// Guards g_options; the two accessors copy the whole struct while holding it, so a download works
// on its own copy and is not disturbed by a change made meanwhile.
QMutex g_optionsMutex;
VTRemoteFetch::Options g_options;

// Judges the type by the address alone, not by the bytes or a response header: "a.PNG?w=20" gives
// "png", and an address with neither ending is labelled jpeg.
QString remoteSubtype(const QString& url) {
    const QString plain = VTImageReferenceWithoutQuery(url).toLower();
    if (plain.endsWith(QLatin1String(".png"))) return QStringLiteral("png");
    if (plain.endsWith(QLatin1String(".gif"))) return QStringLiteral("gif");
    return QStringLiteral("jpeg");
}

// What an encoding answers for a file that must stay out of the export.
const QString kLeftOut = QStringLiteral("\x01left out");
// The address a left-out picture's tag gets until the tag is replaced by its description.
const QString kLeftOutSource = QStringLiteral("vantry-left-out:");

// The folder whose pictures are the document's own.
QString ownFolder(MarkdownDocument& document) {
    // A document without a file falls back to its base URL. A folder is returned as it stands and
    // a file gives the folder around it; with neither, the result is empty.
    QString path = document.fileURL().toLocalFile();
    if (path.isEmpty()) path = document.baseURL().toLocalFile();
    if (path.isEmpty()) return QString();
    return QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
}

// The data URL of the picture at the path, when it is one of the document's own; the
// reference as written for a missing file or one too large, kLeftOut for any other.
QString encodedPicture(const QString& path, const QString& reference, const QString& documentFolder) {
    const QString type = Base64::imageTypeForReference(reference);
    if (type.isEmpty() || !QFileInfo(path).isFile()) return reference;
    // Base64 turns 3 bytes into 4 characters, so the allowed text length is converted back into a
    // file size. With a maximum of 1000 characters this gives 250 * 3 - 3 = 747 bytes, which
    // encode to 996.
    const qint64 limit = Base64::kMaxEncodedImageLength / 4 * 3 - 3;
    if (QFileInfo(path).size() > limit) {
        DDLogError(QStringLiteral("Attempted to save local image, but it was too large."));
        return reference;
    }
    const VTFileAccess::ExportPicture picture = VTFileAccess::readPictureForExport(path, documentFolder, limit);
    // Differs on purpose from returning the reference: the caller keeps a tag whose reference
    // comes back, but replaces the tag of a kLeftOut picture by its description.
    if (!picture.taken()) return kLeftOut;
    return QStringLiteral("data:image/%1;base64,%2").arg(type, QString::fromLatin1(picture.bytes.toBase64()));
}

}  // namespace

VTRemoteFetch::Options downloadOptions() {
    QMutexLocker lock(&g_optionsMutex);
    return g_options;
}

void setDownloadOptions(const VTRemoteFetch::Options& options) {
    QMutexLocker lock(&g_optionsMutex);
    g_options = options;
}

QString VTImageReferenceWithoutQuery(const QString& reference) {
    // Cuts at the first question mark: "a.png?x=1?y" becomes "a.png". A reference without one
    // comes back unchanged.
    const qsizetype query = reference.indexOf(QLatin1Char('?'));
    return query < 0 ? reference : reference.left(query);
}

bool VTHasEmbeddableImageExtension(const QString& reference) {
    // Looks at the very end of the text, so callers strip the query first; "a.png?w=20" would not
    // match.
    const QString lower = reference.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ||
           lower.endsWith(QLatin1String(".gif")) || lower.endsWith(QLatin1String(".png"));
}

// Tries the sources from the most specific to the most general and takes the first that gives an
// answer. The asset path must also exist on disk, while the later ones are taken when they are not
// empty.
QString imageEncodingBasePath(MarkdownDocument& document) {
    const QString assets = document.docxAssetPath();
    if (!assets.isEmpty() && QFileInfo::exists(assets)) return assets;
    const QString previewBase = VTDocumentPaths::of(document).htmlBasePathForPreviewResources();
    if (!previewBase.isEmpty()) return previewBase;
    const QString links = VTDocumentPaths::of(document).documentBaseDirectoryForLinks();
    if (!links.isEmpty()) return links;
    const QString basePath = document.baseURL().toLocalFile();
    if (!basePath.isEmpty()) return QFileInfo(basePath).path();
    return QString(QLatin1String(""));
}

QHash<QString, QString> VTEncodedRemoteImages(const QStringList& urls) {
    QHash<QString, QString> encoded;
    if (urls.isEmpty()) return encoded;
    // One call for the whole list lets the downloads overlap within the limits of the options.
    // Addresses that fail are missing from the returned hash, which is how callers recognise them.
    const QHash<QString, VTRemoteFetch::Result> results = VTRemoteFetch::fetch(urls, downloadOptions());
    for (const QString& url : urls) {
        const VTRemoteFetch::Result result = results.value(url);
        // A status of 0, a result that carries no HTTP status, is accepted if the fetch itself
        // reports success; otherwise only 200 to 299 counts.
        const bool statusOK = result.status == 0 || (result.status >= 200 && result.status <= 299);
        if (result.ok() && statusOK && !result.data.isEmpty()) {
            const QByteArray base64 = result.data.toBase64();
            if (!base64.isEmpty()) {
                encoded.insert(url, QStringLiteral("data:image/%1;base64,%2")
                                        .arg(remoteSubtype(url), QString::fromLatin1(base64)));
                continue;
            }
        }
        // Reached by an empty body too, which is then logged with its status, for example "HTTP
        // 200", when there is no error text.
        DDLogWarn(QStringLiteral("Failed to download image from URL: %1 (%2)")
                      .arg(url, result.error.isEmpty() ? QStringLiteral("HTTP %1").arg(result.status)
                                                       : result.error));
    }
    return encoded;
}

std::optional<QString> downloadAndEncodeRemoteImage(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    const QHash<QString, QString> encoded = VTEncodedRemoteImages({url});
    if (!encoded.contains(url)) return std::nullopt;
    return encoded.value(url);
}

QString encodeImagesInString(MarkdownDocument& document, const QString& html) {
    // Groups 1 and 3 are put back around the new address, so the other attributes survive. The
    // lazy part may start in an earlier image tag and run on to the first address of the wanted
    // kind; that earlier tag sits in group 1 and is kept as well.
    static const platform::Regex local(
        QStringLiteral("(<img (?:.*?)src=[\"'])(?!https?)([^\"']+)([\"'])"),
        platform::RegexCaseInsensitive | platform::RegexDotAll);
    static const platform::Regex remote(
        QStringLiteral("(<img (?:.*?)src=[\"'])(https?://[^\"']+)([\"'])"),
        platform::RegexCaseInsensitive | platform::RegexDotAll);

    QString text = html;
    const qsizetype localCount = local.countMatches(text);
    if (localCount > 0) {
        DDLogInfo(QStringLiteral("Base 64 encoding %1 local images").arg(localCount));
        // Lives for one call and holds whatever encodedPicture answered, failures included, so a
        // picture used ten times is read once.
        QHash<QString, QString> cache;
        const QString basePath = imageEncodingBasePath(document);
        const QString documentFolder = ownFolder(document);
        bool leftOut = false;
        // The match offsets refer to this copy; the callback reads from it while the result is
        // being built for text.
        const QString current = text;
        text = local.replaceAll(current, [&](const platform::RegexMatch& m) {
            const QString source = m.captured(current, 2);
            const QString plain = VTImageReferenceWithoutQuery(source);
            if (source.startsWith(QLatin1String("data:")) || !VTHasEmbeddableImageExtension(plain))
                return m.captured(current);
            std::optional<QString> resolved =
                VTDocumentPaths::of(document).resolvedFilesystemPathForImageReference(plain);
            // A resolved path that is no regular file is dropped, and the reference is then looked
            // up under the base path instead.
            if (resolved && !QFileInfo(*resolved).isFile()) resolved.reset();
            // The cleaned path is the key, so "a.png" and "img/../a.png" share one encoding when
            // they resolve to the same file.
            const QString key = resolved && !resolved->isEmpty() ? QDir::cleanPath(*resolved) : plain;
            QString value = cache.value(key);
            // Null means not yet tried. The stored answers are a data URL, the reference or
            // kLeftOut, none of which is null here.
            if (value.isNull()) {
                value = encodedPicture(resolved && !resolved->isEmpty()
                                           ? Base64::imagePathForReference(*resolved, QString())
                                           : Base64::imagePathForReference(plain, basePath),
                                       plain, documentFolder);
                cache.insert(key, value);
                DDLogDebug(QStringLiteral("Encoded image %1 (%2 bytes)")
                               .arg(QFileInfo(key).fileName()).arg(value.size()));
            }
            // A file that is not the document's own picture stays out; its alt text stays.
            if (value == kLeftOut) {
                leftOut = true;
                // The match ends at the quote after the address, so an alt attribute further on is
                // out of reach here. The marker address lets the second pass find the complete
                // tag.
                return m.captured(current, 1) + kLeftOutSource + m.captured(current, 3);
            }
            // An image that could not be encoded keeps its reference as written.
            if (!value.startsWith(QLatin1String("data:"))) return m.captured(current);
            return m.captured(current, 1) + value + m.captured(current, 3);
        });
        // The tags marked above, and only those, become their descriptions.
        if (leftOut) {
            static const platform::Regex marked(
                QStringLiteral("<img\\b[^>]*\\bsrc=[\"']%1[\"'][^>]*>").arg(platform::Regex::escapedPattern(kLeftOutSource)),
                platform::RegexCaseInsensitive | platform::RegexDotAll);
            // The back reference ends the text at the same kind of quote that opened it, so
            // alt="Bob's cat" gives the whole of Bob's cat.
            static const platform::Regex alt(QStringLiteral("\\balt=([\"'])(.*?)\\1"),
                                             platform::RegexCaseInsensitive | platform::RegexDotAll);
            const QString withMarks = text;
            text = marked.replaceAll(withMarks, [&](const platform::RegexMatch& m) {
                const QString tag = m.captured(withMarks);
                const auto description = alt.firstMatch(tag);
                // The description is copied as it stood in the HTML, entities included. A tag
                // without an alt attribute disappears altogether.
                return description ? description->captured(tag, 2) : QString();
            });
        }
    }

    // Searched after the local pass, because the captured offsets must fit the text as it is now.
    const QList<platform::RegexMatch> remoteMatches = remote.allMatches(text);
    if (!remoteMatches.isEmpty()) {
        QStringList urls;
        QSet<QString> seen;
        for (const platform::RegexMatch& m : remoteMatches) {
            const QString url = m.captured(text, 2);
            if (url.isEmpty() || !VTHasEmbeddableImageExtension(VTImageReferenceWithoutQuery(url)) ||
                seen.contains(url))
                continue;
            // An address used several times is requested once; the replacement below looks it up
            // for each of its tags.
            seen.insert(url);
            urls.append(url);
        }
        DDLogInfo(QStringLiteral("Downloading and encoding %1 remote images").arg(urls.size()));
        const QHash<QString, QString> encoded = VTEncodedRemoteImages(urls);
        const QString current = text;
        text = remote.replaceAll(current, [&](const platform::RegexMatch& m) {
            const QString url = m.captured(current, 2);
            if (!VTHasEmbeddableImageExtension(VTImageReferenceWithoutQuery(url))) return m.captured(current);
            const QString dataURL = encoded.value(url);
            if (dataURL.isEmpty()) {
                DDLogInfo(QStringLiteral("Failed to download remote image, keeping original URL"));
                return m.captured(current);
            }
            DDLogInfo(QStringLiteral("Downloaded and encoded %1").arg(dataURL.size()));
            return m.captured(current, 1) + dataURL + m.captured(current, 3);
        });
    }
    return text;
}

std::optional<QImage> createImageAttachmentFromSource(MarkdownDocument& document,
                                                      const QString& source) {
    DDLogInfo(QStringLiteral("Creating image attachment from source: %1").arg(source));
    QImage image;
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        const QUrl url(source);
        if (!url.isValid()) {
            DDLogWarn(QStringLiteral("Invalid URL: %1").arg(source));
            return std::nullopt;
        }
        const VTRemoteFetch::Result result = VTRemoteFetch::fetch({source}, downloadOptions()).value(source);
        // Nothing is returned for a failed fetch, an empty body or a status from 300 up, and
        // processImagesInHTMLString then leaves the tag alone.
        if (!result.ok() || result.data.isEmpty() || result.status >= 300) {
            DDLogWarn(QStringLiteral("Failed to download image data from URL: %1").arg(source));
            return std::nullopt;
        }
        if (!image.loadFromData(result.data)) {
            DDLogError(QStringLiteral("Failed to create image from remote data"));
            return std::nullopt;
        }
    } else {
        // File names are percent-encoded in HTML: "my%20pic.png" must become "my pic.png" before
        // the disk is asked.
        QString path = QUrl::fromPercentEncoding(source.toUtf8());
        if (path.isEmpty()) path = source;
        path = VTImageReferenceWithoutQuery(path);
        if (path.startsWith(QLatin1String("file://"))) path = QUrl(path).toLocalFile();
        // Relative paths start from the folder of the base URL: with a base of "/docs/a.md",
        // "img/b.png" becomes "/docs/img/b.png".
        if (QFileInfo(path).isRelative())
            path = QFileInfo(document.baseURL().toLocalFile()).dir().filePath(path);
        if (!QFileInfo(path).isFile()) {
            DDLogError(QStringLiteral("Image file does not exist: %1").arg(path));
            return std::nullopt;
        }
        // Only the document's own pictures, read once from the bytes judged.
        const VTFileAccess::ExportPicture picture = VTFileAccess::readPictureForExport(path, ownFolder(document));
        if (!picture.taken()) return std::nullopt;
        if (!image.loadFromData(picture.bytes)) {
            DDLogError(QStringLiteral("Failed to load image from file: %1").arg(path));
            return std::nullopt;
        }
    }
    if (image.isNull()) {
        DDLogWarn(QStringLiteral("Failed to create image attachment from source: %1").arg(source));
        return std::nullopt;
    }
    return image;
}

ProcessedImageHTML processImagesInHTMLString(MarkdownDocument& document, const QString& html) {
    static const platform::Regex tag(QStringLiteral("<img[^>]+src=[\"']([^\"']+)[\"'][^>]*>"),
                                     platform::RegexCaseInsensitive | platform::RegexDotAll);
    DDLogDebug(QStringLiteral("Searching for image tags in HTML string (length: %1)").arg(html.size()));
    ProcessedImageHTML result{html, {}};
    const QList<platform::RegexMatch> matches = tag.allMatches(html);
    if (matches.isEmpty()) {
        DDLogDebug(QStringLiteral("No image tags found in HTML"));
        return result;
    }
    DDLogInfo(QStringLiteral("Found %1 image tags").arg(matches.size()));
    // Runs from the last match to the first, because a placeholder differs in length from its tag;
    // the offsets of the matches still to come lie before the change and stay valid.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const platform::RegexMatch& m = matches.at(i);
        const QString source = m.captured(html, 1);
        DDLogInfo(QStringLiteral("Processing image %1: src='%2', range={%3, %4}")
                      .arg(i).arg(source).arg(m.start()).arg(m.length()));
        const std::optional<QImage> image = createImageAttachmentFromSource(document, source);
        if (!image) {
            DDLogWarn(QStringLiteral("Failed to create attachment for image %1: %2").arg(i).arg(source));
            continue;
        }
        result.imageAttachments.append(*image);
        DDLogInfo(QStringLiteral("Successfully created attachment for image %1").arg(i));
        // The number is the index just appended, so images that fail leave no gap. With three
        // images of which the middle one fails, the last is number 0 and the first number 1.
        const QString placeholder =
            QStringLiteral("__IMAGE_PLACEHOLDER_%1__").arg(result.imageAttachments.size() - 1);
        result.html.replace(m.start(), m.length(), placeholder);
        DDLogInfo(QStringLiteral("Replaced image tag with placeholder: %1").arg(placeholder));
    }
    DDLogInfo(QStringLiteral("Stored %1 image attachments with processed HTML").arg(result.imageAttachments.size()));
    return result;
}

void addImageAttachmentsToAttributedString(QTextDocument& text, const QList<QImage>& attachments) {
    DDLogInfo(QStringLiteral("addImageAttachmentsToAttributedString: retrieved %1 attachments")
                  .arg(attachments.size()));
    if (attachments.isEmpty()) {
        DDLogWarn(QStringLiteral("No image attachments found, returning original string"));
        return;
    }
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const QString placeholder = QStringLiteral("__IMAGE_PLACEHOLDER_%1__").arg(i);
        // The underscores after the number keep placeholder 1 from matching inside placeholder 11.
        QTextCursor found = text.find(placeholder, 0, QTextDocument::FindCaseSensitively);
        if (found.isNull()) {
            DDLogWarn(QStringLiteral("Placeholder '%1' not found in attributed string").arg(placeholder));
            continue;
        }
        const QUrl name(QStringLiteral("vtattachment://%1").arg(i));
        // The image is registered under the same name that the format below carries; without this
        // resource the document would hold a reference to nothing.
        text.addResource(QTextDocument::ImageResource, name, attachments.at(i));
        QTextImageFormat format;
        format.setName(name.toString());
        format.setWidth(attachments.at(i).width());
        format.setHeight(attachments.at(i).height());
        // The cursor still selects the placeholder, so inserting the image replaces that text.
        found.insertImage(format);
    }
}

// Walks the blocks of the whole document, those in table cells included, and stops at the first
// fragment with an image format.
bool attributedStringHasImages(const QTextDocument& text) {
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) return true;
    return false;
}

}  // namespace VTImageEmbedding
