#pragma once
// A FerventMind map's "map.xml" as Markdown (headings for the upper levels, lists below,
// tasks, notes and attached pictures) or as one Mermaid mind-map block.
#include <QByteArray>
#include <QString>
#include <optional>

class VTFerventMindConverter {
  public:
    VTFerventMindConverter() = delete;

    // visibleTopicsOnly leaves out what lies below folded topics.
    static std::optional<QString> markdownFromMapXMLData(const QByteArray& data, bool visibleTopicsOnly,
                                                         bool embedAsMermaid, int headingLevel);
};
