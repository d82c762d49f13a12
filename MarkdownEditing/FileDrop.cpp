/*
 * Lets the host's handler decide first, even with image drop off, and falls back to ImageDrop only
 * when the handler is unset or gives nothing but white space.
 */
#include "MarkdownEditing/FileDrop.h"

#include "MarkdownEditing/ImageDrop.h"

namespace MarkdownEditing::FileDrop {

std::optional<QString> markdown(const QList<QUrl>& files, const std::optional<QUrl>& document,
                                bool imageDrop, const Handler& handler) {
    if (handler) {
        if (const auto text = handler(files)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty()) return trimmed;
        }
    }
    if (!imageDrop) return std::nullopt;
    return ImageDrop::markdown(files, document);
}

}  // namespace MarkdownEditing::FileDrop
