#pragma once
// The document importers with working RTF conversion: RTF and RTFD includes go through
// ScrivenerImporter's chain; every other kind is handed to the importers that were installed
// before (the stand-in until other importers land).
#include <memory>

#include "app/pipeline/DocumentImporters.h"

class VTRTFDocumentImporters : public VTDocumentImporters {
  public:
    explicit VTRTFDocumentImporters(std::shared_ptr<VTDocumentImporters> others);

    // Installs these importers in front of the ones in use (once; later calls do nothing).
    static void install();

    VTResult<QString> markdownFromITMZFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromMMAPFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromFreeMindFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromOPMLFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromOmniOutlinerFile(const QString& path,
                                                   bool embedAsMermaid) override;
    VTResult<QString> markdownFromTreeOutlinerFile(const QString& path, bool embedAsMermaid,
                                                   int headingLevel) override;
    VTResult<QString> markdownFromBikeFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromMapXMLData(const QByteArray& data, bool visibleTopicsOnly,
                                             bool embedAsMermaid, int headingLevel) override;
    VTResult<QString> markdownFromMermaidFile(const QString& path) override;

    VTResult<QString> convertRTFAtPath(const QString& path, const QString& assetsDir,
                                       const QString& cacheFolder) override;
    QString assetsDirectoryForRTFPath(const QString& path, const QString& baseCacheDir,
                                      const QString& documentUUID) override;

  private:
    std::shared_ptr<VTDocumentImporters> m_others;
};
