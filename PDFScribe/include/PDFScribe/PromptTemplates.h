#pragma once
// The wording of the AI correction requests and the reading of page-tagged replies: the
// one-page template (`PromptTemplate`, in Models.h, read from JSON files), the batch template
// with its page tags, and the short instructions of the multi-pass correction. Plain values:
// nothing here talks to a model.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PDFScribe/Models.h"

namespace PDFScribe {

enum class PromptTemplateErrorKind { fileRead, decoding };

// A template file that cannot be read or decoded.
class PromptTemplateError : public DescribedError<PromptTemplateErrorKind> {
  public:
    PromptTemplateError(Kind kind, std::string description) : DescribedError(kind, std::move(description)) {}
};

using PageText = std::pair<std::int64_t, std::string>;

// A batch of pages in one request, each page in its own page tag.
struct PromptTemplateV2 {
    std::string systemPrompt;
    std::string userPromptTemplate;

    static const PromptTemplateV2& defaultTemplate();
    // Throws PromptTemplateError (decoding) when a key is missing or not text.
    static PromptTemplateV2 fromJSON(const std::string& json);
    std::string toJSON() const;

    std::string buildUserPrompt(const std::vector<PageText>& pages,
                                const std::optional<std::string>& previousContext) const;
    // The pages of a reply, by page number; a reply without page tags is the first sent page.
    static std::vector<PageText> parsePages(const std::string& reply,
                                            const std::vector<std::int64_t>& sentPages);
    static std::string openingTag(std::int64_t page);
};

// The instructions of the separate correction passes, in the order the passes run.
namespace PassPrompts {
extern const char* const dehyphenation;
extern const char* const ocrCorrection;
extern const char* const cleanup;
extern const char* const combined;
struct Pass {
    const char* name;
    const char* prompt;
};
// The three passes: dehyphenation, ocrCorrection, cleanup.
const std::vector<Pass>& passes();
constexpr std::size_t passCount = 3;
std::optional<Pass> pass(std::size_t index);
// The pass's prompt, two line breaks, "TEXT:", a line break and the text; none past the table.
std::optional<std::string> prompt(std::size_t index, const std::string& text);
}  // namespace PassPrompts

}  // namespace PDFScribe
