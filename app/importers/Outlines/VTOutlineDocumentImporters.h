#pragma once
// The document importers in use: the outline, mind-map and Mermaid readers of this folder,
// and the RTF conversion of the importers they build on.
#include "app/importers/Scrivener/RTFDocumentImporters.h"

class VTOutlineDocumentImporters : public VTRTFDocumentImporters {
  public:
    static constexpr const char* kErrorDomain = "VTOutlineDocumentImporters";
    static constexpr int kNotConvertedCode = 2;

    VTOutlineDocumentImporters();

    // Puts these importers in use (once; later calls, and installs of the RTF importers after
    // this one, change nothing).
    static void install();

    VTResult<QString> markdownFromITMZFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromMMAPFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromFreeMindFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromOPMLFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromOmniOutlinerFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromTreeOutlinerFile(const QString& path, bool embedAsMermaid,
                                                   int headingLevel) override;
    VTResult<QString> markdownFromBikeFile(const QString& path, bool embedAsMermaid) override;
    VTResult<QString> markdownFromMapXMLData(const QByteArray& data, bool visibleTopicsOnly,
                                             bool embedAsMermaid, int headingLevel) override;
    VTResult<QString> markdownFromMermaidFile(const QString& path) override;
};
