#pragma once
// Which files of a folder count as navigable documents, in which order they come, and which
// files and packages the folder review mode shows. Extensions are compared in lower case.
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

class VTSiblingFileList {
  public:
    // The Markdown and text extensions, plus "wikiLinkDefaultExtension" (without a leading ".")
    // and `extension` when they are not empty.
    static QSet<QString> navigationExtensionsIncludingExtension(const QString& extension);
    // The folder's files (not folders or packages, not hidden) with a navigation extension,
    // sorted by name in file-browser order. A folder that cannot be listed gives nothing.
    static QList<QUrl> documentURLsInDirectoryAtURL(const QUrl& folder,
                                                    const QString& currentExtension);
    // The navigation extensions plus outlines and Word documents.
    static QSet<QString> reviewExtensions();
    static QSet<QString> reviewPackageExtensions();
    static bool isReviewPackageURL(const QUrl& url);
    // For a review package folder: its first "text.*" member, or empty when it has none; for
    // anything else (a missing package too) the URL itself.
    static QUrl previewURLForReviewItemAtURL(const QUrl& url);
    // The folder's reviewable files and the packages that have a text member, sorted by name;
    // word-processor lock files ("~$...") are left out.
    static QList<QUrl> reviewableURLsInDirectoryAtURL(const QUrl& folder);
    // The entry `offset` places from the URL's (compared by standardised, link-resolved path);
    // empty when the URL is not listed, the offset is 0 or the place is outside the list.
    static QUrl siblingInURLs(const QList<QUrl>& urls, const QUrl& url, qint64 offset);

    // The order a file browser shows: case-insensitive, digit runs compared by their value
    // (ICU collation of the user's locale with numeric ordering). Ties fall back to the exact
    // text, so the order is total.
    static int localizedStandardCompare(const QString& a, const QString& b);
};
