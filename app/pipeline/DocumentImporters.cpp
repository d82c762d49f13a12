/*
 * Supplies default converters that refuse every conversion, and the process-wide slot through
 * which real ones replace them. Each conversion method ignores its arguments and returns a failed
 * result built by one shared error helper, so no file is opened. Only the assets folder name is
 * really computed here. The slot and its mutex are function-local statics, and both accessors lock
 * the mutex before they touch the slot.
 */
#include "app/pipeline/DocumentImporters.h"

#include <QUrl>
#include <mutex>

#include "app/document/VTPathUtilities.h"

namespace {

std::mutex& importersMutex() {
    static std::mutex m;
    return m;
}

// Returns the slot itself by reference, so callers must hold importersMutex() while they read or
// assign it. The first call fills it with the base class, so it starts out non-null.
std::shared_ptr<VTDocumentImporters>& importersSlot() {
    static std::shared_ptr<VTDocumentImporters> importers = std::make_shared<VTDocumentImporters>();
    return importers;
}

}  // namespace

// The kind goes into the message only; domain and code are the same for every format, so callers
// can test for them.
VTError VTDocumentImporters::unavailable(const QString& kind) {
    return VTError(QString::fromLatin1(kErrorDomain), kUnavailableCode,
                   QStringLiteral("No importer for %1 files is available").arg(kind));
}

VTResult<QString> VTDocumentImporters::markdownFromITMZFile(const QString&, bool) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("iThoughts")));
}

VTResult<QString> VTDocumentImporters::markdownFromMMAPFile(const QString&, bool) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("MindManager")));
}

VTResult<QString> VTDocumentImporters::markdownFromFreeMindFile(const QString&, bool) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("FreeMind")));
}

VTResult<QString> VTDocumentImporters::markdownFromOPMLFile(const QString&, bool) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("OPML")));
}

VTResult<QString> VTDocumentImporters::markdownFromOmniOutlinerFile(const QString&, bool) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("OmniOutliner")));
}

VTResult<QString> VTDocumentImporters::markdownFromTreeOutlinerFile(const QString&, bool, int) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("Tree Outliner")));
}

VTResult<QString> VTDocumentImporters::markdownFromBikeFile(const QString&, bool) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("Bike")));
}

VTResult<QString> VTDocumentImporters::markdownFromMapXMLData(const QByteArray&, bool, bool, int) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("FerventMind")));
}

VTResult<QString> VTDocumentImporters::markdownFromMermaidFile(const QString&) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("Mermaid")));
}

VTResult<QString> VTDocumentImporters::convertRTFAtPath(const QString&, const QString&,
                                                        const QString&) {
    return VTResult<QString>::fail(unavailable(QStringLiteral("RTF")));
}

QString VTDocumentImporters::assetsDirectoryForRTFPath(const QString& path,
                                                       const QString& baseCacheDir,
                                                       const QString& documentUUID) {
    // The "~" argument has that character encoded too, which toPercentEncoding would otherwise
    // leave alone. With UUID "U1", "My ~a.rtf" gives "U1-My%20%7Ea.rtf-assets".
    const QString safeName = QString::fromUtf8(
        QUrl::toPercentEncoding(VTPath::lastPathComponent(path), QByteArray(), "~"));
    return VTPath::appendingPathComponent(
        baseCacheDir, documentUUID + QLatin1Char('-') + safeName + QStringLiteral("-assets"));
}

// The pointer is copied under the lock, so a caller's importers stay alive even if setShared
// replaces them meanwhile.
std::shared_ptr<VTDocumentImporters> VTDocumentImporters::shared() {
    std::lock_guard<std::mutex> guard(importersMutex());
    return importersSlot();
}

void VTDocumentImporters::setShared(std::shared_ptr<VTDocumentImporters> importers) {
    std::lock_guard<std::mutex> guard(importersMutex());
    // Replacing null with a fresh base object keeps the slot non-null, so users of shared() need
    // no check.
    importersSlot() = importers ? std::move(importers) : std::make_shared<VTDocumentImporters>();
}
