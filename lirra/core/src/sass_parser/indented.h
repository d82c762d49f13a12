// The indented syntax (".sass"): nesting by indentation, one statement per line. It has no parser
// of its own: the source is rewritten into SCSS text in which every statement starts on the same
// line and column as in the source, and that text is read by the SCSS parser in indented mode, so
// the parser's error positions point into the indented source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "util/result.h"

namespace lirra::sass_parser {

// Parses one indented-syntax stylesheet (UTF-8, an optional byte-order mark is dropped). Errors
// of the translation and of the parser carry 1-based line and column of the indented source.
// Nesting is bounded by the thread's stack guard when the compile driver armed it. Lines that are
// read as written but are likely slips ("color:red", an empty style rule) are reported through
// `warnings` when given.
Result<ast::Stylesheet> parse_indented(std::string_view source,
                                       std::vector<SourceWarning>* warnings = nullptr);

// The SCSS text that `parse_indented` hands to the parser, or the first translation error.
Result<std::string> translate_indented(std::string_view source,
                                       std::vector<SourceWarning>* warnings = nullptr);

}  // namespace lirra::sass_parser
