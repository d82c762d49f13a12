/*
 * Writes a Markdown document as a TextBundle folder or a zipped TextPack. The processed text is
 * scanned for pictures and media, BundleCopier copies each accepted file into assets and hands
 * back its new address, and the text is rewritten before it is saved with its JSON files. All this
 * is staged in a temporary work folder; the result is then built under a hidden name beside the
 * target and renamed into place, so a failed export does not leave a half-written target. The
 * controller methods at the end choose compression, base folder and options, then call the
 * generator.
 */
#include "app/export/VTTextPackGenerator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/core/SaveFile.h"
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

#include "app/document/VTFileAccess.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTTextBundle.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportServices.h"
#include "app/export/MarkdownDocumentExportProfiles.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

// The largest picture or media file a bundle takes in.
constexpr qint64 kMaxAssetBytes = qint64(512) * 1024 * 1024;

// Suffixes are held in lower case, so callers must lower a suffix before they look it up.
const QSet<QString>& mediaExtensions() {
    static const QSet<QString> extensions = {"png", "jpg", "jpeg", "gif", "svg", "pdf",
                                             "webp", "avif", "webm", "ogg", "mp4",
                                             "mov", "avi", "mp3", "wav", "flac"};
    return extensions;
}

VTError fileError(const QString& message) {
    return VTError(QStringLiteral("NSCocoaErrorDomain"), 512, message);
}

// Reads errno, so it has to be called straight after the failing call, before another system call
// can overwrite the reason.
QString posixReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Why a file could not be written into `folder`, read from the folder's disk as it is now (the
// archive writer keeps no reason of its own): full, read-only, not ours to write; empty when
// none of these holds.
QString writeFailureReason(const QString& folder) {
    struct statvfs disk {};
    const QByteArray native = QFile::encodeName(folder);
    if (::statvfs(native.constData(), &disk) == 0) {
        // Tested before free space, because a read-only image can also report no free blocks and
        // would then be called full.
        if (disk.f_flag & ST_RDONLY) return QString::fromLocal8Bit(std::strerror(EROFS));
        if (disk.f_bavail == 0 || disk.f_favail == 0) return QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    if (::access(native.constData(), W_OK) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// Uses rename(2) directly: it moves files and folders alike, works only within one file system,
// and leaves its reason in errno for posixReason.
bool renamePath(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool removeAny(const QString& path) {
    const QFileInfo info(path);
    // isDir follows links, so without the link test a link to a folder would have that folder's
    // contents deleted; here just the link goes.
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Stops at the first failure and leaves what it has copied so far, so the caller removes the
// partial tree. QFile::copy refuses an existing target, which is why the destination should be a
// fresh path.
bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            // QFile::copy creates no folders, so each one, empty ones included, is made when the
            // iterator reaches it.
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// Puts `staged` (beside the target, same file system) in the target's place. The old target is
// moved aside first and put back if the swap fails.
bool swapIntoPlace(const QString& staged, const QString& target, VTError* error) {
    // For "/docs/Notes.textbundle" this is "/docs/.Notes.textbundle.old-" and a UUID: the same
    // folder, so the rename stays on one file system, and a name that meets no earlier leftover.
    const QString aside = QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                          QFileInfo(target).fileName() + QStringLiteral(".old-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    const bool hadTarget = QFileInfo(target).exists() || QFileInfo(target).isSymLink();
    // The old target must make way first, since rename cannot put a folder over one that has
    // contents.
    if (hadTarget && !renamePath(target, aside)) {
        if (error) *error = fileError(QStringLiteral("Could not replace %1: %2").arg(target, posixReason()));
        return false;
    }
    if (!renamePath(staged, target)) {
        // Kept before the old target is moved back, as that second rename may change errno.
        const QString reason = posixReason();
        if (hadTarget) renamePath(aside, target);
        if (error) *error = fileError(QStringLiteral("Could not move the export to %1: %2").arg(target, reason));
        return false;
    }
    // The old target is deleted only once the new one stands. A failure here is ignored because
    // the export itself is complete.
    if (hadTarget) removeAny(aside);
    return true;
}

// An address on the web by its scheme: a picture file whose name begins with "http" is the
// document's own.
bool isWebAddress(const QString& reference) {
    const QString scheme = QUrl(reference).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Copies files into one bundle's assets folder and remembers what it has placed. nameForSource
// lets a file used many times be copied once, while claimed keeps different files with the same
// name apart. Use one copier for each bundle, create assetsFolder before the first place call, and
// check failure afterwards, because an empty result alone does not mean an error.
struct BundleCopier {
    QString assetsFolder;
    QString baseDir;
    QHash<QString, QString> nameForSource;  // canonical path -> name in assets/
    QSet<QString> claimed;
    VTError failure;

    QString resolve(QString reference) const {
        // With the base folder "/docs", "my%20pic.png?v=2" becomes "my pic.png?v=2", then "my
        // pic.png", then "/docs/my pic.png".
        const QString decoded = QUrl::fromPercentEncoding(reference.toUtf8());
        if (!decoded.isEmpty()) reference = decoded;
        const qsizetype query = reference.indexOf(QLatin1Char('?'));
        if (query >= 0) reference.truncate(query);
        // mid(1) drops just the tilde and keeps the slash that joins the rest to the home folder.
        if (reference.startsWith(QLatin1String("~/"))) return QDir::homePath() + reference.mid(1);
        if (reference.startsWith(QLatin1Char('/'))) return reference;
        if (!baseDir.isEmpty()) return QDir(baseDir).filePath(reference);
        return reference;
    }

    // "assets/<name>" once the file is in the bundle; nothing when there is no such file or it
    // is not an image or media file. A failed copy sets `failure`.
    std::optional<QString> place(const QString& reference, const char* failureLog) {
        // One named "assets/..." is copied too: it lies beside the document (or in the bundle the
        // document is), never yet in the new bundle.
        if (reference.isEmpty() || isWebAddress(reference) || reference.contains(QLatin1String("://")))
            return std::nullopt;
        const QString path = resolve(reference);
        const QFileInfo info(path);
        // A data URL has no "://" and gets this far, but it names no file on disk, so it is turned
        // away here and stays in the text as written.
        if (!info.isFile() || !mediaExtensions().contains(info.suffix().toLower())) return std::nullopt;
        // The canonical path makes "pic.png", "./pic.png" and a link to the same file share one
        // key, and so one copy.
        const QString key = info.canonicalFilePath();
        if (nameForSource.contains(key)) return QStringLiteral("assets/") + nameForSource.value(key);
        // A second, different "pic.png" becomes "pic-2.png" and a third "pic-3.png". The complete
        // base name is used, so "a.b.png" turns into "a.b-2.png".
        QString name = info.fileName();
        for (int n = 2; claimed.contains(name); ++n)
            name = QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
        // Only the document's own pictures and media go into the bundle, from the bytes judged.
        const VTFileAccess::ExportPicture picture =
            VTFileAccess::readPictureForExport(path, baseDir, kMaxAssetBytes, true);
        if (!picture.taken()) {
            // One of the document's own files, refused only for its size, would leave the bundle
            // pointing outside itself: that is no whole bundle.
            if (VTFileAccess::exportMayRead(picture.path, baseDir) && QFileInfo(picture.path).size() > kMaxAssetBytes)
                failure = fileError(QStringLiteral("%1 is larger than %2 MB, more than a bundle carries")
                                        .arg(picture.path)
                                        .arg(kMaxAssetBytes / (1024 * 1024)));
            // A file refused for any reason other than its size sets no failure: the text keeps
            // its reference and the export goes on.
            return std::nullopt;
        }
        platform::SaveFile copy(assetsFolder + QLatin1Char('/') + name);
        // A short write counts as a failed copy just as a failed open or commit does, so a
        // truncated picture does not get an address in the text.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(picture.bytes) != picture.bytes.size() || !copy.commit()) {
            DDLogError(QString::fromLatin1(failureLog).arg(path));
            failure = fileError(QStringLiteral("Could not copy %1 into the bundle").arg(path));
            return std::nullopt;
        }
        // Recorded only after the commit, so a refused or failed file neither uses up a name nor
        // is later taken for one already in the bundle.
        claimed.insert(name);
        nameForSource.insert(key, name);
        return QStringLiteral("assets/") + name;
    }
};

}  // namespace

// Builds the bundle in a work folder in this order: assets, rewritten text, info and, if asked
// for, highlights. Only then does it touch the target's folder. Returns false with the reason in
// error, which may be null.
bool VTTextPackGenerator::generateTextBundleFromDocument(MarkdownDocument& document,
                                                         const QString& outputPath, bool compress,
                                                         const QString& baseDir,
                                                         const QString& criticMarkupType,
                                                         const Options& options, VTError* error) {
    const QString exportText =
        VTExportProcessing::processedMarkdownForExport(document, VTExportProcessing::exportSourceText(document).value_or(vtdocument::textOf(document)),
                                                       criticMarkupType);
    // Null marks failed processing, whereas an empty document gives an empty string that is not
    // null and is still exported. Nothing has been created yet, so there is nothing to clean up.
    if (exportText.isNull()) {
        if (error) *error = VTError(QString::fromLatin1(kErrorDomain), 1, QStringLiteral("Failed to process Markdown."));
        return false;
    }
    QString finalPath = outputPath;
    // Only the last suffix is exchanged: "/docs/My.Notes.textbundle" is written as
    // "/docs/My.Notes.textpack".
    if (compress) finalPath = QFileInfo(outputPath).path() + QLatin1Char('/') +
                              QFileInfo(outputPath).completeBaseName() + QStringLiteral(".textpack");
    const QString stem = QFileInfo(outputPath).completeBaseName();

    // Staged in the private temporary folder: <uuid>/<stem>.textbundle
    const QString work = platform::privateTempFolder() + QLatin1Char('/') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The bundle gets its own folder inside work, so a TextPack can be zipped from work with the
    // named bundle folder in it. An empty stem falls back to "document".
    const QString bundle = work + QLatin1Char('/') + (stem.isEmpty() ? QStringLiteral("document") : stem) +
                           QStringLiteral(".textbundle");
    BundleCopier copier;
    copier.assetsFolder = bundle + QStringLiteral("/assets");
    copier.baseDir = baseDir;
    if (!QDir().mkpath(copier.assetsFolder)) {
        if (error) *error = fileError(QStringLiteral("Could not create %1").arg(copier.assetsFolder));
        return false;
    }
    // Ends a failed export: removes the work folder, reports the error and returns false so that
    // callers can return its result. The staged copy beside the target lies outside work, so later
    // steps must delete that themselves first.
    auto failWith = [&](const VTError& e) {
        QDir(work).removeRecursively();
        if (error) *error = e;
        return false;
    };

    QString text = exportText;
    // Finds images written with a label, so "![Logo][Pic]" yields "pic". Labels are lowered here
    // and again at the lookup because Markdown matches them without regard to case.
    static const platform::Regex referenceImage(QStringLiteral("!\\[[^\\]]*\\]\\[([^\\]]+)\\]"));
    QSet<QString> referencedLabels;
    for (const platform::RegexMatch& m : referenceImage.allMatches(text))
        referencedLabels.insert(m.captured(text, 1).toLower());

    // Pictures and reference definitions of images and media as the Markdown reader finds
    // them (never in code), replaced from the end so that the places found stay right.
    {
        const VTExportProcessing::MarkdownPictureReferences references =
            VTExportProcessing::markdownPictureReferences(text);
        // Holds pointers into references.destinations, so that list must stay alive and unchanged
        // until the edits are applied. The text is not altered while they are gathered, as each
        // start counts in the text that was parsed.
        QList<std::pair<const VTExportProcessing::MarkdownDestination*, QString>> edits;
        for (const VTExportProcessing::MarkdownDestination& d : references.destinations) {
            // A destination with a label is treated as a reference definition, one without as a
            // picture written in place.
            const bool definition = !d.label.isEmpty();
            const bool referenced = definition && referencedLabels.contains(d.label.toLower());
            // Definitions also serve ordinary links, so one is tried only if its suffix is a media
            // type or an image uses its label. The label matters for a path such as "pic.png?v=2",
            // whose suffix here reads "png?v=2" although place cuts the query off.
            if (definition && !mediaExtensions().contains(QFileInfo(d.path).suffix().toLower()) && !referenced)
                continue;
            const std::optional<QString> placed = copier.place(d.path, "TextBundle: Failed to copy image: %1");
            // Checked before the result is used, since a failed copy and a reference that is
            // simply left alone both come back empty.
            if (copier.failure) return failWith(copier.failure);
            if (placed) {
                edits.append({&d, VTExportProcessing::writtenMarkdownDestination(*placed, d.angled)});
            } else if (referenced && !isWebAddress(d.path) &&
                       !d.path.startsWith(QLatin1String("assets/"))) {
                // Only logged: the reference stays as written and the export continues.
                DDLogWarn(QStringLiteral("TextBundle: Reference - Image not found at resolved path: %1")
                              .arg(copier.resolve(d.path)));
            }
        }
        // With edits at 10 and 40, the one at 40 goes first; doing 10 first and lengthening it by
        // 5 would move the other to 45. This depends on the destinations being listed in text
        // order, which edits keeps.
        for (auto it = edits.crbegin(); it != edits.crend(); ++it)
            text.replace(it->first->start, it->first->length, it->second);
    }

    // Parsed again because the edits above have shifted positions, and inCode must be asked about
    // places in the text as it now stands.
    const VTExportProcessing::MarkdownPictureReferences code = VTExportProcessing::markdownPictureReferences(text);
    // Capture 1 is the quoted address, the only part of the tag that gets replaced.
    static const platform::Regex htmlImage(QStringLiteral("<img[^>]+src=[\"']([^\"']+)[\"'][^>]*>"),
                                           platform::RegexCaseInsensitive);
    {
        // Match positions count in this copy, which equals the text just parsed for code. A change
        // to text between the two would make inCode test the wrong places.
        const QString current = text;
        text = htmlImage.replaceAll(current, [&](const platform::RegexMatch& m) {
            // An image tag shown inside code is sample text, so it is given back unchanged and its
            // file is not copied.
            if (code.inCode(m.start())) return m.captured(current);
            const QString source = m.captured(current, 1);
            const std::optional<QString> placed = copier.place(source, "TextBundle: HTML - Failed to copy image: %1");
            if (!placed) return m.captured(current);
            QString whole = m.captured(current);
            // The capture's position counts from the start of the text, so the start of the match
            // is taken off: a tag at 100 with its address at 110 is changed at index 10.
            whole.replace(m.start(1) - m.start(0), m.length(1), *placed);
            return whole;
        });
    }
    // The callback has no way to stop the replacement, so a failed copy is dealt with here, before
    // the text is written.
    if (copier.failure) return failWith(copier.failure);

    VTError writeError;
    if (!MarkdownExportController::writeFileAtomically(bundle + QStringLiteral("/text.md"), text.toUtf8(), &writeError))
        return failWith(writeError);

    QJsonObject info{{"version", 2},
                     {"type", "net.daringfireball.markdown"},
                     {"creatorIdentifier", QString::fromLatin1(kCreatorIdentifier)},
                     {"transient", false}};
    // The style is stored twice, at the top level and in a nested object, so a change to one has
    // to be made to the other. Without a style neither key is written.
    if (!options.readingStyle.isEmpty()) {
        info.insert("readingStyle", options.readingStyle);
        info.insert("com.corbelant.share", QJsonObject{{"readingStyle", options.readingStyle}});
    }
    if (!MarkdownExportController::writeFileAtomically(bundle + QStringLiteral("/info.json"),
                                                       QJsonDocument(info).toJson(QJsonDocument::Indented),
                                                       &writeError))
        return failWith(writeError);

    if (options.includeHighlights) {
        const QString highlights = VTSharedExportServices().readingHighlightsJSONForTextBundle(document);
        // An empty answer fails the whole export, so a bundle asked to carry highlights is not
        // delivered without them.
        if (highlights.isEmpty())
            return failWith(VTError(QString::fromLatin1(kErrorDomain), 3,
                                    QStringLiteral("Failed to export Reading Mode highlights.")));
        if (!MarkdownExportController::writeFileAtomically(bundle + QStringLiteral("/highlights.json"),
                                                           highlights.toUtf8(), &writeError))
            return failWith(writeError);
    }

    // Staging beside the target keeps the last step a rename within one file system, which the
    // temporary folder cannot promise. The leading dot hides the unfinished item, and the UUID
    // keeps it clear of other exports to the same name.
    const QString targetFolder = QFileInfo(finalPath).absolutePath();
    const QString staged = targetFolder + QStringLiteral("/.") + QFileInfo(finalPath).fileName() +
                           QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!compress) {
        DDLogDebug(QStringLiteral("TextBundle Generator: Moving tempDir from %1 to %2").arg(bundle, finalPath));
        // Copied rather than renamed because work may lie on another file system, where rename
        // fails.
        if (!copyTree(bundle, staged)) {
            removeAny(staged);
            DDLogError(QStringLiteral("TextBundle Generator: Failed to move to final location: %1").arg(finalPath));
            return failWith(fileError(QStringLiteral("Could not write the bundle beside %1").arg(finalPath)));
        }
        VTError moveError;
        if (!swapIntoPlace(staged, finalPath, &moveError)) {
            removeAny(staged);
            DDLogError(QStringLiteral("TextBundle Generator: Failed to move to final location: %1").arg(moveError.message));
            return failWith(moveError);
        }
        DDLogDebug(QStringLiteral("TextBundle Generator: Successfully moved to final location"));
        // The result is not checked: a leftover temporary folder does not undo a finished export.
        QDir(work).removeRecursively();
        return true;
    }

    DDLogDebug(QStringLiteral("TextPack Generator: Creating zip in temp directory: %1").arg(staged));
    VTError zipError;
    // Given work rather than bundle; the one entry in work is the .textbundle folder. The archive
    // is written straight to its staged name, so no second copy is needed.
    if (!VTWordConverter::createZipArchiveAtPath(staged, work, &zipError)) {
        QFile::remove(staged);
        DDLogError(QStringLiteral("TextPack Generator: zip command failed: %1").arg(zipError.message));
        const QString reason = writeFailureReason(targetFolder);
        // When the folder's state explains the failure, that reason leads and the archive writer's
        // message follows in brackets; otherwise that message stands alone.
        VTError packError(QString::fromLatin1(kErrorDomain), 2,
                          QStringLiteral("Could not write the TextPack %1 in %2: %3")
                              .arg(QFileInfo(finalPath).fileName(), targetFolder,
                                   reason.isEmpty() ? zipError.message : reason + QStringLiteral(" (") +
                                                                             zipError.message + QStringLiteral(")")));
        return failWith(packError);
    }
    DDLogDebug(QStringLiteral("TextPack Generator: Moving zip from %1 to %2").arg(staged, finalPath));
    VTError moveError;
    // The same swap as for a folder, so an existing TextPack is put back if the new one cannot
    // take its place.
    if (!swapIntoPlace(staged, finalPath, &moveError)) {
        QFile::remove(staged);
        DDLogError(QStringLiteral("TextPack Generator: Failed to move zip to final location: %1").arg(moveError.message));
        return failWith(moveError);
    }
    DDLogDebug(QStringLiteral("TextPack Generator: Successfully moved zip to final location"));
    QDir(work).removeRecursively();
    return true;
}

// ---- the controller's TextBundle and TextPack formats ----

namespace {

// Picks the folder that relative picture addresses start from: the bundle itself, then the folder
// of the original document, then that of the base URL, and an empty string when none is known.
QString baseFolderFor(const MarkdownDocument& document) {
    // A TextBundle's pictures lie in the bundle beside its text ("assets/pic.png"), never in the
    // folder around the bundle.
    const VTTextBundle& bundle = VTTextBundle::of(document);
    if (bundle.vt_isPackageTextBundle()) {
        const QString folder = bundle.textBundleDirectoryPath();
        // A bundle whose folder is not known falls through to the other sources.
        if (!folder.isEmpty()) return folder;
    }
    const QString orig = vtdocument::origDocOf(document);
    if (!orig.isEmpty()) return QFileInfo(orig).path();
    const QString basePath = vtdocument::baseURLOf(document).toLocalFile();
    // path() drops the last part, so "/docs/a.md" gives "/docs", and so does a folder written with
    // its slash, "/docs/".
    if (!basePath.isEmpty()) return QFileInfo(basePath).path();
    return {};
}

}  // namespace

bool MarkdownExportController::exportTextBundleFromDocument(MarkdownDocument& document,
                                                            const QUrl& url, VTError* error) {
    const QString path = url.toLocalFile();
    // Either the stored setting or a .textpack suffix in any letter case is enough to compress.
    const bool compress =
        platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("compressTextBundle")) ||
        QFileInfo(path).suffix().toLower() == QLatin1String("textpack");
    VTTextPackGenerator::Options options;
    // The save panel's highlights switch is on only during its own export call.
    if (VTDocumentExportCommands* commands = VTDocumentExportCommands::existingForDocument(&document))
        options.includeHighlights = commands->includeHighlightsInTextBundleExport();
    const bool ok = VTTextPackGenerator::generateTextBundleFromDocument(
        document, path, compress, baseFolderFor(document), criticExportTypeName(), options, error);
    // Runs only after success, when there is a result to reveal.
    if (ok) runRevealStep(path);
    return ok;
}

bool MarkdownExportController::exportTextPackFromDocument(MarkdownDocument& document,
                                                          const QUrl& url, VTError* error) {
    const QString path = url.toLocalFile();
    // Compresses whatever the stored setting says, and passes default options, so the highlights
    // switch is not consulted here.
    const bool ok = VTTextPackGenerator::generateTextBundleFromDocument(
        document, path, true, baseFolderFor(document), criticExportTypeName(), {}, error);
    if (ok) runRevealStep(path);
    return ok;
}
