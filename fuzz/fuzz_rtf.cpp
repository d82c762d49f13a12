// The RTF chain: the RTF reader, its HTML, the clean-up and images, and the HTML-to-Markdown
// converter, as an RTF document and as a Scrivener project's text (the first byte's low bit).
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "fuzz/FuzzTarget.h"

namespace {

int fuzzRtf(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString folder = fuzz::freshFolder("rtf");
    const QString path = folder + "/input.rtf";
    fuzz::writeFile(path, QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    ScrivenerImporter importer;
    VTError error;
    const auto result = importer.convertRTFAtPath(path, folder + "/assets", folder + "/cache",
                                                  (data[0] & 1) != 0, nullptr, QString(),
                                                  QString(), &error);
    fuzz::show("markdown", result ? result->markdown : QString("none"));
    fuzz::checkNothingInWorkingFolder();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(rtf, fuzzRtf)
