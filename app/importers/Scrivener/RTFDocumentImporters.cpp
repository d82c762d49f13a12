/*
 * Converts RTF to Markdown with a ScrivenerImporter made for each call and passes the other
 * formats on to the importers it wraps. install() takes the shared importers, wraps them and puts
 * the wrapper in their place, so callers that ask for the shared importers afterwards get RTF
 * support without knowing of it. The wrapped importers in m_others are set in the constructor and
 * are the only state kept between calls.
 */
#include "app/importers/Scrivener/RTFDocumentImporters.h"

#include <mutex>

#include "app/importers/Scrivener/ScrivenerImporter.h"

// Without importers to wrap, a plain VTDocumentImporters takes their place, so the forwarding
// methods need no null test.
VTRTFDocumentImporters::VTRTFDocumentImporters(std::shared_ptr<VTDocumentImporters> others)
    : m_others(others ? std::move(others) : std::make_shared<VTDocumentImporters>()) {}

// The lock makes the test and the replacement one step; otherwise two threads could both find the
// old importers and wrap them twice. The cast looks at the outermost importer only.
void VTRTFDocumentImporters::install() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    const auto current = VTDocumentImporters::shared();
    if (std::dynamic_pointer_cast<VTRTFDocumentImporters>(current)) return;
    VTDocumentImporters::setShared(std::make_shared<VTRTFDocumentImporters>(current));
}

// Like the forwarders below, returns the wrapped importer's result unchanged, whether success or
// failure.
VTResult<QString> VTRTFDocumentImporters::markdownFromITMZFile(const QString& p, bool m) {
    return m_others->markdownFromITMZFile(p, m);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromMMAPFile(const QString& p, bool m) {
    return m_others->markdownFromMMAPFile(p, m);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromFreeMindFile(const QString& p, bool m) {
    return m_others->markdownFromFreeMindFile(p, m);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromOPMLFile(const QString& p, bool m) {
    return m_others->markdownFromOPMLFile(p, m);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromOmniOutlinerFile(const QString& p, bool m) {
    return m_others->markdownFromOmniOutlinerFile(p, m);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromTreeOutlinerFile(const QString& p, bool m,
                                                                       int level) {
    return m_others->markdownFromTreeOutlinerFile(p, m, level);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromBikeFile(const QString& p, bool m) {
    return m_others->markdownFromBikeFile(p, m);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromMapXMLData(const QByteArray& d, bool v,
                                                                 bool m, int level) {
    return m_others->markdownFromMapXMLData(d, v, m, level);
}
VTResult<QString> VTRTFDocumentImporters::markdownFromMermaidFile(const QString& p) {
    return m_others->markdownFromMermaidFile(p);
}

VTResult<QString> VTRTFDocumentImporters::convertRTFAtPath(const QString& path,
                                                           const QString& assetsDir,
                                                           const QString& cacheFolder) {
    // A local importer keeps conversions apart: no selection, delegate or pending import of a
    // document is involved.
    ScrivenerImporter importer;
    VTError error;
    const auto result = importer.convertRTFAtPath(path, assetsDir, cacheFolder, false, nullptr,
                                                  QString(), QString(), &error);
    if (!result) {
        // The conversion can fail without filling in an error. The caller then still gets a
        // domain, a code and a message, while an error that is already set is kept.
        if (!error)
            error = VTError(QLatin1String(ScrivenerImporter::kErrorDomain), 4,
                            QStringLiteral("The RTF document could not be converted."));
        return VTResult<QString>::fail(error);
    }
    return VTResult<QString>::ok(result->markdown);
}

QString VTRTFDocumentImporters::assetsDirectoryForRTFPath(const QString& path,
                                                          const QString& baseCacheDir,
                                                          const QString& documentUUID) {
    return ScrivenerImporter::assetsDirectoryForRTFPath(path, baseCacheDir, documentUUID);
}
