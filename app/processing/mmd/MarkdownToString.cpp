#include "app/processing/mmd/MarkdownToString.h"

#include "app/processing/mmd/ConversionBudget.h"
#include "app/processing/mmd/HtmlWriter.h"
#include "app/processing/mmd/OtherWriters.h"
#include "app/processing/mmd/ParsedDocument.h"
#include "app/processing/mmd/SegmentCache.h"

namespace mmd {

QByteArray markdown_to_string(const QByteArray& source, unsigned long extensions, int format) {
    if (source.isEmpty()) return QByteArray();
    if (format != HTML_FORMAT && format != OPML_FORMAT && format != RTF_FORMAT &&
        format != TOC_FORMAT)
        return QByteArray();
    // Under the render's limits when the caller set none.
    const DefaultLimitsScope defaults(size_t(source.size()));
    // One clock and one count of memory for every part and note of the conversion.
    ConversionArena arena;
    if (format == HTML_FORMAT) {
        // Saves change a few places of a text: the rest is taken from earlier conversions.
        const std::string out = detail::segmentedHtml(
            std::string_view(source.constData(), size_t(source.size())), extensions);
        return QByteArray(out.data(), qsizetype(out.size()));
    }
    const detail::Options options = detail::Options::fromExtensions(extensions);
    detail::ParsedDocument document(std::string_view(source.constData(), size_t(source.size())),
                                    options);
    std::string out;
    switch (format) {
        case HTML_FORMAT:
            out = detail::HtmlWriter(document).html();
            break;
        case TOC_FORMAT:
            out = detail::HtmlWriter(document).tableOfContents();
            break;
        case OPML_FORMAT:
            out = detail::writeOpml(document);
            break;
        case RTF_FORMAT:
            out = detail::writeRtf(document);
            break;
        default:
            break;
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

}  // namespace mmd
