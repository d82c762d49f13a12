#pragma once
// Images of exported HTML as data URLs (local files read, remote ones downloaded), and image
// tags as numbered placeholders for rich-text output.
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class MarkdownDocument;
class QTextDocument;

namespace VTImageEmbedding {

QString imageEncodingBasePath(MarkdownDocument& document);
QString encodeImagesInString(MarkdownDocument& document, const QString& html);
// URL -> data URL, for the images that were downloaded.
QHash<QString, QString> VTEncodedRemoteImages(const QStringList& urls);
std::optional<QString> downloadAndEncodeRemoteImage(const QString& url);

QString VTImageReferenceWithoutQuery(const QString& reference);
bool VTHasEmbeddableImageExtension(const QString& reference);

// The HTML with every loadable image tag replaced by "__IMAGE_PLACEHOLDER_<n>__"; placeholder n
// stands for imageAttachments[n] (the last image of the text is number 0).
struct ProcessedImageHTML {
    QString html;
    QList<QImage> imageAttachments;
};
ProcessedImageHTML processImagesInHTMLString(MarkdownDocument& document, const QString& html);
std::optional<QImage> createImageAttachmentFromSource(MarkdownDocument& document,
                                                      const QString& source);
// Puts the images in place of their placeholders in a rich-text document.
void addImageAttachmentsToAttributedString(QTextDocument& text, const QList<QImage>& attachments);
bool attributedStringHasImages(const QTextDocument& text);

}  // namespace VTImageEmbedding

#include "app/epub_docx/VTRemoteFetch.h"
namespace VTImageEmbedding {
// The download limits of remote images (20 s, 6 at a time, 20 MiB unless changed).
VTRemoteFetch::Options downloadOptions();
void setDownloadOptions(const VTRemoteFetch::Options& options);
}  // namespace VTImageEmbedding
