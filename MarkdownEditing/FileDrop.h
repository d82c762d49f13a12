#pragma once
// Who writes the Markdown for files dropped into the editor: the host first, then the built-in
// image references when image drop is on.
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace MarkdownEditing::FileDrop {

// The host's text for a drop; none or blank text hands the drop on.
using Handler = std::function<std::optional<QString>(const QList<QUrl>&)>;

// The host's text trimmed, or else the image references when imageDrop is on, or none.
std::optional<QString> markdown(const QList<QUrl>& files, const std::optional<QUrl>& document,
                                bool imageDrop, const Handler& handler);

}  // namespace MarkdownEditing::FileDrop
