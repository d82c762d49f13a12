#pragma once
// HTML to EPUB 3: one page becomes a book with a single chapter, a package document, a
// navigation document, a style sheet, the chapter's images and an optional cover. Class methods
// only; nothing survives a call. The package is assembled in a UUID folder inside the private
// temporary folder and zipped in process (minizip); the book replaces the target only through
// a temporary file beside it and a rename.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/VTError.h"

class QPainter;

inline constexpr const char* kVTEPUBGeneratorErrorDomain = "VTEPUBGeneratorErrorDomain";

// A progress report: a message and a fraction (0.01 ... 1.0), always on the main thread.
using VTEPUBProgressCallback = std::function<void(const QString& message, double fraction)>;
Q_DECLARE_METATYPE(VTEPUBProgressCallback)

// An error of the generator with what some codes carry besides their message.
struct VTEPUBError : VTError {
    using VTError::VTError;
    VTEPUBError() = default;
    VTEPUBError(const VTError& e) : VTError(e) {}  // NOLINT: file system errors pass through
    std::optional<VTError> underlying;  // the file system's own error
    QString errorOutput;                // codes 11 and 12: what the zip writer reported
    QStringList validationErrors;       // codes 14 and 16
};

// One heading of the table of contents.
struct VTNavigationItem {
    QString title;
    QString id;
    QList<VTNavigationItem> children;
    int level = 1;
};

// The answer of one remote image fetch.
struct VTEPUBFetchResult {
    QByteArray data;
    VTError error;  // "NSURLErrorDomain": -1001 on time-out, the HTTP status for 400 and above
};

class VTEPUBGenerator {
  public:
    // "version", "customCSS", "validateXHTML", "autoFixXHTML" (both from the user defaults at
    // the time of the call) and "generateDefaultCover".
    static QVariantMap defaultOptions();
    static bool validateMetadata(const QVariantMap& metadata, VTEPUBError* error);

    // An absent cover path (nullopt) lets the generator draw a default cover; an empty one
    // means no cover.
    static bool generateEPUBFromHTML(const QString& html, const QVariantMap& metadata,
                                     const std::optional<QString>& coverImagePath,
                                     const QString& outputPath, VTEPUBError* error);
    static bool generateEPUBFromHTML(const QString& html, const QVariantMap& metadata,
                                     const std::optional<QString>& coverImagePath,
                                     const QString& outputPath, const QVariantMap& options,
                                     VTEPUBError* error);

    // The chapter: styles moved into options["customCSS"], images copied or fetched into
    // OEBPS/images below options["tempDir"], markup made well-formed. Nothing when the images
    // folder cannot be made, a picture cannot be written into it (options["failure"] says
    // which and why) or the page is too large.
    static std::optional<QString> processHTMLContent(const QString& html, QVariantMap& options);
    // Every id made a valid XML id (percent-encoding decoded, other characters as "-", unique)
    // and every link made to resolve inside the book: jumps to an id of the chapter follow its
    // new name, web and mail addresses stay, and any other address (a file of this machine, the
    // preview's own page, a fragment the chapter lacks) leaves the link text without a link.
    static QString resolveIdsAndLinks(const QString& body);

    // Well-formedness of the chapter: one readable text per error (empty when well-formed).
    static QStringList validateXHTML(const QString& xhtml, VTEPUBError* error);
    // Numbered lines around a 1-based line with a caret under the column; nothing when out of
    // range.
    static std::optional<QString> extractErrorContext(const QString& content, long line, long column);
    // libxml2's recovering parse written out again as XML; nothing when even that fails.
    static std::optional<QString> repairXHTML(const QString& xhtml);
    // The author's markup that browsers take but a book's check refuses, as the check wants it:
    // content straight inside a list or definition list, a caption after a table's rows, and
    // HTML's former presentational elements and attributes ("center", "font", align="center")
    // made the elements and styles that look the same. A chapter that needs nothing, or does
    // not parse, comes back as it is.
    static QString withMarkupForTheBook(const QString& xhtml);

    static QString generateStyleCSS(const QVariantMap& options);
    static QString generateContentOPF(const QVariantMap& metadata, const QString& contentPath,
                                      const std::optional<QString>& coverPath,
                                      const QVariantMap& options);
    static QString generateNavigationDocument(const QVariantMap& metadata, const QString& contentPath,
                                              const QVariantMap& options);
    static QList<VTNavigationItem> navigationItems(const QString& content);
    static void appendNavigationItems(const QList<VTNavigationItem>& items, QString& nav, int indent);
    static QString mediaTypeForImage(const QString& fileName);

    // Covers. Both answer the path relative to the output ("OEBPS") folder.
    static std::optional<QString> processCoverImage(const QString& path, const QString& outputDir,
                                                    VTEPUBError* error);
    static std::optional<QString> generateDefaultCoverImage(const QString& title, const QString& author,
                                                            const QString& outputDir, VTEPUBError* error);
    static QImage generateDefaultCoverImageForPreview(const QString& title, const QString& author);
    static QColor randomBookCoverColor(const QString& title);
    static void drawSubtleTextureInRect(QPainter& painter, const QRectF& rect);

    // Seams for tests: the remote image fetch (default: QNetworkAccessManager on a thread of
    // its own, no cookies, no disk cache) and its time-out (default 60 s).
    using RemoteFetcher = std::function<VTEPUBFetchResult(const QUrl& url, int timeoutMs)>;
    static void setRemoteFetcher(RemoteFetcher fetcher);
    static void setRemoteTimeoutMs(int ms);
    static int remoteTimeoutMs();
    static VTEPUBFetchResult fetchRemoteImage(const QUrl& url, int timeoutMs);

    // Pages larger than this are refused.
    static constexpr qint64 kMaxHTMLBytes = 64LL * 1024 * 1024;
    // Downloads and decoded images are capped as well.
    static constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;
    static constexpr int kImageAllocationLimitMB = 256;

    static void reportProgress(const QVariantMap& options, const QString& message, double fraction);
    static QString xmlEscape(const QString& text);

  private:
    static bool zipPackage(const QString& workingFolder, const QString& archivePath, VTEPUBError* error);
};
