#include "app/processing/mmd/MarkdownToString.h"

#include "app/processing/mmd/HtmlWriter.h"
#include "app/processing/mmd/OtherWriters.h"
#include "app/processing/mmd/ParsedDocument.h"

namespace mmd {

QByteArray markdown_to_string(const QByteArray& source, unsigned long extensions, int format) {
    if (source.isEmpty()) return QByteArray();
    if (format != HTML_FORMAT && format != OPML_FORMAT && format != RTF_FORMAT &&
        format != TOC_FORMAT)
        return QByteArray();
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
