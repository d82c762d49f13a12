/*
 * Writes a parsed document as an OPML outline, in which each top-level heading becomes an outline
 * element and the Markdown below it the element's note. Text before the first heading goes into a
 * "Preamble" outline, and metadata into one at the end. Notes are cut from the original lines by
 * the headings' line numbers, trimmed, freed of marks and only then escaped.
 */
#include "app/processing/mmd/OtherWriters.h"

#include <vector>

#include "app/processing/mmd/Marks.h"

namespace mmd::detail {
namespace {

// XML attribute text: markup characters escaped, line ends kept as character references, and
// characters XML cannot carry (most C0 controls, U+FFFE, U+FFFF) replaced by U+FFFD.
void appendXmlAttribute(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The bytes of other multi-byte characters fall through to the last branch and are copied
        // one by one, so UTF-8 text stays intact.
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\n':
                out += "&#10;";
                continue;
            case '\t':
                out += "&#9;";
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xEF && i + 2 < s.size() && s[i + 1] == '\xBF' &&
                   (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) {
            out += "\xEF\xBF\xBD";
            // Skips the two remaining bytes of the character, which the replacement already stands
            // for.
            i += 2;
        } else {
            out += char(c);
        }
    }
}

void appendXmlAttribute(std::string& out, const QString& s) {
    // The bytes need a named variable, because the view passed on points into them.
    const QByteArray b = s.toUtf8();
    appendXmlAttribute(out, std::string_view(b.constData(), size_t(b.size())));
}

// The Markdown of a section without the blank lines around it.
std::string_view noteText(std::string_view s) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') {
            // The start moves only past whole blank lines, so the first line with text keeps its
            // indentation, which Markdown may read as code: "\n  \n    x" gives "    x".
            start = i + 1;
        } else if (s[i] != ' ' && s[i] != '\t') {
            break;
        }
        // Reached at the last character only when all of the text is white space; the result is
        // then empty.
        if (i + 1 == s.size()) start = s.size();
    }
    size_t end = s.size();
    while (end > start && (s[end - 1] == '\n' || s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    return s.substr(start, end - start);
}

}  // namespace

std::string writeOpml(ParsedDocument& document) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\">\n<head><title>";
    appendXmlAttribute(out, document.metadataValue(QStringLiteral("title")).trimmed());
    out += "</title></head>\n<body>\n";

    std::vector<cmark_node*> headings;
    // Headings inside quotes or lists are not children of the root, so they get no outline and
    // stay in the note around them.
    for (cmark_node* n = cmark_node_first_child(document.root()); n; n = cmark_node_next(n))
        if (cmark_node_get_type(n) == CMARK_NODE_HEADING) headings.push_back(n);

    const int endLine = 1 << 30;
    const std::string_view preamble = noteText(document.originalLines(
        1, headings.empty() ? endLine : cmark_node_get_start_line(headings.front())));
    if (!preamble.empty()) {
        out += "<outline text=\"Preamble\" _note=\"";
        appendXmlAttribute(out, restoreMarks(preamble));
        out += "\"/>\n";
    }

    std::vector<int> open;  // levels of the outlines not yet closed
    for (size_t i = 0; i < headings.size(); ++i) {
        cmark_node* h = headings[i];
        const int level = document.headingLevel(h);
        // Levels in the stack rise strictly. After levels 1 and 3, a heading of level 2 closes the
        // 3 and nests in the 1; another 1 would close both.
        while (!open.empty() && open.back() >= level) {
            out += "</outline>\n";
            open.pop_back();
        }
        std::string text;
        appendPlainText(text, h);
        const int from = cmark_node_get_end_line(h) + 1;
        const int to =
            i + 1 < headings.size() ? cmark_node_get_start_line(headings[i + 1]) : endLine;
        out += "<outline text=\"";
        appendXmlAttribute(out, std::string_view(text));
        out += "\" _note=\"";
        // Marks are restored before escaping: the mark character is a control character that would
        // become U+FFFD, and the restored source may itself hold "&" or "<".
        appendXmlAttribute(out, restoreMarks(noteText(document.originalLines(from, to))));
        out += "\">\n";
        open.push_back(level);
    }
    // Closes what is still open, so that the metadata outline stands beside the top headings and
    // not inside the last one.
    while (!open.empty()) {
        out += "</outline>\n";
        open.pop_back();
    }

    if (document.source().hasMetadata) {
        out += "<outline text=\"Metadata\">\n";
        for (const auto& [key, value] : document.source().metadata) {
            out += "<outline text=\"";
            appendXmlAttribute(out, key);
            out += "\" _note=\"";
            appendXmlAttribute(out, value);
            out += "\"/>\n";
        }
        out += "</outline>\n";
    }
    out += "</body>\n</opml>\n";
    return out;
}

}  // namespace mmd::detail
