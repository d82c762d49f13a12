#pragma once
// Reading a document's source file into its text by the file's kind (outlines, mind maps,
// Word and Mermaid files through the importers, an SVG file as an image of itself, a
// FerventMind map from its map file, everything else as text in its saved encoding). Free
// functions over the document's public members; their code is in SourceReading.cpp. Any
// thread: a render reads on its worker, an export on its own.
#include <QString>
#include <QUrl>
#include <optional>

class MarkdownDocument;

namespace VTSourceReading {

// Reads the document's base file into its text (three tries a second apart for a file that
// is missing, one for a file that may not be read or is not text); false when nothing came.
bool tryOpenFile(MarkdownDocument& document);
// The text of the file at the URL, read by its kind; nothing when it cannot be read.
std::optional<QString> tryOpenFileAtURL(MarkdownDocument& document, const QUrl& url);
// A FerventMind document whose "text.md" does not exist is shown from its map file.
bool vt_usesGeneratedFerventMindMarkdown(const MarkdownDocument& document);
std::optional<QString> vt_generatedFerventMindMarkdownInFolder(const QString& folder);

}  // namespace VTSourceReading
