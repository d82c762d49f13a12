// The expanded and compressed CSS writers. They receive only text and decide layout.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "emit/css_tree.h"
#include "sourcemap/sourcemap.h"

namespace lirra::emit {

// Writes one node and everything below it; true when it was written as a trailing comment.
bool write_expanded(std::string& out, const CssNode& node, size_t depth, CssSpan& previous,
                    sourcemap::SourceMarks* marks = nullptr);
bool write_expanded_node(std::string& out, const CssChild& child, size_t depth, CssSpan& previous,
                         sourcemap::SourceMarks* marks = nullptr);
void write_compressed(std::string& out, const CssNode& node,
                      sourcemap::SourceMarks* marks = nullptr);
void write_compressed_node(std::string& out, std::span<const CssChild> children,
                           sourcemap::SourceMarks* marks = nullptr);

// Before nodes[i] is written: asks the cache for the parts of the nodes written next (the tree
// is cold when it is written), their records two nodes ahead, what those point to one ahead.
void prefetch_nodes_ahead(std::span<const CssNode> nodes, size_t i);

bool node_is_visible(const CssNode& node);
bool child_is_visible(const CssChild& child);
bool needs_semicolon_trim(const CssNode& node);

void close_block(std::string& out, std::string_view indent, size_t count, bool last_was_trailing);
void write_selector_list(std::string& out, std::span<const std::string> selectors,
                         std::span<const uint8_t> line_breaks, std::string_view indent);
void write_compressed_selectors(std::string& out, std::span<const std::string> selectors);
void write_reindented_comment(std::string& out, std::string_view text, std::string_view indent,
                              size_t limit);
void write_trailing_comment(std::string& out, const CssComment& comment, const CssSpan& span);
void write_declaration_value(std::string& out, std::string_view value, bool important, bool custom,
                             size_t limit, std::string_view indent);
void fold_custom_value(std::string& out, std::string_view value);
void write_preserved_comment(std::string& out, const CssComment& comment);

// Indentation of a depth: two spaces per level.
std::string_view indentation(size_t depth, std::string& scratch);

}  // namespace lirra::emit
