#pragma once
// The converters of the document importers that includes use: mind maps and outlines, Mermaid
// files, FerventMind map data and RTF. This base class is the stand-in used until real
// importers are installed: every conversion fails with an "unavailable" error, so includes of
// those kinds show their error paragraph (or fall back to text reading where that is the rule).
#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/core/VTError.h"

class VTDocumentImporters {
  public:
    static constexpr const char* kErrorDomain = "VTDocumentImporters";
    static constexpr int kUnavailableCode = 1;

    virtual ~VTDocumentImporters() = default;

    // Mind maps and outlines: Markdown headings and lists, or one Mermaid mindmap block.
    virtual VTResult<QString> markdownFromITMZFile(const QString& path, bool embedAsMermaid);
    // Also given a MindManager folder or its "Document.xml".
    virtual VTResult<QString> markdownFromMMAPFile(const QString& path, bool embedAsMermaid);
    virtual VTResult<QString> markdownFromFreeMindFile(const QString& path, bool embedAsMermaid);
    virtual VTResult<QString> markdownFromOPMLFile(const QString& path, bool embedAsMermaid);
    virtual VTResult<QString> markdownFromOmniOutlinerFile(const QString& path,
                                                           bool embedAsMermaid);
    virtual VTResult<QString> markdownFromTreeOutlinerFile(const QString& path, bool embedAsMermaid,
                                                           int headingLevel);
    virtual VTResult<QString> markdownFromBikeFile(const QString& path, bool embedAsMermaid);
    // A FerventMind "map.xml".
    virtual VTResult<QString> markdownFromMapXMLData(const QByteArray& data, bool visibleTopicsOnly,
                                                     bool embedAsMermaid, int headingLevel);
    // A Mermaid diagram inside a "mermaid" fence; any other text unchanged.
    virtual VTResult<QString> markdownFromMermaidFile(const QString& path);
    // RTF or RTFD to Markdown, images written to the assets folder.
    virtual VTResult<QString> convertRTFAtPath(const QString& path, const QString& assetsDir,
                                               const QString& cacheFolder);
    // In the cache folder: the UUID, a hyphen, the URL-safe file name and "-assets".
    virtual QString assetsDirectoryForRTFPath(const QString& path, const QString& baseCacheDir,
                                              const QString& documentUUID);

    // The importers in use (this stand-in unless others were installed; null restores it).
    static std::shared_ptr<VTDocumentImporters> shared();
    static void setShared(std::shared_ptr<VTDocumentImporters> importers);

  protected:
    static VTError unavailable(const QString& kind);
};
