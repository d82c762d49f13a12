// Outlines and mind maps: the first byte chooses the reader (OPML, FreeMind, MindManager XML
// and its package, iThoughts, OmniOutliner, Bike, Tree Outliner, Mermaid) and whether maps are
// embedded as diagrams; the rest is the file, or the one entry of the package readers' zip.
#include "app/importers/Outlines/VTOutlineDocumentImporters.h"
#include "fuzz/FuzzTarget.h"

namespace {

int fuzzOutlines(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const bool mermaid = (data[0] & 0x10) != 0;
    const QString folder = fuzz::freshFolder("outlines");
    VTOutlineDocumentImporters importers;
    auto file = [&](const QString& name) {
        const QString path = folder + "/" + name;
        fuzz::writeFile(path, body);
        return path;
    };
    auto zipped = [&](const QString& name, const QString& entry) {
        const QString path = folder + "/" + name;
        fuzz::writeZip(path, {{entry, body}}, true);
        return path;
    };
    VTResult<QString> result = VTResult<QString>::fail(VTError());
    switch (data[0] % 10) {
        case 0: result = importers.markdownFromOPMLFile(file("map.opml"), mermaid); break;
        case 1: result = importers.markdownFromFreeMindFile(file("map.mm"), mermaid); break;
        case 2: result = importers.markdownFromMapXMLData(body, (data[0] & 0x20) != 0, mermaid, 1); break;
        case 3: result = importers.markdownFromMMAPFile(zipped("map.mmap", "Document.xml"), mermaid); break;
        case 4: result = importers.markdownFromITMZFile(zipped("map.itmz", "mapdata.xml"), mermaid); break;
        case 5: result = importers.markdownFromOmniOutlinerFile(zipped("o.ooutline", "contents.xml"), mermaid); break;
        case 6: result = importers.markdownFromBikeFile(file("o.bike"), mermaid); break;
        case 7: result = importers.markdownFromTreeOutlinerFile(file("o.tree"), mermaid, 2); break;
        case 8: result = importers.markdownFromMermaidFile(file("d.mmd")); break;
        default: result = importers.markdownFromMMAPFile(file("Document.xml"), mermaid); break;
    }
    fuzz::show("markdown", result ? *result.value : "error: " + result.error.message);
    fuzz::checkNothingInWorkingFolder();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(outlines, fuzzOutlines)
