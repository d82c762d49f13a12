// The book as a whole: options, the metadata check, the working folder, the order in which the
// parts are written, packing and the final swap into place.
#include "app/epub_docx/VTEPUBGenerator.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include "platform/core/SaveFile.h"
#include <QUuid>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/document/VTPathUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

// For failures the generator numbers itself; where a file system error lies behind one,
// withUnderlying attaches it.
VTEPUBError epubError(int code, const QString& message) {
    return VTEPUBError(QString::fromLatin1(kVTEPUBGeneratorErrorDomain), code, message);
}

// The text from strerror is in the locale's encoding, hence fromLocal8Bit.
VTError posixError(int err, const QString& what) {
    return VTError(QStringLiteral("NSPOSIXErrorDomain"), err,
                   QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))));
}

// Written whole to a temporary file beside the target, then renamed into place.
bool writeWhole(const QString& path, const QByteArray& bytes, VTError* error) {
    platform::SaveFile file(path);
    // A write that takes fewer bytes than offered is a failure like any other, and then commit is
    // not reached.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                             QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// An existing folder is fine. The error code comes from errno, with EIO standing in when errno is
// 0, so that a failure never carries code 0.
bool makeFolder(const QString& path, VTError* error) {
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) return true;
    if (error) *error = posixError(errno ? errno : EIO, QStringLiteral("Could not create %1").arg(path));
    return false;
}

// Takes the error by value and returns the changed copy, so a freshly built epubError can be
// wrapped in one expression.
VTEPUBError withUnderlying(VTEPUBError e, const VTError& underlying) {
    e.underlying = underlying;
    return e;
}

}  // namespace

// There is no "progress" entry, so a book made with these options alone reports no progress. The
// two XHTML switches are read anew on every call, so a changed setting applies to the next book.
QVariantMap VTEPUBGenerator::defaultOptions() {
    const auto& defaults = platform::UserDefaults::standardUserDefaults();
    QVariantMap options;
    options.insert(QStringLiteral("version"), QStringLiteral("3.0"));
    options.insert(QStringLiteral("customCSS"), QString());
    options.insert(QStringLiteral("validateXHTML"), defaults.boolForKey(QStringLiteral("validateXHTML")));
    options.insert(QStringLiteral("autoFixXHTML"), defaults.boolForKey(QStringLiteral("autoFixXHTML")));
    options.insert(QStringLiteral("generateDefaultCover"), true);
    return options;
}

// An absent key and an empty value count alike, because toString gives an empty string for both.
// All missing keys are gathered before failing, so a book lacking both is told "title, language"
// at once. On success error is left alone.
bool VTEPUBGenerator::validateMetadata(const QVariantMap& metadata, VTEPUBError* error) {
    QStringList missing;
    // A book needs no creator (EPUB asks for none): without a writer's name it has no
    // creator element rather than the login name of whoever made it.
    for (const char* key : {"title", "language"})
        if (metadata.value(QLatin1String(key)).toString().isEmpty()) missing << QLatin1String(key);
    if (missing.isEmpty()) return true;
    if (error) *error = epubError(1, QStringLiteral("Missing required metadata: %1").arg(missing.join(QStringLiteral(", "))));
    return false;
}

QString VTEPUBGenerator::xmlEscape(const QString& text) {
    QString out = text;
    // The ampersand must go first: replaced later, it would hit the ampersands of the entities
    // just inserted and turn &lt; into &amp;lt;. For the same reason text must be escaped only
    // once. Apostrophes stay, so an attribute holding the result needs double quotes.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

void VTEPUBGenerator::reportProgress(const QVariantMap& options, const QString& message, double fraction) {
    const QVariant value = options.value(QStringLiteral("progress"));
    // Without a "progress" entry the value is an invalid QVariant, which converts to nothing, so
    // reporting is optional. An entry holding an empty function is caught by the check below;
    // calling it would throw.
    if (!value.canConvert<VTEPUBProgressCallback>()) return;
    const auto callback = value.value<VTEPUBProgressCallback>();
    if (!callback) return;
    const double clamped = std::clamp(fraction, 0.01, 1.0);
    // A null message becomes an empty but non-null string before it reaches the callback.
    const QString text = message.isNull() ? QString(QLatin1String("")) : message;
    // On the main thread the callback runs before this returns. From another thread it is queued
    // with copies of the callback, text and fraction, as it may run after the caller has moved on
    // or finished.
    if (platform::isMainThread())
        callback(text, clamped);
    else
        platform::dispatchMainAsync([callback, text, clamped] { callback(text, clamped); });
}

bool VTEPUBGenerator::generateEPUBFromHTML(const QString& html, const QVariantMap& metadata,
                                           const std::optional<QString>& coverImagePath,
                                           const QString& outputPath, VTEPUBError* error) {
    return generateEPUBFromHTML(html, metadata, coverImagePath, outputPath, defaultOptions(), error);
}

// The steps depend on one another. The chapter comes first, because processing it fills the
// working options that the style sheet is made from; the cover precedes the package document,
// which receives its path; packing needs all files on disk. Progress runs from 0.05 to 0.98 in
// this function. Until the last step outputPath is not touched, so a failure before that leaves an
// older book there as it was.
bool VTEPUBGenerator::generateEPUBFromHTML(const QString& html, const QVariantMap& metadata,
                                           const std::optional<QString>& coverImagePath,
                                           const QString& outputPath, const QVariantMap& options,
                                           VTEPUBError* error) {
    // Stores the error if the caller wants one and answers false, so each step can leave with a
    // single return.
    auto fail = [&](const VTEPUBError& e) {
        if (error) *error = e;
        return false;
    };
    // Checked before anything is created, so missing metadata leaves nothing on disk to clean up.
    if (!validateMetadata(metadata, error)) return false;

    VTError fsError;
    // A new UUID for each call keeps books made at the same time out of each other's folders.
    const QString workingFolder = QDir(platform::privateTempFolder())
                                      .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Code 1 is shared with validateMetadata; this case is the one that carries an underlying
    // error.
    if (!makeFolder(workingFolder, &fsError))
        return fail(withUnderlying(epubError(1, QStringLiteral("Failed to create temporary directory")), fsError));
    // A book that fails leaves no copies of the document's pictures behind either.
    struct FolderGuard {
        QString path;
        // Runs on every return from here on. Locals declared later, such as the source file, are
        // destroyed first, so the archive is closed before its folder is removed.
        ~FolderGuard() { QDir(path).removeRecursively(); }
    } folderGuard{workingFolder};
    const QString oebps = QDir(workingFolder).filePath(QStringLiteral("OEBPS"));
    if (!makeFolder(oebps, &fsError))
        return fail(withUnderlying(epubError(2, QStringLiteral("Failed to create OEBPS directory")), fsError));

    // The content is exactly these bytes, with no line break at the end, since readers compare it
    // as a whole.
    if (!writeWhole(QDir(workingFolder).filePath(QStringLiteral("mimetype")), QByteArrayLiteral("application/epub+zip"), &fsError))
        return fail(withUnderlying(epubError(3, QStringLiteral("Failed to write mimetype file")), fsError));
    const QString metaInf = QDir(workingFolder).filePath(QStringLiteral("META-INF"));
    if (!makeFolder(metaInf, &fsError))
        return fail(withUnderlying(epubError(4, QStringLiteral("Failed to create META-INF directory")), fsError));
    // full-path counts from the root of the package and must agree with the folder and file name
    // under which the package document is written below.
    const QByteArray container =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
        "  <rootfiles>\n"
        "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
        "  </rootfiles>\n"
        "</container>";
    if (!writeWhole(QDir(metaInf).filePath(QStringLiteral("container.xml")), container, &fsError))
        return fail(withUnderlying(epubError(5, QStringLiteral("Failed to write container.xml")), fsError));

    reportProgress(options, QStringLiteral("Preparing the book"), 0.05);

    // The caller's options are const, while processHTMLContent writes into the map it gets: the
    // page's styles under "customCSS" and, when it fails, the reason under "failure". The copy
    // takes these, and later steps must use it rather than options.
    QVariantMap working = options;
    working.insert(QStringLiteral("tempDir"), workingFolder);
    std::optional<QString> chapter = processHTMLContent(html, working);
    if (!chapter) {
        const QString failure = working.value(QStringLiteral("failure")).toString();
        return fail(epubError(6, failure.isEmpty() ? QStringLiteral("Failed to process HTML content") : failure));
    }

    if (working.value(QStringLiteral("validateXHTML")).toBool()) {
        reportProgress(options, QStringLiteral("Checking the chapter"), 0.76);
        const QStringList errors = validateXHTML(*chapter, nullptr);
        if (!errors.isEmpty()) {
            DDLogWarn(QStringLiteral("XHTML validation found %1 error(s):\n%2").arg(errors.size()).arg(errors.join(QLatin1Char('\n'))));
            // Without automatic fixes a single error stops the book with code 14. The texts go
            // into the message and, as a list, into validationErrors.
            if (!working.value(QStringLiteral("autoFixXHTML")).toBool()) {
                VTEPUBError e = epubError(
                    14, QStringLiteral("XHTML validation failed with %1 error(s). The EPUB may not display correctly.\n\n"
                                       "Errors:\n%2\n\nTo attempt automatic fixes, enable the \"Automatically fix errors\" option.")
                            .arg(errors.size())
                            .arg(errors.join(QLatin1Char('\n'))));
                e.validationErrors = errors;
                return fail(e);
            }
            DDLogInfo(QStringLiteral("Attempting to auto-fix XHTML validation errors..."));
            if (std::optional<QString> repaired = repairXHTML(*chapter)) {
                const QStringList left = validateXHTML(*repaired, nullptr);
                if (left.isEmpty()) {
                    DDLogInfo(QStringLiteral("XHTML auto-fix repaired the chapter"));
                } else {
                    DDLogWarn(QStringLiteral("XHTML auto-fix left %1 error(s):\n%2").arg(left.size()).arg(left.join(QLatin1Char('\n'))));
                }
                // The repair is taken only if it helps: 5 errors down to 2 replaces the chapter, 5
                // that stay 5 leaves it as it was. Errors that remain are logged and do not stop
                // the book.
                if (left.size() < errors.size() || left.isEmpty()) chapter = repaired;
            } else {
                DDLogWarn(QStringLiteral("XHTML auto-fix could not repair the chapter; it is written as it is"));
            }
        }
    }

    reportProgress(options, QStringLiteral("Writing the chapter"), 0.82);
    if (!writeWhole(QDir(oebps).filePath(QStringLiteral("content.xhtml")), chapter->toUtf8(), &fsError))
        return fail(withUnderlying(epubError(7, QStringLiteral("Failed to write content.xhtml")), fsError));
    // Takes working, not options, because the styles found in the page exist only there.
    if (!writeWhole(QDir(oebps).filePath(QStringLiteral("style.css")), generateStyleCSS(working).toUtf8(), &fsError))
        return fail(withUnderlying(epubError(8, QStringLiteral("Failed to write style.css")), fsError));

    std::optional<QString> coverPath;
    // A picture the user chose must make it into the book, so its failure ends the run. A default
    // cover that cannot be drawn or written is only logged, and the book goes on without one.
    if (coverImagePath && !coverImagePath->isEmpty()) {
        VTEPUBError coverError;
        coverPath = processCoverImage(*coverImagePath, oebps, &coverError);
        if (!coverPath) return fail(coverError);
    } else if (!coverImagePath && working.value(QStringLiteral("generateDefaultCover")).toBool()) {
        VTEPUBError coverError;
        const QString title = metadata.contains(QStringLiteral("title")) ? metadata.value(QStringLiteral("title")).toString()
                                                                          : QStringLiteral("Untitled");
        coverPath = generateDefaultCoverImage(title, metadata.value(QStringLiteral("creator")).toString(), oebps, &coverError);
        if (!coverPath) DDLogWarn(QStringLiteral("Failed to generate default cover: %1").arg(coverError.message));
    }

    // Inserted after the repair has been decided on, so the two generators below get the same text
    // that was written to content.xhtml.
    working.insert(QStringLiteral("content"), *chapter);
    const QString opf = generateContentOPF(metadata, QStringLiteral("content.xhtml"), coverPath, working);
    if (!writeWhole(QDir(oebps).filePath(QStringLiteral("content.opf")), opf.toUtf8(), &fsError))
        return fail(withUnderlying(epubError(9, QStringLiteral("Failed to write content.opf")), fsError));

    reportProgress(options, QStringLiteral("Building the table of contents"), 0.88);
    const QString nav = generateNavigationDocument(metadata, QStringLiteral("content.xhtml"), working);
    if (!writeWhole(QDir(oebps).filePath(QStringLiteral("nav.xhtml")), nav.toUtf8(), &fsError))
        return fail(withUnderlying(epubError(10, QStringLiteral("Failed to write nav.xhtml")), fsError));

    reportProgress(options, QStringLiteral("Packaging the book"), 0.94);
    // The archive lies in the folder being packed, but zipPackage collects only mimetype, META-INF
    // and OEBPS, so it does not end up inside itself.
    const QString archive = QDir(workingFolder).filePath(QStringLiteral("output.epub"));
    DDLogDebug(QStringLiteral("EPUB Generator: Creating EPUB in temp directory: %1").arg(archive));
    VTEPUBError zipError;
    if (!zipPackage(workingFolder, archive, &zipError)) return fail(zipError);
    DDLogDebug(QStringLiteral("EPUB Generator: EPUB created successfully in temp directory"));
    reportProgress(options, QStringLiteral("Saving the book"), 0.98);
    DDLogDebug(QStringLiteral("EPUB Generator: Moving EPUB from %1 to %2").arg(archive, outputPath));

    // The old book stays until the new one is complete beside it; then one rename replaces it.
    QFile source(archive);
    platform::SaveFile target(outputPath);
    // The target is opened only if the finished archive can be read.
    bool moved = source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly);
    while (moved && !source.atEnd()) {
        // Copies at most 1 MiB at a time, so memory use does not grow with the book; an archive of
        // 2.5 MiB takes three rounds.
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk before the end means a read error. Treating it as a failure also ends the
        // loop, which would otherwise spin without advancing.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) moved = false;
    }
    // Commit comes only after a complete copy; any earlier failure cancels, so a partial copy
    // never replaces the old book.
    if (moved) moved = target.commit();
    else target.cancelWriting();
    if (!moved) {
        // The target's text goes first. If it has none, the trouble was on the reading side and
        // the source's text is used; with neither, the generator's own code 13 is reported.
        const QString reason = target.errorString().isEmpty() ? source.errorString() : target.errorString();
        DDLogError(QStringLiteral("EPUB Generator: Failed to move EPUB to final location: %1").arg(reason));
        if (reason.isEmpty()) return fail(epubError(13, QStringLiteral("Failed to move EPUB to final location")));
        return fail(VTEPUBError(QStringLiteral("NSCocoaErrorDomain"), 512,
                                QStringLiteral("Could not write %1: %2").arg(outputPath, reason)));
    }
    // Closed before the folder is removed, because Windows refuses to delete a file that is still
    // open.
    source.close();
    DDLogDebug(QStringLiteral("EPUB Generator: Successfully moved EPUB to final location"));
    // The book is already in place, so a folder that cannot be removed is logged and does not turn
    // success into failure. The guard tries once more on return.
    if (!QDir(workingFolder).removeRecursively())
        DDLogError(QStringLiteral("Failed to clean up temporary directory: %1").arg(workingFolder));
    // Clears whatever the caller's variable held before, so that an old error is not taken for one
    // of this run.
    if (error) *error = VTEPUBError();
    return true;
}

namespace {

// Entry names below a folder of the working folder, in name order.
QStringList filesBelow(const QString& root, const QString& folder) {
    QStringList names;
    // A std::function, because a lambda that calls itself needs a name it can capture.
    std::function<void(const QString&)> walk = [&](const QString& relative) {
        const QDir dir(QDir(root).filePath(relative));
        // Hidden and system files are asked for explicitly, as QDir leaves them out otherwise.
        // Sorting by name within each folder gives the entries a repeatable order.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& info : entries) {
            // Names are joined with a slash, as ZIP entry names require, and keep the top folder:
            // "OEBPS", then "OEBPS/images", then "OEBPS/images/cover.jpg". Folders get no entry of
            // their own, so an empty one does not show up in the book.
            const QString child = relative + QLatin1Char('/') + info.fileName();
            // Tested before isDir, which follows links and would lead the walk out of the working
            // folder.
            if (info.isSymLink()) continue;  // the package holds only what the generator wrote
            if (info.isDir()) walk(child);
            else names << child;
        }
    };
    walk(folder);
    return names;
}

}  // namespace

// Writes mimetype first and uncompressed, then everything below META-INF and OEBPS compressed.
// Code 11 covers failures up to and including mimetype, code 12 those after it. Once the archive
// is open, each failing path has to close zf itself before returning, since nothing else releases
// it.
bool VTEPUBGenerator::zipPackage(const QString& workingFolder, const QString& archivePath, VTEPUBError* error) {
    auto fail = [&](int code, const QString& message, const QString& output) {
        DDLogError(QStringLiteral("EPUB Generator: %1: %2").arg(message, output));
        if (error) {
            *error = epubError(code, message);
            error->errorOutput = output.isEmpty() ? QStringLiteral("No error output available") : output;
        }
        return false;
    };
    QFile::remove(archivePath);
    // minizip takes a plain C string, so the path is converted to the file system's encoding; the
    // byte array has to stay alive while its pointer is in use.
    const QByteArray native = QFile::encodeName(archivePath);
    zipFile zf = zipOpen64(native.constData(), APPEND_STATUS_CREATE);
    if (!zf) return fail(11, QStringLiteral("Failed to create initial EPUB archive"), QStringLiteral("Could not create %1").arg(archivePath));

    // Read once, so that all entries carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    // Stored entries carry no extra field, so "mimetype" sits at its fixed offset for readers
    // that sniff the first bytes.
    auto add = [&](const QString& name, const QByteArray& data, bool compress) -> int {
        zip_fileinfo info{};
        info.tmz_date.tm_sec = uInt(now.time().second());
        info.tmz_date.tm_min = uInt(now.time().minute());
        info.tmz_date.tm_hour = uInt(now.time().hour());
        info.tmz_date.tm_mday = uInt(now.date().day());
        // minizip counts months from 0, as C's struct tm does, and QDate from 1: March goes in as
        // 2. The year is passed in full.
        info.tmz_date.tm_mon = uInt(now.date().month() - 1);
        info.tmz_date.tm_year = uInt(now.date().year());
        // The upper 16 bits hold the Unix mode: a regular file, writable by its owner and readable
        // by everyone.
        info.external_fa = (0100644u << 16);
        const QByteArray entry = name.toUtf8();
        // The entry's header is written before its data, so minizip must be told beforehand
        // whether the size needs the 64-bit fields. The 32-bit ones end just below 0xFFFFFFFF,
        // which is itself the marker for a 64-bit size.
        const bool large = data.size() >= 0xFFFFFFFFLL;
        // Negative window bits make raw deflate data without a zlib header, as ZIP expects. 3 << 8
        // names Unix as the creating system, so that the mode above is understood, and 1 << 11
        // marks the entry name as UTF-8.
        int rc = zipOpenNewFileInZip4_64(zf, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         compress ? Z_DEFLATED : 0, compress ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS,
                                         DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 1 << 11, large ? 1 : 0);
        qsizetype offset = 0;
        while (rc == ZIP_OK && offset < data.size()) {
            // The length parameter is an unsigned int, so data goes in pieces of at most 1 GiB:
            // 2.5 GiB makes three calls.
            const unsigned chunk = unsigned(std::min<qsizetype>(data.size() - offset, 1 << 30));
            rc = zipWriteInFileInZip(zf, data.constData() + offset, chunk);
            offset += chunk;
        }
        // The entry is finished only if all data went in; otherwise the first failing code is
        // returned unchanged.
        if (rc == ZIP_OK) rc = zipCloseFileInZip(zf);
        return rc;
    };

    QFile mimetype(QDir(workingFolder).filePath(QStringLiteral("mimetype")));
    if (!mimetype.open(QIODevice::ReadOnly)) {
        zipClose(zf, nullptr);
        return fail(11, QStringLiteral("Failed to create initial EPUB archive"), QStringLiteral("mimetype: %1").arg(mimetype.errorString()));
    }
    // Must stay the first entry and uncompressed, or the media type would not be found at the
    // start of the file.
    if (const int rc = add(QStringLiteral("mimetype"), mimetype.readAll(), false); rc != ZIP_OK) {
        zipClose(zf, nullptr);
        return fail(11, QStringLiteral("Failed to create initial EPUB archive"), QStringLiteral("mimetype: zip error %1").arg(rc));
    }
    const QStringList entries = filesBelow(workingFolder, QStringLiteral("META-INF")) + filesBelow(workingFolder, QStringLiteral("OEBPS"));
    for (const QString& name : entries) {
        QFile file(QDir(workingFolder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            zipClose(zf, nullptr);
            return fail(12, QStringLiteral("Failed to add files to EPUB archive"), QStringLiteral("%1: %2").arg(name, file.errorString()));
        }
        const QByteArray data = file.readAll();
        // readAll returns what it got and reports no failure itself; without this check a file cut
        // short by a read error would be packed as if complete.
        if (file.error() != QFileDevice::NoError) {
            zipClose(zf, nullptr);
            return fail(12, QStringLiteral("Failed to add files to EPUB archive"), QStringLiteral("%1: %2").arg(name, file.errorString()));
        }
        if (const int rc = add(name, data, true); rc != ZIP_OK) {
            zipClose(zf, nullptr);
            return fail(12, QStringLiteral("Failed to add files to EPUB archive"), QStringLiteral("%1: zip error %2").arg(name).arg(rc));
        }
    }
    // Closing writes the central directory, without which the archive cannot be read, so its
    // result decides as much as that of the entries.
    if (const int rc = zipClose(zf, nullptr); rc != ZIP_OK)
        return fail(12, QStringLiteral("Failed to add files to EPUB archive"), QStringLiteral("zip error %1 while finishing the archive").arg(rc));
    return true;
}
