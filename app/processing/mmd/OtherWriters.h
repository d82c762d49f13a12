#pragma once
// The outline and rich-text outputs of the parsed document.
#include <string>

#include "app/processing/mmd/ParsedDocument.h"

namespace mmd::detail {

// OPML 1.0: one outline per heading, nested by level, with the Markdown under the heading as
// its note; text before the first heading becomes a "Preamble" outline and the metadata a last
// "Metadata" outline whose children are the keys with their values as notes.
std::string writeOpml(ParsedDocument& document);

// RTF with headings, paragraphs, emphasis, code, lists, quotes, links, tables and footnotes
// (numbered notes after the text). Raw HTML is left out.
std::string writeRtf(ParsedDocument& document);

}  // namespace mmd::detail
