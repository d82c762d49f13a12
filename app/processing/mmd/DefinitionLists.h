#pragma once
// MultiMarkdown's definition lists: one or more term lines followed by ": definition" lines
// (a blank line may stand between them), each definition continued lazily or by indented
// blocks. The terms and definitions are written as "1)" list items, so that cmark parses the
// definitions' blocks, and their lines are recorded (DefinitionItem) for the writers.
#include "app/processing/mmd/BlockContext.h"

namespace mmd::detail {

class DefinitionListSyntax {
  public:
    explicit DefinitionListSyntax(BlockContext& context) : ctx_(context) {}

    // Writes line `i` when it is a term or a definition and returns the number of lines
    // written; 0 otherwise. Called in order for the lines no other rewrite takes.
    size_t rewrite(size_t i);
    // Another block (a link definition, a table, fenced code) ends the list before line `i`.
    void interrupt() { inList_ = false; }

  private:
    BlockContext& ctx_;
    size_t noTermsBefore_ = 0;  // the lines above this are known not to be terms
    bool inList_ = false;       // after a definition, until a block that is not part of it
    uint8_t listDepth_ = 0;     // the block quote depth of that list
};

}  // namespace mmd::detail
