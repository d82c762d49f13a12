#pragma once
// Tree-outliner files (".treeoutline": JSON documents of nested items) as Markdown, with
// headings for the levels above the heading level and lists below, or as Mermaid mind maps
// (one block per document).
#include <QByteArray>
#include <QString>
#include <optional>

class VTTreeOutlinerConverter {
  public:
    VTTreeOutlinerConverter() = delete;

    static std::optional<QString> markdownFromTreeOutlinerData(const QByteArray& data, bool embedAsMermaid,
                                                               int headingLevel);
    static std::optional<QString> markdownFromTreeOutlinerFile(const QString& path, bool embedAsMermaid,
                                                               int headingLevel);
};
