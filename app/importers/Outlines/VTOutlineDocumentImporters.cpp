/*
 * Connects each outline, mind-map and Mermaid converter to the importer interface, turning the
 * optional text a converter returns into a result or an error. The methods share one pattern:
 * clear the read refusal, run the converter, then hand its output to a common helper. The refusal
 * is state kept in the outline rules: converters set it while they work and the helper reads it
 * afterwards, so the clearing has to come first. Installation replaces the shared importers with
 * an instance of this class.
 */
#include "app/importers/Outlines/VTOutlineDocumentImporters.h"

#include <mutex>

#include "app/importers/Outlines/OutlineRules.h"
#include "app/importers/Outlines/VTBikeConverter.h"
#include "app/importers/Outlines/VTFerventMindConverter.h"
#include "app/importers/Outlines/VTMermaidConverter.h"
#include "app/importers/Outlines/VTTreeOutlinerConverter.h"
#include "app/importers/Outlines/VTiThoughtsConverter.h"
#include "app/processing/Metadata.h"

namespace {

// The refusal is tested before the text, because a converter can return Markdown and still have
// left items out. Such partial text is dropped and the reason goes into the message, with kind
// naming the format.
VTResult<QString> result(const std::optional<QString>& markdown, const char* kind) {
    // Items below the deepest level written, or a file too large to read, would leave the
    // import without part of the outline.
    if (const QString why = outlines::readRefusal(); !why.isEmpty())
        return VTResult<QString>::fail(VTError(QString::fromLatin1(VTOutlineDocumentImporters::kErrorDomain),
                                               VTOutlineDocumentImporters::kNotConvertedCode,
                                               QStringLiteral("The %1 file could not be converted: %2")
                                                   .arg(QLatin1String(kind), why)));
    // The outline's words: a first item that reads "key: value" is no metadata.
    if (markdown) return VTResult<QString>::ok(MultiMarkdown::withFirstLineAsText(*markdown));
    // An empty optional without a refusal gives no reason, so the message names only the format.
    return VTResult<QString>::fail(VTError(QString::fromLatin1(VTOutlineDocumentImporters::kErrorDomain),
                                           VTOutlineDocumentImporters::kNotConvertedCode,
                                           QStringLiteral("The %1 file could not be converted").arg(QLatin1String(kind))));
}

}  // namespace

VTOutlineDocumentImporters::VTOutlineDocumentImporters() : VTRTFDocumentImporters(nullptr) {}

void VTOutlineDocumentImporters::install() {
    static std::mutex lock;
    // The check and the replacement happen under one lock, otherwise two threads could both find
    // other importers and each put in an instance.
    std::lock_guard guard(lock);
    // The cast also accepts an instance of a derived class, which then stays in use.
    if (std::dynamic_pointer_cast<VTOutlineDocumentImporters>(VTDocumentImporters::shared())) return;
    VTDocumentImporters::setShared(std::make_shared<VTOutlineDocumentImporters>());
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromITMZFile(const QString& path, bool mermaid) {
    // A refusal left by an earlier file would make this one fail even though it converted well.
    outlines::clearReadRefusal();
    return result(VTiThoughtsConverter::markdownFromITMZFile(path, mermaid), "iThoughts");
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromMMAPFile(const QString& path, bool mermaid) {
    outlines::clearReadRefusal();
    return result(VTiThoughtsConverter::markdownFromMMAPFile(path, mermaid), "MindManager");
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromFreeMindFile(const QString& path, bool mermaid) {
    outlines::clearReadRefusal();
    return result(VTiThoughtsConverter::markdownFromFreeMindFile(path, mermaid), "FreeMind");
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromOPMLFile(const QString& path, bool mermaid) {
    outlines::clearReadRefusal();
    return result(VTiThoughtsConverter::markdownFromOPMLFile(path, mermaid), "OPML");
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromOmniOutlinerFile(const QString& path, bool mermaid) {
    outlines::clearReadRefusal();
    return result(VTiThoughtsConverter::markdownFromOmniOutlinerFile(path, mermaid), "OmniOutliner");
}

// The heading level goes to the converter unchecked; a value outside 1 to 6 is replaced there.
VTResult<QString> VTOutlineDocumentImporters::markdownFromTreeOutlinerFile(const QString& path, bool mermaid,
                                                                           int headingLevel) {
    outlines::clearReadRefusal();
    return result(VTTreeOutlinerConverter::markdownFromTreeOutlinerFile(path, mermaid, headingLevel),
                  "Tree Outliner");
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromBikeFile(const QString& path, bool mermaid) {
    outlines::clearReadRefusal();
    return result(VTBikeConverter::markdownFromBikeFile(path, mermaid), "Bike");
}

VTResult<QString> VTOutlineDocumentImporters::markdownFromMapXMLData(const QByteArray& data,
                                                                     bool visibleTopicsOnly, bool mermaid,
                                                                     int headingLevel) {
    // This import starts from bytes already in memory, but the same refusal state applies, so it
    // is cleared here too.
    outlines::clearReadRefusal();
    return result(VTFerventMindConverter::markdownFromMapXMLData(data, visibleTopicsOnly, mermaid, headingLevel),
                  "FerventMind");
}

// There is no choice of output here, since the source is itself a Mermaid diagram.
VTResult<QString> VTOutlineDocumentImporters::markdownFromMermaidFile(const QString& path) {
    outlines::clearReadRefusal();
    return result(VTMermaidConverter::markdownFromMermaidFile(path), "Mermaid");
}
