#pragma once
// Writes a document as a TextBundle (a folder: "text.md", "assets/", "info.json" and, when
// asked, "highlights.json") or compressed as a TextPack (that folder, named
// "<stem>.textbundle", in a zip archive ending in ".textpack").
#include <QString>

#include "platform/core/VTError.h"

class MarkdownDocument;

class VTTextPackGenerator {
  public:
    static constexpr const char* kErrorDomain = "VTTextPackGenerator";
    static constexpr const char* kCreatorIdentifier = "com.quenfield.vantry";

    struct Options {
        bool includeHighlights = false;  // write the reading highlights as "highlights.json"
        QString readingStyle;            // for the publishing service; empty: none
    };

    // True when the bundle (or, compressed, the TextPack at outputPath with the extension
    // "textpack") is in place. A failure leaves whatever stood at the target as it was.
    static bool generateTextBundleFromDocument(MarkdownDocument& document, const QString& outputPath,
                                               bool compress, const QString& baseDir,
                                               const QString& criticMarkupType,
                                               const Options& options, VTError* error);
};
