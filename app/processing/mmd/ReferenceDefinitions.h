#pragma once
// The definitions that MultiMarkdown's references point to, read out of the body:
// citations ("[#key]: text"), glossary entries ("[?term]: text"), both continued like footnotes,
// and abbreviations ("*[abbr]: full text" or "[>abbr]: full text"); they leave blank lines
// behind. Link definitions with attributes after their address and title ("[id]: url "title"
// width=40px") keep their line, the attributes taken out and a mark in the title that names
// their record (LinkDefinition); every link definition gets such a mark, so that an image can
// take its id from the label.
#include "app/processing/mmd/BlockContext.h"

namespace mmd::detail {

class ReferenceDefinitionSyntax {
  public:
    explicit ReferenceDefinitionSyntax(BlockContext& context) : ctx_(context) {}

    // Takes the definition that starts at line `i`; returns the number of lines it took (0
    // when none starts there).
    size_t rewrite(size_t i);

  private:
    size_t noteDefinition(size_t i, char kind, std::string_view key, std::string_view rest);
    size_t linkDefinition(size_t i);

    BlockContext& ctx_;
    size_t lastLinkDefinition_ = size_t(-1);
};

// Links and images written with attributes after their address and title,
// "![a](img.png "Title" width=40px)": the line with the attributes taken out and a mark in the
// title that names their record, as for link definitions. False when the line has none.
bool rewriteInlineAttributes(std::string_view line, PreparedSource& prepared, std::string* out);

}  // namespace mmd::detail
