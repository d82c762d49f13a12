#pragma once
// Mermaid diagram files (".mmd", ".mermaid") as Markdown with every diagram in a "mermaid"
// fence. ".mmd" is also MultiMarkdown's extension, so a text is only wrapped when it reads as
// a bare diagram; any other text comes back unchanged.
#include <QString>
#include <optional>

class VTMermaidConverter {
  public:
    VTMermaidConverter() = delete;

    static bool isMarkdownOrMMDContent(const QString& text);
    static bool isMermaidDiagramContent(const QString& text);
    // Nothing when the text is not to be converted.
    static std::optional<QString> markdownFromMermaidContent(const QString& content,
                                                             const std::optional<QString>& fileExtension);
    // The file's text under the detected encoding, else UTF-8, Mac OS Roman, ISO Latin 1 or
    // UTF-16; nothing when it cannot be read.
    static std::optional<QString> readTextFromFile(const QString& path);
    static std::optional<QString> markdownFromMermaidFile(const QString& path);
};
