// Document metadata: MultiMarkdown headers, YAML front matter and Pandoc title blocks, read,
// converted and stripped.
#include "app/processing/Metadata.h"
#include "fuzz/FuzzTarget.h"

namespace {

// The first byte carries options and the rest is the text: bit 0 is passed to the text decoding
// and bit 1 to the header stripping, so a first byte of 3 sets both. Results are dropped, because
// the run only has to finish.
int fuzzMetadata(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString text = fuzz::textOf(data + 1, size - 1, data[0] & 1);
    using namespace MultiMarkdown;
    (void)hasMetadata(text);
    (void)headerLinesForString(text);
    (void)extractAllMetadataFromString(text);
    (void)extractYAMLMetadata(text);
    (void)extractPandocMetadata(text);
    (void)convertYAMLToMMD(text);
    (void)convertPandocToMMD(text);
    (void)stripYAMLAndPandoc(text);
    (void)stripMMDHeaders(text, data[0] & 2);
    (void)fastExtractMetaDataValue(QStringLiteral("title"), text);
    (void)addMetaData(QStringLiteral("title"), QStringLiteral("T"), text);
    // Text that yields no metadata skips the head fragment.
    if (auto metadata = extractMetaDataFromString(text))
        (void)mmdHeadHTMLFragmentFromMetadata(*metadata);
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(metadata, fuzzMetadata)
