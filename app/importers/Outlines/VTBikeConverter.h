#pragma once
// Bike outlines (".bike": an HTML page whose body holds the outline as nested lists) as a
// Markdown list or one Mermaid mind-map block.
#include <QString>
#include <optional>

class VTBikeConverter {
  public:
    VTBikeConverter() = delete;

    // Nothing when the file is not UTF-8 text, is empty, or does not parse.
    static std::optional<QString> markdownFromBikeFile(const QString& path, bool embedAsMermaid);
    // "" when the page holds no list with rows.
    static std::optional<QString> markdownFromBikeHTML(const QString& html);
    // The root node is named rootLabel ("Outline" when absent).
    static std::optional<QString> mermaidMindmapFromBikeHTML(const QString& html,
                                                             const std::optional<QString>& rootLabel);
};
