/*
 * Unpacks a bundle into a folder derived from its path and returns the shortest extracted path as
 * the package. A second route writes nothing and reads the text entry to learn why it could not be
 * had. Each route opens its own reader and must set the limits before the first read. Failures to
 * open the archive or prepare the folder come back as values, not exceptions.
 */
#include "app/pipeline/BundleArchives.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/document/TWZipReader.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"

namespace {

const QString kErrorDomain = QStringLiteral("VTBundleArchive");

// Empties the folder (or removes whatever else stands at its path) and makes it anew, private.
bool prepareEmptyFolder(const QString& folder) {
    const QFileInfo info(folder);
    // The link test must come first, since isDir follows links: a link to a folder would otherwise
    // pass as a folder. Removing the link leaves its target alone.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        if (!QFile::remove(folder)) return false;
    } else if (info.exists() && !QDir(folder).removeRecursively()) {
        return false;
    }
    if (!QDir().mkpath(folder)) return false;
    // Owner access only, as the unpacked files are the user's own text.
    return QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

QString VTBundleExtractionFolder(const QString& archivePath, const QString& watcherRoot) {
    const QString fullPath = VTPath::standardizingPath(QFileInfo(archivePath).absoluteFilePath());
    // Sixteen hex digits are the first 8 bytes of the hash, so "Note.textpack" gets a folder named
    // "Note.textpack-" plus those digits.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(fullPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return VTPath::appendingPathComponent(
        VTPath::standardizingPath(watcherRoot),
        VTPath::lastPathComponent(fullPath) + QLatin1Char('-') + key);
}

VTResult<QString> VTExtractBundleArchive(const QString& archivePath, const QString& watcherRoot) {
    auto reader = TWZipReader::zipReaderWithFile(archivePath);
    if (!reader)
        return VTResult<QString>::fail(VTError(
            kErrorDomain, 1, QStringLiteral("%1 is not a readable archive").arg(archivePath)));
    const QString folder = VTBundleExtractionFolder(archivePath, watcherRoot);
    if (!prepareEmptyFolder(folder)) {
        DDLogError(QStringLiteral("Failure to create directory %1").arg(folder));
        return VTResult<QString>::fail(
            VTError(kErrorDomain, 2, QStringLiteral("Failure to create directory %1").arg(folder)));
    }
    // Starts from the reader's own limits, so those not set here keep their values.
    TWZipReader::Limits limits = reader->limits();
    limits.maxEntrySize = kMaxBundleEntrySize;
    limits.maxTotalSize = kMaxBundleTotalSize;
    reader->setLimits(limits);
    reader->extractFilesIntoFolder(folder);
    QStringList written = reader->extractedFiles();
    written.removeIf(
        [&folder](const QString& path) { return !VTPath::isPathWithin(path, folder); });
    if (written.isEmpty()) return VTResult<QString>::ok(folder);
    // A folder's path is shorter than the path of anything inside it, so "X/A" sorts before
    // "X/A/text.md". Ties keep their extraction order.
    std::stable_sort(written.begin(), written.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    return VTResult<QString>::ok(written.first());
}

std::optional<VTBundleArchiveTextFault> VTBundleArchiveTextFaultOf(const QString& archivePath, qint64 maxBytes) {
    using Kind = VTBundleArchiveTextFault::Kind;
    auto reader = TWZipReader::zipReaderWithFile(archivePath);
    if (!reader) return VTBundleArchiveTextFault{Kind::Unreadable};
    TWZipReader::Limits limits = reader->limits();
    limits.maxEntrySize = maxBytes;
    reader->setLimits(limits);
    std::optional<VTBundleArchiveTextFault> fault;
    reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool& stop) {
        // "A.textbundle/text.md" has two parts and is looked at; "A/assets/text.png" has three and
        // is passed over.
        const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.size() > 2 || !parts.last().startsWith(QLatin1String("text.")))
            return;
        // An entry that is really empty is no fault; an empty result counts only together with a
        // failed read.
        if (!r.extractCurrentEntry().isEmpty() || !r.lastReadFailed()) return;
        fault = VTBundleArchiveTextFault{r.lastDeclaredSize() > maxBytes ? Kind::TooLarge : Kind::Damaged,
                                         r.lastDeclaredSize()};
        stop = true;
    });
    return fault;
}
