#pragma once
#include "PDFScribe/Models.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PDFScribe {

// The positioned elements of a whole document as Markdown: reading order, page rules,
// headings from the heading sizes, emphasis, paragraph breaks and picture links (pictures are
// saved into assetsPath on the way).
std::string generateMarkdown(const std::vector<PDFElement>& elements,
                             const std::set<double>& headingSizes,
                             const std::optional<std::string>& assetsPath,
                             const std::string& pdfBasename);

}  // namespace PDFScribe
