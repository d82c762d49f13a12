#pragma once
// MultiMarkdown's conversion call, written for this application on top of cmark-gfm: the same
// name, flags and output formats as MultiMarkdown's own library, with MultiMarkdown's syntax
// layered around cmark's parser (metadata headers and YAML front matter, footnotes, citations,
// glossary entries, abbreviations, definition lists, tables, figures, link attributes,
// cross-references, math, superscripts and subscripts, smart typography, heading ids, Markdown
// inside HTML blocks and CriticMarkup). The metadata calls live beside it in
// MultiMarkdownMetadata.h and are reachable through this header too.
//
// Text goes in and comes out as UTF-8. Invalid UTF-8 is replaced by U+FFFD, never rejected.
// Every call is a pure function of its arguments and may run on any thread.
#include <QByteArray>

#include "app/processing/MultiMarkdownMetadata.h"

namespace mmd {

// Extension flags (bit values as MultiMarkdown defines them).
enum parser_extensions : unsigned long {
    EXT_COMPATIBILITY = 1UL << 0,    // plain Markdown: no metadata, footnotes, tables or ids
    EXT_COMPLETE = 1UL << 1,         // a whole HTML document even without metadata
    EXT_SNIPPET = 1UL << 2,          // an HTML fragment even with metadata
    EXT_SMART = 1UL << 4,            // curly quotes, dashes and ellipses
    EXT_NOTES = 1UL << 5,            // footnotes
    EXT_NO_LABELS = 1UL << 6,        // no id attributes on headings
    EXT_FILTER_STYLES = 1UL << 7,    // style blocks left out
    EXT_FILTER_HTML = 1UL << 8,      // raw HTML left out (style blocks stay unless filtered)
    EXT_PROCESS_HTML = 1UL << 9,     // Markdown inside HTML blocks marked markdown="1"
    EXT_NO_METADATA = 1UL << 10,     // a metadata header is ordinary text
    EXT_OBFUSCATE = 1UL << 11,       // e-mail addresses written as character references
    EXT_CRITIC = 1UL << 12,          // CriticMarkup shown as marks
    EXT_CRITIC_ACCEPT = 1UL << 13,   // CriticMarkup with every change accepted
    EXT_CRITIC_REJECT = 1UL << 14,   // CriticMarkup with every change rejected
    EXT_RANDOM_FOOT = 1UL << 15,     // random footnote ids, so several documents can share a page
    EXT_HEADINGSECTION = 1UL << 16,  // each heading and what follows it in a <section>
    EXT_NO_STRONG = 1UL << 18,       // strong emphasis written as plain text
    EXT_NO_EMPH = 1UL << 19,         // emphasis written as plain text
};

// Output formats (values as MultiMarkdown numbers them).
enum export_formats : int {
    HTML_FORMAT = 0,
    OPML_FORMAT = 5,
    RTF_FORMAT = 7,
    TOC_FORMAT = 13,  // the headings as a nested list of links to their ids
};

// The text converted to `format`. An empty text, or a format this layer does not write, gives
// an empty result.
QByteArray markdown_to_string(const QByteArray& source, unsigned long extensions, int format);

}  // namespace mmd
