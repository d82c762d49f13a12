#pragma once
// MultiMarkdown's tables rewritten into tables cmark-gfm reads: rows with or without outer
// pipes or with tab-separated cells, column spans ("||"), several header rows, several bodies
// separated by a blank line, tables without a header row, extended columns ("---+") and a
// "[Caption]" or "[Caption][label]" line below. Every row is written with the table's full
// number of cells and the layout cmark cannot hold is recorded for the writers (TableLayout,
// TableRowLayout). Each table keeps its number of lines.
#include "app/processing/mmd/BlockContext.h"

namespace mmd::detail {

class TableSyntax {
  public:
    explicit TableSyntax(BlockContext& context) : ctx_(context) {}

    // When a table (or its caption line) starts at line `i`, writes it and returns the number
    // of lines it took; 0 otherwise.
    size_t rewrite(size_t i);

  private:
    BlockContext& ctx_;
    size_t noTableBefore_ = 0;  // a scan found that no table starts on the lines above this
};

}  // namespace mmd::detail
