// The MultiMarkdown layer in every output format. The first two bytes choose the extension
// flags; the rest is the source.
#include "app/processing/mmd/MarkdownToString.h"
#include "fuzz/FuzzTarget.h"

namespace {

int fuzzMmd(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned long extensions = (unsigned long)data[0] | ((unsigned long)data[1] << 8);
    const QByteArray source(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    for (const int format : {mmd::HTML_FORMAT, mmd::OPML_FORMAT, mmd::RTF_FORMAT, mmd::TOC_FORMAT})
        (void)mmd::markdown_to_string(source, extensions, format);
    (void)mmd::has_metadata(source, extensions);
    (void)mmd::extract_metadata_keys(source, extensions);
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(mmd, fuzzMmd)
