#pragma once
// The HTML of a text node: HTML-escaped, with the smart quotes of the document's language, and
// with what MultiMarkdown reads inside running text: math marks (Marks.h) as
// <span class="math">, "x^2" and "H~2~O" as superscripts and subscripts, and abbreviations and
// glossary terms defined in the text wherever they stand as words. One pass over the text.
#include <string>
#include <string_view>

#include "app/processing/mmd/ParsedDocument.h"

namespace mmd::detail {

// Writes what stands around a defined word (an abbreviation, a glossary term) found in text.
class WordWriter {
  public:
    enum Kind { Abbreviation, GlossaryTerm };
    virtual void open(std::string& out, Kind kind, int index) = 0;
    virtual void close(std::string& out, Kind kind, int index) = 0;

  protected:
    ~WordWriter() = default;
};

struct TextStyle {
    const QuoteStyle* quotes = nullptr;
    const WordList* abbreviations = nullptr;  // null: abbreviations are not marked
    const WordList* glossaryTerms = nullptr;  // null: glossary terms are not linked
    WordWriter* words = nullptr;              // set with either list
    bool scripts = false;                     // "^" and "~" spans
    bool obfuscate = false;                   // every character as a character reference
};

void appendInlineText(std::string& out, std::string_view text, const TextStyle& style);

// Every character as a decimal character reference ("&#109;"), so that addresses in the page
// are not plain text.
void appendObfuscated(std::string& out, std::string_view text);

}  // namespace mmd::detail
