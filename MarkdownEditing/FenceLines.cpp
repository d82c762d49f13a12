#include "MarkdownEditing/FenceLines.h"

namespace MarkdownEditing::FenceLines {

bool mayBeFence(const QString& text, qsizetype lineStart) {
    qsizetype i = lineStart;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return i < text.size() && (text[i] == u'`' || text[i] == u'~');
}

std::optional<LineHelpers::CodeFence> fenceAt(const QString& text, qsizetype lineStart) {
    if (!mayBeFence(text, lineStart)) return std::nullopt;
    return LineHelpers::codeFence(LineHelpers::lineInfo(text, lineStart).content);
}

qsizetype nextLineStart(const QString& text, qsizetype lineStart) {
    return LineHelpers::lineRange(text, lineStart).end();
}

Tracker::Role Tracker::feed(const QString& content) {
    qsizetype i = 0;
    while (i < content.size() && (content[i] == u' ' || content[i] == u'\t')) ++i;
    const bool candidate = i < content.size() && (content[i] == u'`' || content[i] == u'~');
    const auto fence = candidate ? LineHelpers::codeFence(content) : std::nullopt;
    if (!fence) return m_fence ? Role::code : Role::text;
    const char16_t c = fence->fence[0].unicode();
    if (!m_fence) {
        m_fence = c;
        return Role::fence;
    }
    if (c == m_fence) {
        m_fence = 0;
        return Role::fence;
    }
    return Role::code;
}

char16_t openFenceAt(const QString& text, qsizetype lineStart) {
    char16_t open = 0;
    qsizetype position = 0;
    while (position < lineStart) {
        if (const auto fence = fenceAt(text, position)) {
            const char16_t c = fence->fence[0].unicode();
            if (!open)
                open = c;
            else if (c == open)
                open = 0;
        }
        const qsizetype next = nextLineStart(text, position);
        if (next <= position) break;
        position = next;
    }
    return open;
}

}  // namespace MarkdownEditing::FenceLines
