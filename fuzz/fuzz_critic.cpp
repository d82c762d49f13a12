// CriticMarkup and the highlight, deletion and underline syntax. The first byte picks the
// highlight mode (HTML or CriticMarkup) and the text's encoding.
#include "app/processing/CriticMarkupRenderer.h"
#include "app/pipeline/MarkdownHighlightDetection.h"
#include "app/processing/CriticMarkup.h"
#include "fuzz/FuzzTarget.h"
#include "platform/core/UserDefaults.h"

#include <cstdlib>

namespace {

int fuzzCritic(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString text = fuzz::textOf(data + 1, size - 1, data[0] & 1);
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool critic = data[0] & 2;
    if (defaults.boolForKey("treatAdditionalSyntaxAsCritic") != critic)
        defaults.setBool(critic, "treatAdditionalSyntaxAsCritic");

    const QString rendered = CriticMarkupRenderer::renderCriticMarkup(text);
    // Text without any CriticMarkup opener comes back as it was.
    if (!text.contains(u'{') && rendered != text) std::abort();
    (void)MarkdownHighlightDetection::stringByReplacingHighlightsWithHTML(text);
    (void)MarkdownHighlightDetection::stringByReplacingUnderlinesWithHTML(text);
    (void)CriticMarkupDetection::containsCriticMarkupSyntax(text);
    (void)MultiMarkdown::processCriticMarkup(text, QStringLiteral("original"));
    (void)MultiMarkdown::processCriticMarkup(text, QStringLiteral("edited"));
    (void)MultiMarkdown::normalizeCriticMarkupHTML(rendered);
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(critic, fuzzCritic)
