#pragma once
// Readers of five outline and mind-map formats: iThoughts (".itmz"), MindManager (".mmap", or
// a folder holding "Document.xml", or that file itself), FreeMind (".mm"), OPML and
// OmniOutliner (".ooutline"). Each gives a Markdown outline, or with embedAsMermaid one Mermaid
// mind-map block; nothing when the file cannot be converted at all.
#include <QString>
#include <optional>

class VTiThoughtsConverter {
  public:
    VTiThoughtsConverter() = delete;

    static QString mermaidRoundedNodeLabelFromText(const QString& text);
    static QString mermaidRoundedNodeLabelFromOmniOutlinerText(const QString& text);

    static std::optional<QString> markdownFromITMZFile(const QString& path, bool embedAsMermaid);
    static std::optional<QString> markdownFromMMAPFile(const QString& path, bool embedAsMermaid);
    static std::optional<QString> markdownFromFreeMindFile(const QString& path, bool embedAsMermaid);
    static std::optional<QString> markdownFromOPMLFile(const QString& path, bool embedAsMermaid);
    static std::optional<QString> markdownFromOmniOutlinerFile(const QString& path,
                                                               bool embedAsMermaid);
};
