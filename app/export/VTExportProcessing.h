#pragma once
// The document's text made ready for exports that write Markdown, the copying of the assets it
// references next to the exported file, and the title exports use when metadata gives none.
#include <QString>

class MarkdownDocument;

namespace VTExportProcessing {

// Held blocks put back, CriticMarkup resolved for the type ("markup", "original", "edited";
// empty: left alone), the text cleaned.
QString processedMarkdownForExport(MarkdownDocument& document, const QString& text,
                                   const QString& criticMarkupType);

// "<stem>_assets" from the exported file's name (diacritics folded, separators as single
// hyphens), "document_assets" without one.
QString assetsFolderNameForOutputPath(const QString& outputPath);
// A safe base name for a downloaded file, or a null string when none can be made.
QString safeRemoteFileName(const QString& name);

// Copies the local images and media the text references (and, with downloadRemoteImages, the
// remote ones) into the assets folder beside outputPath and points the references at the copies.
QString copyLocalAssetsAndUpdateImagePaths(const QString& text, const QString& outputPath,
                                           const QString& baseDir);
// Copies an imported document's asset folder into "images" beside outputPath.
QString copyAssetsAndUpdateImagePaths(const QString& text, const QString& outputPath,
                                      const QString& sourceAssetsPath);

// Two-backslash math delimiters as dollars, outside code spans and fenced code.
QString rewriteMathDelimitersOutsideCode(const QString& text);

QString getNoteTitle(MarkdownDocument& document);

}  // namespace VTExportProcessing
